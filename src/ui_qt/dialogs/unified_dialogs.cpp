/*
 * Builds frameless modal dialogs on one base that supplies the panel, header, messages, notices
 * and action buttons, then derives the concrete questions from it. Derived constructors fill the
 * content first and add the action row after it. Showing and hiding go through setVisible(), which
 * sizes the window, covers the parent with a backdrop, installs an application-wide event filter
 * and moves the focus in, and undoes these steps on hiding. While the dialog is shown, the filter
 * handles Escape, Enter and Tab and keeps input from the parent's window. Answers beyond accept or
 * reject are stored in a member before accept() runs.
 */
#include "ui_qt/dialogs/unified_dialogs.h"

#include <QApplication>
#include <QDate>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/rules/rule_library.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/services/stored_time.h"
#include "ui_qt/widgets/plain_text.h"
#include "ui_qt/widgets/window_compositing.h"

namespace tessaly::dialogs {

namespace {

// Width of the transparent band around the panel in which the shadow is drawn. The shadow is
// offset 16 pixels downwards, hence the deeper bottom. With these values a 440 x 280 panel needs a
// 468 x 316 window.
constexpr int SHADOW_LEFT = 14;
constexpr int SHADOW_TOP = 10;
constexpr int SHADOW_RIGHT = 14;
constexpr int SHADOW_BOTTOM = 26;
constexpr int ACTION_HEIGHT = 36;

// These names do double duty: the style sheet selects on them, and add_actions() and
// default_button() read a button's role back from them. Renaming one means changing its selectors
// in stylesheet() as well.
const char* const PRIMARY_BUTTON = "unifiedPrimaryButton";
const char* const SECONDARY_BUTTON = "unifiedSecondaryButton";
const char* const DANGER_BUTTON = "unifiedDangerButton";

QString primary_color() { return QString::fromLatin1(theme::COLORS.at("primary")); }

// An unrecognised style falls through to the secondary name, so add_actions() would wire such a
// button to reject() rather than accept().
QString button_name(const QString& style) {
  if (style == QLatin1String("primary")) return QString::fromLatin1(PRIMARY_BUTTON);
  if (style == QLatin1String("danger")) return QString::fromLatin1(DANGER_BUTTON);
  return QString::fromLatin1(SECONDARY_BUTTON);
}

// "info" -> "Info": the tone word as it ends the notice's object names.
QString tone_word(const QString& tone) {
  // Only the first letter is changed, so the tone must be given in lower case to match a selector:
  // "danger" gives unifiedNoticeDanger. An empty tone leaves the bare name, for which the style
  // sheet has no rule.
  if (tone.isEmpty()) return tone;
  return tone.left(1).toUpper() + tone.mid(1);
}

// The object name is what gives the label its look, as the style sheet sets fonts and colours by
// name. Wrapping stays off here; callers that show longer text turn it on themselves.
QLabel* plain_label(const QString& text, const char* object_name, QWidget* parent = nullptr) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(object_name));
  plain_text::set_plain_text(label, text);
  return label;
}

QLabel* glyph_label(const QString& icon_name, const QString& color, int size, QWidget* parent = nullptr) {
  auto* label = new QLabel(parent);
  label->setFixedSize(size, size);
  label->setPixmap(icons::icon(icon_name, color).pixmap(size, size));
  return label;
}

// The events withheld from the parent's window while a dialog is shown. Shortcut and
// ShortcutOverride are listed beside the key events so that the window's shortcuts are held back
// too; painting, timers and layout events are not listed and still get through.
bool is_input_event(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Rules are keyed by object name and apply to the dialog and its descendants. The backdrop is a
// child of the parent window instead, out of this sheet's reach, and therefore carries its own.
// The opaqueFrame rules replace the rounded panel with a square one when no shadow is drawn.
QString UnifiedDialog::stylesheet() {
  return QStringLiteral(R"QSS(
QDialog#unifiedDialog { background: transparent; }
QFrame#unifiedDialogPanel { background: #FFFFFF; border: 1px solid #D9E2EF; border-radius: 12px; }
QDialog#unifiedDialog[opaqueFrame="true"] { background: #FFFFFF; }
QDialog#unifiedDialog[opaqueFrame="true"] QFrame#unifiedDialogPanel { border: 1px solid #B9C6D8; border-radius: 0px; }
QLabel#unifiedDialogTitle { color: #17202E; font-size: 20px; font-weight: 600; }
QLabel#unifiedDialogMessage { color: #33455F; font-size: 14px; }
QLabel#unifiedDialogHint { color: #63748B; font-size: 13px; }
QPushButton#unifiedDialogClose { background: transparent; border: none; }
QPushButton#unifiedDialogClose:hover { background: #F2F5F9; border-radius: 6px; }
QPushButton#unifiedPrimaryButton {
  color: #FFFFFF; border: none; border-radius: 7px; padding: 0 15px; font-size: 14px; font-weight: 600;
  background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #163E98, stop:1 #0F57B8);
}
QPushButton#unifiedPrimaryButton:hover { background: #0F57B8; }
QPushButton#unifiedSecondaryButton {
  color: #25364F; background: #FFFFFF; border: 1px solid #D4DEEB; border-radius: 7px; padding: 0 15px;
  font-size: 14px; font-weight: 600;
}
QPushButton#unifiedSecondaryButton:hover { background: #F5F8FC; }
QPushButton#unifiedDangerButton {
  color: #FFFFFF; background: #EF4444; border: none; border-radius: 7px; padding: 0 15px; font-size: 14px;
  font-weight: 600;
}
QPushButton#unifiedDangerButton:hover { background: #DC2626; }
QFrame#unifiedNoticeInfo { background: #E8F0FF; border: 1px solid #C9D8F2; border-radius: 7px; }
QFrame#unifiedNoticeWarning { background: #FFF7ED; border: 1px solid #FDE4C0; border-radius: 7px; }
QFrame#unifiedNoticeDanger { background: #FFF1F1; border: 1px solid #FFD9D9; border-radius: 7px; }
QLabel#unifiedNoticeTitleInfo { color: #163E98; font-size: 13px; font-weight: 600; }
QLabel#unifiedNoticeTitleWarning { color: #C26A10; font-size: 13px; font-weight: 600; }
QLabel#unifiedNoticeTitleDanger { color: #D93434; font-size: 13px; font-weight: 600; }
QLabel#unifiedNoticeText { color: #52647E; font-size: 12px; }
QLineEdit#unifiedDialogInput {
  min-height: 36px; color: #25364F; background: #FFFFFF; border: 1px solid #CED9E8; border-radius: 6px;
  padding: 0 11px; font-size: 14px;
}
QLineEdit#unifiedDialogInput:focus { border: 2px solid #0F57B8; }
QFrame#unifiedRuleOption { background: #FFFFFF; border: 1px solid #E0E7F0; border-radius: 7px; }
QFrame#unifiedRuleOptionSelected { background: #F5F9FF; border: 1px solid #5B91FF; border-radius: 7px; }
QLabel#unifiedRuleName { color: #25364F; font-size: 14px; font-weight: 600; }
QLabel#unifiedRuleMetadata { color: #6B7B91; font-size: 11px; }
QLabel#unifiedSelectedTag { color: #163E98; background: #E8F0FF; border-radius: 9px; padding: 3px 7px; font-size: 11px; }
QPushButton#unifiedRuleLoadButton {
  color: #163E98; background: #FFFFFF; border: 1px solid #AFC7EB; border-radius: 6px; font-size: 13px; font-weight: 600;
}
QPushButton#unifiedRuleLoadButton:hover { background: #E8F0FF; }
QScrollArea#unifiedRuleList, QWidget#unifiedRuleListBody { background: transparent; border: none; }
)QSS");
}

// The panel size is the size of the visible panel, not of the window; the shadow band is added
// around it. Its height is a minimum that fit_height_to_content() may raise at each show, while
// its width stays fixed.
UnifiedDialog::UnifiedDialog(const QString& title, const QString& icon_name, const QString& icon_color,
                             const QString& icon_background, QSize panel_size, QWidget* parent)
    : CenteredDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), panel_size_(panel_size) {
  setObjectName(QStringLiteral("unifiedDialog"));
  setWindowTitle(title);
  // Without a compositor the transparent band of the shadow would come out black: the window is
  // then the panel alone, square and opaque.
  opaque_ = !window_compositing::translucent_windows_supported();
  // A property selector is evaluated when the style is applied, so the property has to be set
  // before setStyleSheet() below. A later change would need the widget to be polished again.
  setProperty("opaqueFrame", opaque_);
  if (!opaque_) setAttribute(Qt::WA_TranslucentBackground);
  setWindowModality(Qt::ApplicationModal);
  // shadow_band() depends on opaque_, so this must come after opaque_ is set. Opaque dialogs get
  // zero margins and the window is exactly the panel.
  const QMargins band = shadow_band();
  setFixedSize(panel_size.width() + band.left() + band.right(), panel_size.height() + band.top() + band.bottom());
  setStyleSheet(stylesheet());

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(band);
  outer->setSpacing(0);
  panel_ = new QFrame(this);
  panel_->setObjectName(QStringLiteral("unifiedDialogPanel"));
  if (!opaque_) {
    auto* shadow = new QGraphicsDropShadowEffect(panel_);
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 16);
    shadow->setColor(QColor(15, 23, 42, 66));
    panel_->setGraphicsEffect(shadow);
  }
  outer->addWidget(panel_);

  panel_layout_ = new QVBoxLayout(panel_);
  panel_layout_->setContentsMargins(20, 18, 20, 18);
  panel_layout_->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(12);
  auto* badge = new QLabel(panel_);
  badge->setObjectName(QStringLiteral("unifiedDialogBadge"));
  badge->setFixedSize(46, 46);
  badge->setAlignment(Qt::AlignCenter);
  // The background differs per dialog, so it is set on the badge itself and not in the shared
  // sheet. The radius is half of the 46 pixel side, which makes the square a circle.
  badge->setStyleSheet(QStringLiteral("QLabel#unifiedDialogBadge { background: %1; border-radius: 23px; }").arg(icon_background));
  badge->setPixmap(icons::icon(icon_name, icon_color).pixmap(26, 26));
  header->addWidget(badge);
  title_label_ = plain_label(title, "unifiedDialogTitle", panel_);
  title_label_->setWordWrap(true);
  header->addWidget(title_label_, 1);
  auto* close = new QPushButton(panel_);
  close->setObjectName(QStringLiteral("unifiedDialogClose"));
  close->setFixedSize(30, 30);
  close->setIcon(icons::icon(QStringLiteral("xmark"), QStringLiteral("#53657E")));
  close->setIconSize(QSize(18, 18));
  // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter could then
  // press whichever one Qt picks. Here default_button() alone makes that choice.
  close->setAutoDefault(false);
  close->setCursor(Qt::PointingHandCursor);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  header->addWidget(close, 0, Qt::AlignTop);
  panel_layout_->addLayout(header);
  panel_layout_->addSpacing(16);

  // Derived dialogs add their content to this nested layout. It takes the panel's spare height
  // through its stretch of 1, which keeps the action row, added to the panel layout later, at the
  // bottom.
  content_layout_ = new QVBoxLayout;
  content_layout_->setContentsMargins(0, 0, 0, 0);
  content_layout_->setSpacing(10);
  panel_layout_->addLayout(content_layout_, 1);
}

// A dialog destroyed while shown does not pass through this class's setVisible(false), because
// virtual calls from base destructors no longer reach it. The filter and the backdrop are
// therefore cleared here. The backdrop is the parent's child, so it would otherwise stay over the
// parent after the dialog is gone.
UnifiedDialog::~UnifiedDialog() {
  remove_input_filter();
  if (backdrop_) delete backdrop_.data();
}

// The label is returned so that a dialog can change its text later, as ExitCancelDialog does. Such
// a change can alter the number of wrapped lines, so a visible dialog then needs
// refit_to_content().
QLabel* UnifiedDialog::add_message(const QString& text) {
  QLabel* label = plain_label(text, "unifiedDialogMessage", panel_);
  label->setWordWrap(true);
  content_layout_->addWidget(label);
  return label;
}

// The tone selects the colours through the object names: "info" produces unifiedNoticeInfo for the
// frame and unifiedNoticeTitleInfo for its title. The message text looks the same in each tone.
QFrame* UnifiedDialog::add_notice(const QString& title, const QString& message, const QString& tone) {
  const QString word = tone_word(tone);
  auto* frame = new QFrame(panel_);
  frame->setObjectName(QStringLiteral("unifiedNotice") + word);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(4);
  QLabel* title_label = plain_label(title, "unifiedNoticeTitle", frame);
  // Replaces the name given just above, since the title's selector includes the tone.
  title_label->setObjectName(QStringLiteral("unifiedNoticeTitle") + word);
  layout->addWidget(title_label);
  QLabel* text = plain_label(message, "unifiedNoticeText", frame);
  text->setWordWrap(true);
  layout->addWidget(text);
  content_layout_->addWidget(frame);
  return frame;
}

// Adds the gap above the row at once but not the row itself: the caller fills it and must then
// pass it to the panel layout, which takes ownership. The leading stretch pushes the buttons to
// the right edge.
QHBoxLayout* UnifiedDialog::create_action_row() {
  panel_layout_->addSpacing(18);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addStretch(1);
  return row;
}

QPushButton* UnifiedDialog::make_action_button(const QString& text, const QString& style, int min_width) {
  auto* button = new QPushButton(text, panel_);
  button->setObjectName(button_name(style));
  button->setMinimumWidth(min_width);
  button->setFixedHeight(ACTION_HEIGHT);
  button->setAutoDefault(false);
  button->setCursor(Qt::PointingHandCursor);
  // default_button() searches this list, so a button made any other way is not considered for
  // Enter.
  action_buttons_.push_back(button);
  return button;
}

// Creates the buttons from (text, style) pairs, left to right, and returns them in the same order.
// A secondary button rejects the dialog; primary and danger buttons accept it. A dialog that needs
// another outcome must rewire the returned button, as SaveRuleDialog does, or build its own row.
std::vector<QPushButton*> UnifiedDialog::add_actions(const std::vector<std::pair<QString, QString>>& actions) {
  QHBoxLayout* row = create_action_row();
  std::vector<QPushButton*> made;
  for (const auto& [text, style] : actions) {
    QPushButton* button = make_action_button(text, style);
    if (button->objectName() == QLatin1String(SECONDARY_BUTTON)) {
      connect(button, &QPushButton::clicked, this, &QDialog::reject);
    } else {
      connect(button, &QPushButton::clicked, this, &QDialog::accept);
    }
    row->addWidget(button);
    made.push_back(button);
  }
  panel_layout_->addLayout(row);
  return made;
}

// Picks the button that Enter presses. Primary buttons are tried before danger ones, and within a
// style the last one added wins. With cancel, discard (danger) and save (primary), Enter saves;
// with only a secondary and a danger button it presses the danger one. Secondary buttons are not
// considered, so the result can be null.
QPushButton* UnifiedDialog::default_button() const {
  for (const char* name : {PRIMARY_BUTTON, DANGER_BUTTON}) {
    for (auto it = action_buttons_.rbegin(); it != action_buttons_.rend(); ++it) {
      QPushButton* button = *it;
      if (button->objectName() == QLatin1String(name) && button->isVisible() && button->isEnabled()) return button;
    }
  }
  return nullptr;
}

// Collected afresh on each call, so controls hidden or disabled while the dialog is open drop out
// of the Tab cycle. Children of a hidden dialog are not visible either, which makes the ring empty
// until the dialog is shown.
std::vector<QWidget*> UnifiedDialog::focus_ring() const {
  std::vector<QWidget*> ring;
  for (QWidget* widget : findChildren<QWidget*>()) {
    if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)) ring.push_back(widget);
  }
  return ring;
}

// Only descendants of the same parent are searched. Dialogs under an unrelated parent do not
// count, nor does the parent itself if it is a dialog, so one opened on top of another is not held
// back by it.
bool UnifiedDialog::another_dialog_visible() const {
  QWidget* parent = parentWidget();
  if (!parent) return false;
  for (UnifiedDialog* other : parent->findChildren<UnifiedDialog*>()) {
    if (other != this && other->isVisible()) return true;
  }
  return false;
}

// QDialog's show(), exec(), hide() and done() all end up here, so the backdrop, filter and focus
// are handled once for every way of opening or closing. A call that does not change the visibility
// goes straight to the base class; otherwise a repeated show would record a control of this dialog
// as the previous focus.
void UnifiedDialog::setVisible(bool visible) {
  if (visible == isVisible()) {
    CenteredDialog::setVisible(visible);
    return;
  }
  if (!visible) {
    // The window goes first, then the filter that was blocking the parent, then the backdrop.
    // Focus is handed back last, when the parent takes input again.
    CenteredDialog::setVisible(false);
    remove_input_filter();
    if (backdrop_) backdrop_->hide();
    restore_focus();
    return;
  }
  if (another_dialog_visible()) return;  // stays hidden: no accept, no reject
  QWidget* parent = parentWidget();
  // Must be read before the dialog is shown and takes the focus. If the focus is in some other
  // window, the widget last focused inside the parent is remembered instead.
  previous_focus_ = nullptr;
  if (parent) {
    QWidget* focused = QApplication::focusWidget();
    previous_focus_ = (focused && focused->window() == parent->window()) ? focused : parent->focusWidget();
  }
  // The height has to be final before the base class shows the window, because its showEvent()
  // centres the dialog by its current size and leaves a fixed size alone.
  fit_height_to_content();
  show_backdrop();
  install_input_filter();
  CenteredDialog::setVisible(true);
  // Only possible after the show: focus_ring() skips invisible widgets and would find none
  // earlier.
  build_focus_ring();
  raise();
  activateWindow();
}

// The title lives in two places, the window title and the header label; changing it here keeps
// them equal.
void UnifiedDialog::set_title(const QString& title) {
  setWindowTitle(title);
  title_label_->setText(title);
}

// Keeps the dialog's current centre instead of centring on the parent again, so a dialog the user
// sees grows or shrinks evenly upwards and downwards in place.
void UnifiedDialog::refit_to_content() {
  if (!isVisible()) return;  // a show fits it
  const QPoint centre = geometry().center();
  fit_height_to_content();
  QRect placed = geometry();
  placed.moveCenter(centre);
  move(placed.topLeft());
}

// Raises the height when wrapped text needs more than the requested panel, and never goes below
// that request. For a 440 x 280 panel whose content needs 310, the panel becomes 310 high and the
// window 346 with the shadow band; if it needs 250, the panel stays at 280.
void UnifiedDialog::fit_height_to_content() {
  ensurePolished();  // the style sheet's fonts decide how many lines a wrapped label takes
  // Drops the layout's cached sizes, which may date from before the fonts were applied or a text
  // was changed.
  panel_layout_->invalidate();
  const int needed = panel_layout_->hasHeightForWidth() ? panel_layout_->totalHeightForWidth(panel_size_.width())
                                                        : panel_layout_->totalMinimumSize().height();
  const int height = std::max(panel_size_.height(), needed);
  const QMargins band = shadow_band();
  setFixedSize(panel_size_.width() + band.left() + band.right(), height + band.top() + band.bottom());
}

QMargins UnifiedDialog::shadow_band() const {
  return opaque_ ? QMargins() : QMargins(SHADOW_LEFT, SHADOW_TOP, SHADOW_RIGHT, SHADOW_BOTTOM);
}

// Created on the first show and kept for later ones. Without a parent there is nothing to cover.
void UnifiedDialog::show_backdrop() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  if (!backdrop_) {
    backdrop_ = new QFrame(parent);
    backdrop_->setObjectName(QStringLiteral("unifiedDialogBackdrop"));
    backdrop_->setAttribute(Qt::WA_StyledBackground);
    backdrop_->setFocusPolicy(Qt::NoFocus);
    backdrop_->setStyleSheet(
        QStringLiteral("QFrame#unifiedDialogBackdrop { background: rgba(15, 23, 42, 87); border: none; }"));
  }
  // Set at each show because the parent may have been resized while the filter, which follows its
  // size, was not installed. The backdrop is a child of the parent, so rect() is already in the
  // right coordinates.
  backdrop_->setGeometry(parent->rect());
  backdrop_->show();
  backdrop_->raise();
}

// The filter sits on the application object and so sees events for widgets outside the dialog too.
// The flag pairs each installation with one removal, which lets both the hide path and the
// destructor call remove_input_filter().
void UnifiedDialog::install_input_filter() {
  if (filter_installed_) return;
  qApp->installEventFilter(this);
  filter_installed_ = true;
}

void UnifiedDialog::remove_input_filter() {
  if (!filter_installed_) return;
  qApp->removeEventFilter(this);
  filter_installed_ = false;
}

void UnifiedDialog::build_focus_ring() {
  const std::vector<QWidget*> ring = focus_ring();
  if (ring.empty()) return;
  // The modulo links the last control back to the first: three controls give the pairs 0-1, 1-2
  // and 2-0.
  for (std::size_t i = 0; i < ring.size(); ++i) QWidget::setTabOrder(ring[i], ring[(i + 1) % ring.size()]);
  ring.front()->setFocus(Qt::TabFocusReason);
}

// The remembered widget may have been hidden or disabled while the dialog was open; the parent
// then gets the focus instead. The memory is cleared so that it serves one show only.
void UnifiedDialog::restore_focus() {
  QWidget* target = previous_focus_.data();
  previous_focus_ = nullptr;
  if (target && target->isVisible() && target->isEnabled()) {
    target->setFocus(Qt::OtherFocusReason);
  } else if (QWidget* parent = parentWidget()) {
    parent->setFocus(Qt::OtherFocusReason);
  }
}

// Walks up the QObject parents, so controls at any depth count, and so does a separate window
// whose parent chain leads to this dialog. Null gives false.
bool UnifiedDialog::is_own(const QObject* object) const {
  for (const QObject* at = object; at; at = at->parent()) {
    if (at == this) return true;
  }
  return false;
}

// Returns true when the key has been dealt with and must go no further. Called from the event
// filter before the focused widget sees the key, and again from keyPressEvent() for keys that
// reach the dialog.
bool UnifiedDialog::handle_key(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      reject();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter presses the default button whichever control has the focus. click() emits the
      // button's own signal, so a rewired button such as the one in SaveRuleDialog behaves as with
      // the mouse. With no default button the key is passed on.
      if (QPushButton* button = default_button()) {
        button->click();
        return true;
      }
      return false;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      const std::vector<QWidget*> ring = focus_ring();
      // With nothing to focus the key is still consumed, so that Tab cannot move on to something
      // else.
      if (ring.empty()) return true;
      // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier; both count as
      // backwards.
      const bool backwards = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
      const auto n = static_cast<std::ptrdiff_t>(ring.size());
      // The dialog's focus widget: the one with the focus whenever the dialog is the active window.
      QWidget* current = focusWidget();
      std::ptrdiff_t at = -1;
      for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (ring[static_cast<std::size_t>(i)] == current) at = i;
      }
      // With the focus outside the ring both directions start at the first control.
      std::ptrdiff_t next = 0;
      // Adding n keeps the backward step from going negative: with three controls, going back from
      // 0 gives (0 - 1 + 3) % 3 = 2, and going forward from 2 gives 0.
      if (at >= 0) next = backwards ? (at - 1 + n) % n : (at + 1) % n;
      ring[static_cast<std::size_t>(next)]->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
      return true;
    }
    default:
      return false;
  }
}

void UnifiedDialog::keyPressEvent(QKeyEvent* event) {
  if (handle_key(event)) {
    event->accept();
    return;
  }
  CenteredDialog::keyPressEvent(event);
}

// Sees the application's events before their receivers do; returning true drops the event. The
// order of the tests matters: the parent's resize is noted first, then the dialog's own widgets
// are served, and only then is input to the parent's window blocked.
bool UnifiedDialog::eventFilter(QObject* watched, QEvent* event) {
  QWidget* parent = parentWidget();
  if (parent && watched == parent && event->type() == QEvent::Resize && backdrop_) {
    backdrop_->setGeometry(parent->rect());
  }
  // The filter is installed just before the window is shown and removed just after it is hidden,
  // so events in between are let through untouched.
  if (!isVisible() || !watched->isWidgetType()) return CenteredDialog::eventFilter(watched, event);
  if (is_own(watched)) {
    if (event->type() == QEvent::KeyPress && handle_key(static_cast<QKeyEvent*>(event))) return true;
    return CenteredDialog::eventFilter(watched, event);
  }
  if (parent && is_input_event(event->type())) {
    auto* widget = static_cast<QWidget*>(watched);
    // Compares top-level windows, so every widget in the parent's window is covered, siblings of
    // the parent and the backdrop included. Input to other windows is not stopped by this test.
    if (widget->window() == parent->window()) return true;
  }
  return CenteredDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// The shared dialogs.

namespace {
// Icon, icon colour and badge background shared by the dialogs that confirm a cancel, an exit or a
// clear.
const QString WARNING_ICON = QStringLiteral("triangle-exclamation");
const QString WARNING_COLOR = QStringLiteral("#F59E0B");
const QString WARNING_BACKGROUND = QStringLiteral("#FFF3E0");
}  // namespace

// Accepting means the check is to be cancelled; rejecting, which Escape and the close button also
// do, means it goes on. The dialog itself cancels nothing.
CheckCancelDialog::CheckCancelDialog(QWidget* parent)
    : UnifiedDialog(QStringLiteral("确认取消检查？"), WARNING_ICON, WARNING_COLOR, WARNING_BACKGROUND, QSize(440, 280),
                    parent) {
  add_message(QStringLiteral("检查尚未完成，确定取消检查吗？\n取消后将返回格式规范检查首页，当前选择的文档和规则会保留。"));
  add_actions({{QStringLiteral("继续检查"), QStringLiteral("secondary")}, {QStringLiteral("确认取消"), QStringLiteral("danger")}});
}

// Keeps two lists: asked_ stays as it was at construction, while running_ is replaced by
// set_running(). Title, message and button texts start empty and are filled by show_runs(), which
// needs message_, keep_ and quit_ to be assigned first.
ExitCancelDialog::ExitCancelDialog(const std::vector<RunningRun>& runs, QWidget* parent)
    : UnifiedDialog(QString(), WARNING_ICON, WARNING_COLOR, WARNING_BACKGROUND, QSize(440, 280), parent),
      asked_(runs),
      running_(runs) {
  message_ = add_message(QString());
  const std::vector<QPushButton*> actions =
      add_actions({{QString(), QStringLiteral("secondary")}, {QString(), QStringLiteral("danger")}});
  keep_ = actions.front();
  quit_ = actions.back();
  show_runs();
}

// Brings an open question up to date when runs end. The new text may wrap differently, so the
// refit follows the text change; on a hidden dialog the refit does nothing and the next show fits
// the height.
void ExitCancelDialog::set_running(const std::vector<RunningRun>& runs) {
  running_ = runs;
  show_runs();
  refit_to_content();
}

// Three wordings. Asked about two runs, the dialog uses the general title and names both; once one
// has ended, title and keep button use the other's short name; once both have ended, it says so
// and lists the two from asked_, as running_ is empty by then. The buttons' accept and reject stay
// the same throughout.
void ExitCancelDialog::show_runs() {
  QStringList names;
  for (const RunningRun& run : running_) names << run.name;
  if (!running_.empty()) {
    set_title(running_.size() == 1 ? QStringLiteral("确认取消") + running_.front().short_name + QStringLiteral("？")
                                   : QStringLiteral("确认取消正在进行的任务？"));
    message_->setText(names.join(QStringLiteral("、")) +
                      QStringLiteral("尚未完成，确定取消并退出程序吗？\n未完成的结果不会保存，规则库和历史记录不受影响。"));
    keep_->setText(running_.size() == 1 ? QStringLiteral("继续") + running_.front().short_name : QStringLiteral("继续运行"));
    quit_->setText(QStringLiteral("取消并退出"));
    return;
  }
  // Everything asked about has ended meanwhile: nothing is cancelled any more.
  QStringList ended;
  for (const RunningRun& run : asked_) ended << run.name;
  set_title(QStringLiteral("确认退出？"));
  message_->setText(ended.join(QStringLiteral("、")) + QStringLiteral("已结束，当前没有正在进行的任务。\n确定退出程序吗？"));
  keep_->setText(QStringLiteral("不退出"));
  quit_->setText(QStringLiteral("退出"));
}

// Only the message depends on output_saved; the buttons and their results are the same in both
// cases.
CleanupCancelDialog::CleanupCancelDialog(QWidget* parent, bool output_saved)
    : UnifiedDialog(QStringLiteral("确认取消整理？"), WARNING_ICON, WARNING_COLOR, WARNING_BACKGROUND, QSize(440, 280),
                    parent) {
  // Once the output is saved (the pages of the changes are being looked up) a cancel undoes
  // nothing: the question says so instead of calling the run unfinished.
  add_message(output_saved
                  ? QStringLiteral("整理后的文档已经保存，正在定位改动所在页码，即将完成。\n此时取消不会撤销已保存的文档，整理结果仍会显示。")
                  : QStringLiteral("整理尚未完成，确定取消整理吗？\n取消后将返回文档整理首页，当前选择的文档和整理设置会保留。"));
  add_actions({{QStringLiteral("继续整理"), QStringLiteral("secondary")}, {QStringLiteral("确认取消"), QStringLiteral("danger")}});
}

// An empty refusal selects the general message about an unreadable file. The only action button is
// primary, so Enter accepts, while Escape and the close button reject; the difference carries no
// choice here.
CheckFailureDialog::CheckFailureDialog(QWidget* parent, const QString& refusal)
    : UnifiedDialog(QStringLiteral("检查失败"), QStringLiteral("circle-xmark"), QStringLiteral("#EF4444"),
                    QStringLiteral("#FFF0F0"), QSize(440, 408), parent) {
  add_message(QStringLiteral("格式规范检查过程中发生错误，检查已中止。"));
  // A document the check refused is told by its own reason, not as one that could not be read.
  if (!refusal.isEmpty()) {
    add_notice(QStringLiteral("错误信息"), refusal, QStringLiteral("danger"));
    add_message(QStringLiteral("建议操作\n请按上述原因处理文档后，重新选择文档再检查。"));
  } else {
    add_notice(QStringLiteral("错误信息"), QStringLiteral("无法读取文档内容，文件可能已损坏或被占用。"), QStringLiteral("danger"));
    add_message(QStringLiteral("建议操作\n请关闭占用该文件的程序后重试，或尝试重新选择文档。"));
  }
  add_actions({{QStringLiteral("确定"), QStringLiteral("primary")}});
}

// Only asks: accepting reports the consent, and the clearing is left to the code that opened the
// dialog.
ConfirmClearDialog::ConfirmClearDialog(QWidget* parent)
    : UnifiedDialog(QStringLiteral("确认清空重新设置？"), WARNING_ICON, WARNING_COLOR, WARNING_BACKGROUND,
                    QSize(440, 326), parent) {
  add_message(QStringLiteral("清空后将恢复为新的未命名规则设置，\n当前尚未保存的修改不会保留。"));
  add_notice(QStringLiteral("不会删除："), QStringLiteral("已保存规则、检查记录和历史报告不会被删除。"), QStringLiteral("info"));
  add_actions({{QStringLiteral("取消"), QStringLiteral("secondary")}, {QStringLiteral("确认清空"), QStringLiteral("danger")}});
}

// Three outcomes do not fit into accept and reject, so the row is built by hand instead of with
// add_actions(). Both discard and save accept, and choice_ tells them apart. Escape and the close
// button reject without writing choice_.
UnsavedRuleChangesDialog::UnsavedRuleChangesDialog(QWidget* parent)
    : UnifiedDialog(QStringLiteral("规则尚未保存"), QStringLiteral("floppy-disk"), QStringLiteral("#B76C08"),
                    QStringLiteral("#FFF4DE"), QSize(500, 220), parent) {
  add_message(QStringLiteral("当前规则有未保存修改。请选择保存、放弃修改或取消当前操作。"));
  QHBoxLayout* row = create_action_row();
  QPushButton* cancel = make_action_button(QStringLiteral("取消"), QStringLiteral("secondary"), 96);
  QPushButton* discard = make_action_button(QStringLiteral("放弃修改"), QStringLiteral("danger"), 96);
  QPushButton* save = make_action_button(QStringLiteral("保存修改"), QStringLiteral("primary"), 96);
  connect(cancel, &QPushButton::clicked, this, [this] {
    choice_ = QStringLiteral("cancel");
    reject();
  });
  connect(discard, &QPushButton::clicked, this, [this] {
    // Stored before accept(), since slots connected to the dialog's accepted or finished signal
    // run during that call and may read the choice.
    choice_ = QStringLiteral("discard");
    accept();
  });
  connect(save, &QPushButton::clicked, this, [this] {
    choice_ = QStringLiteral("save");
    accept();
  });
  for (QPushButton* button : {cancel, discard, save}) row->addWidget(button);
  panel_layout()->addLayout(row);
}

// Has two forms, decided by the trimmed name. A rule without a name, or with blanks only, gets an
// input field; a named rule gets just a confirmation. The title repeats the test on the argument
// because the base class is constructed before current_name_ exists.
SaveRuleDialog::SaveRuleDialog(const QString& current_name, QWidget* parent)
    : UnifiedDialog(current_name.trimmed().isEmpty() ? QStringLiteral("首次保存规则") : QStringLiteral("保存规则"),
                    QStringLiteral("floppy-disk"), primary_color(), QStringLiteral("#EAF2FF"), QSize(440, 250), parent),
      current_name_(current_name.trimmed()) {
  if (current_name_.isEmpty()) {
    QLabel* hint = plain_label(QStringLiteral("规则名称"), "unifiedDialogHint", panel());
    content_layout()->addWidget(hint);
    name_edit_ = new QLineEdit(panel());
    name_edit_->setObjectName(QStringLiteral("unifiedDialogInput"));
    name_edit_->setPlaceholderText(QStringLiteral("可不填写，系统将自动命名"));
    content_layout()->addWidget(name_edit_);
    // This text is only a preview, with the date taken when the dialog is built. The automatic
    // name is not stored in saved_name_.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QLabel* auto_name = plain_label(QStringLiteral("名称为空时将自动使用：未命名规则 ") + today + QStringLiteral(" 01"),
                                    "unifiedDialogHint", panel());
    content_layout()->addWidget(auto_name);
  } else {
    add_message(QStringLiteral("将直接保存对“") + current_name_ + QStringLiteral("”的修改。"));
  }
  content_layout()->addStretch(1);
  const std::vector<QPushButton*> buttons =
      add_actions({{QStringLiteral("取消"), QStringLiteral("secondary")}, {QStringLiteral("保存"), QStringLiteral("primary")}});
  QPushButton* save_button = buttons.back();
  // Removes the accept() connection made by add_actions(). Slots run in the order of connection,
  // so the dialog would otherwise be accepted before save() had stored the name. Enter clicks this
  // same button and so takes the same path.
  disconnect(save_button, &QPushButton::clicked, this, nullptr);
  connect(save_button, &QPushButton::clicked, this, &SaveRuleDialog::save);
}

// An input field exists only in the form for unnamed rules. There "  A  " is stored as "A", and
// blanks alone as nullopt, which tells the caller that no name was typed. A named rule reports its
// existing trimmed name. The result is stored before accept() for the slots that read it.
void SaveRuleDialog::save() {
  if (name_edit_) {
    const QString typed = name_edit_->text().trimmed();
    saved_name_ = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
  } else {
    saved_name_ = current_name_;
  }
  accept();
}

// Lists the usable rules in the order given, one card each. The card of the current rule carries a
// tag instead of a load button, so it cannot be chosen again; without a current id each card can
// be loaded.
RuleLibraryLoadDialog::RuleLibraryLoadDialog(const std::vector<rule_library::RuleSummary>& summaries,
                                             std::optional<std::int64_t> current_rule_id, QWidget* parent)
    : UnifiedDialog(QStringLiteral("加载规则"), QStringLiteral("folder-open"), primary_color(), QStringLiteral("#EAF2FF"),
                    QSize(440, 510), parent) {
  content_layout()->addWidget(plain_label(QStringLiteral("选择要加载的规则"), "unifiedDialogHint", panel()));
  // Pointers into the caller's vector, good for the duration of this constructor only. Nothing
  // that outlives it may keep one.
  std::vector<const rule_library::RuleSummary*> usable;
  for (const rule_library::RuleSummary& summary : summaries) {
    if (summary.is_usable()) usable.push_back(&summary);
  }
  if (usable.empty()) {
    QLabel* empty = plain_label(QStringLiteral("尚无已保存规则。"), "unifiedDialogMessage", panel());
    empty->setWordWrap(true);
    content_layout()->addWidget(empty);
    content_layout()->addStretch(1);
  } else {
    // About four cards fit the panel; the list scrolls for the rest.
    auto* scroll = new QScrollArea(panel());
    scroll->setObjectName(QStringLiteral("unifiedRuleList"));
    // Lets the body follow the width of the view, which is needed because the horizontal scroll
    // bar is switched off below.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; the scroll area takes ownership in setWidget() below.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("unifiedRuleListBody"));
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    for (const rule_library::RuleSummary* summary : usable) {
      const bool current = current_rule_id && *current_rule_id == summary->rule_id();
      auto* card = new QFrame(body);
      card->setObjectName(current ? QStringLiteral("unifiedRuleOptionSelected") : QStringLiteral("unifiedRuleOption"));
      // A fixed height keeps the cards even. Four of them with the spacing of 10 between take 4 *
      // 72 + 3 * 10 = 318 pixels.
      card->setFixedHeight(72);
      auto* row = new QHBoxLayout(card);
      row->setContentsMargins(14, 10, 14, 10);
      row->setSpacing(10);
      row->addWidget(glyph_label(QStringLiteral("file-lines"), primary_color(), 25, card));
      auto* column = new QVBoxLayout;
      column->setSpacing(3);
      column->addWidget(plain_label(QString::fromStdString(summary->rule_name()), "unifiedRuleName", card));
      column->addWidget(plain_label(QStringLiteral("保存时间：") + stored_time::display_time(summary->updated_at()),
                                    "unifiedRuleMetadata", card));
      row->addLayout(column, 1);
      if (current) {
        row->addWidget(plain_label(QStringLiteral("当前规则"), "unifiedSelectedTag", card));
      } else {
        auto* load = new QPushButton(QStringLiteral("加载"), card);
        load->setObjectName(QStringLiteral("unifiedRuleLoadButton"));
        load->setFixedSize(58, 32);
        load->setAutoDefault(false);
        load->setCursor(Qt::PointingHandCursor);
        // Copied so that the click handler holds the number and not the summary, which may be gone
        // by the time the button is pressed.
        const std::int64_t id = summary->rule_id();
        connect(load, &QPushButton::clicked, this, [this, id] {
          // The id is set before accept(), so it is in place when the dialog reports its result.
          // Closing the dialog any other way leaves it unwritten.
          selected_rule_id_ = id;
          accept();
        });
        row->addWidget(load);
      }
      list->addWidget(card);
    }
    // Takes up the spare height when there are few rules, which keeps the cards together at the
    // top.
    list->addStretch(1);
    scroll->setWidget(body);
    content_layout()->addWidget(scroll, 1);
  }
  // The only action is secondary, so default_button() finds nothing and Enter loads no rule by way
  // of a default. Choosing happens through the buttons on the cards.
  add_actions({{QStringLiteral("关闭"), QStringLiteral("secondary")}});
}

}  // namespace tessaly::dialogs
