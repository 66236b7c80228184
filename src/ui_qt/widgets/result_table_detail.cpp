// The detail panel of the result area.
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "engine/base/text.h"
#include "engine/reading/rule_image_previews.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/widgets/plain_text.h"
#include "ui_qt/widgets/result_table.h"

namespace tessaly::result_table {
namespace {

// Builds the detail panel's widgets once and refills them for each finding. The constructor lays
// out the header, one row per field, the excerpt box and the hidden thumbnail strip. set_record
// then writes the texts, loads the thumbnails and restyles the result. The panel keeps no copy of
// the record: the getters read the labels back, and the previous and next buttons only run the
// callbacks handed to set_navigation, while stepping through thumbnails stays inside the panel.
// The preview source is read during set_record, so it has to be set before the record whose
// pictures it holds.
constexpr char EMPTY_VALUE[] = "—";
// Has to stay the last index of DETAIL_FIELDS: the constructor gives indexes 0 to 4 a row each and
// builds the excerpt box for this one.
constexpr int EXCERPT_FIELD = 5;  // "文字摘录" in DETAIL_FIELDS

// Passes the length along, since a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* icon_label(const QString& name, const QString& colour, int size, QWidget* parent = nullptr) {
  auto* label = new QLabel(parent);
  label->setPixmap(icons::icon(name, colour).pixmap(size, size));
  label->setFixedSize(size, size);
  return label;
}

// The button starts without a parent; the layout it is added to brings it into the widget tree,
// which then owns it.
QPushButton* icon_button(const QString& name, const QString& colour, int icon_size, int size,
                         const QString& object_name) {
  auto* button = new QPushButton;
  button->setObjectName(object_name);
  button->setIcon(icons::icon(name, colour));
  button->setIconSize(QSize(icon_size, icon_size));
  button->setFixedSize(size, size);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Plain text keeps markup in a document's text from being rendered, which a QLabel would otherwise
// try by itself. The label shows the dash until set_record fills it.
QLabel* make_value_label(QWidget* parent, const QString& object_name) {
  auto* label = new QLabel(parent);
  label->setObjectName(object_name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setText(QString::fromUtf8(EMPTY_VALUE));
  return label;
}

// Compares whole strings, so a result other than the two named ones, the dash included, comes out
// amber.
const char* result_value_colour(std::string_view result) {
  if (result == "不符合") return "#EF4444";
  if (result == "通过") return "#16A36A";
  return "#F59E0B";
}

// The icon beside the result says the same as its colour: a cross for a failure, a tick for a
// pass, a warning for what needs a look, the field's neutral mark for no result.
const char* icon_of_result(std::string_view result) {
  if (result == "不符合") return "circle-xmark";
  if (result == "通过") return "circle-check";
  if (result == "需人工确认" || result == "检查未完成") return "triangle-exclamation";
  return "circle-question";
}
// The four known results share the colour of their text; anything else takes the grey of the other
// field icons.
const char* result_icon_colour(std::string_view result) {
  if (result == "不符合" || result == "通过" || result == "需人工确认" || result == "检查未完成")
    return result_value_colour(result);
  return "#50658A";
}

// Gives -1 for a name outside DETAIL_FIELDS, so a caller has to check before using it as an index
// unless the name is known to be there.
int field_index(std::string_view field) {
  for (std::size_t i = 0; i < DETAIL_FIELDS.size(); ++i)
    if (DETAIL_FIELDS[i] == field) return static_cast<int>(i);
  return -1;
}

}  // namespace

// The member pointers do not own their widgets: each widget ends up below this panel through a
// parent or a layout, and Qt deletes it with the panel. Each entry of values_ is filled here,
// which set_record relies on.
DetailPanel::DetailPanel(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("checkDetailCard"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 16, 20, 16);
  outer->setSpacing(0);

  // Header: title, position badge, previous and next.
  auto* header = new QWidget;
  header->setFixedHeight(50);
  auto* header_layout = new QHBoxLayout(header);
  header_layout->setContentsMargins(0, 0, 0, 0);
  header_layout->setSpacing(8);
  auto* title = new QLabel(QStringLiteral("详细信息"));
  title->setObjectName(QStringLiteral("checkSectionTitle"));
  position_badge_ = new QLabel(QString::fromUtf8(EMPTY_VALUE));
  position_badge_->setObjectName(QStringLiteral("countBadge"));
  position_badge_->setTextFormat(Qt::PlainText);
  const QString arrow_colour = QStringLiteral("#66758C");
  previous_button_ = icon_button(QStringLiteral("chevron-left"), arrow_colour, 12, 32, QStringLiteral("tinyIconButton"));
  next_button_ = icon_button(QStringLiteral("chevron-right"), arrow_colour, 12, 32, QStringLiteral("tinyIconButton"));
  // Both stay disabled until set_navigation reports more than one finding.
  previous_button_->setEnabled(false);
  next_button_->setEnabled(false);
  header_layout->addWidget(title);
  header_layout->addWidget(position_badge_);
  header_layout->addStretch(1);
  header_layout->addWidget(previous_button_);
  header_layout->addWidget(next_button_);
  outer->addWidget(header);
  // The callbacks are empty until the first set_navigation, and calling an empty std::function
  // would throw.
  connect(previous_button_, &QPushButton::clicked, this, [this] {
    if (on_previous_) on_previous_();
  });
  connect(next_button_, &QPushButton::clicked, this, [this] {
    if (on_next_) on_next_();
  });

  // Below the header the fields, the excerpt and the thumbnails scroll when the panel is lower
  // than they need, so that a small window neither hides them nor pushes the page past its end.
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("detailScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The body follows the viewport's width, so long values wrap instead of running out sideways,
  // where no scroll bar would reach them.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The selectors name the two widgets, so the transparent background does not spread to the
  // labels and boxes inside.
  scroll->setStyleSheet(QStringLiteral("QScrollArea#detailScroll, QWidget#detailBody { background: transparent; }"));
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("detailBody"));
  auto* body_layout = new QVBoxLayout(body);
  body_layout->setContentsMargins(0, 0, 0, 0);
  body_layout->setSpacing(0);
  // The body gets its layout before it is handed over, as QScrollArea requires.
  scroll->setWidget(body);
  scroll->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll, 1);

  // One row per field above the excerpt.
  struct FieldIcon {
    const char* icon;
    const char* colour;
  };
  // In the order of the first five DETAIL_FIELDS, one entry for each row of the loop below; a new
  // field above the excerpt needs an entry here too. The last entry is only the starting icon of
  // the result, which set_record replaces.
  constexpr FieldIcon FIELD_ICONS[] = {{"file-lines", "#50658A"},
                                       {"shield-halved", "#50658A"},
                                       {"circle-info", "#50658A"},
                                       {"location-dot", "#50658A"},
                                       {"circle-xmark", "#EF4444"}};
  for (int i = 0; i < EXCERPT_FIELD; ++i) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("detailRow"));
    row->setFixedHeight(54);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(8);
    auto* icon_cell = new QWidget;
    icon_cell->setFixedWidth(20);
    auto* icon_layout = new QHBoxLayout(icon_cell);
    icon_layout->setContentsMargins(0, 0, 0, 0);
    QLabel* field_icon = icon_label(QLatin1String(FIELD_ICONS[i].icon), QLatin1String(FIELD_ICONS[i].colour), 16);
    // The recorded name has to match the pixmap on show, because set_record redraws the icon only
    // when the name changes.
    if (DETAIL_FIELDS[static_cast<std::size_t>(i)] == "检查结果") {
      result_icon_ = field_icon;
      result_icon_name_ = QLatin1String(FIELD_ICONS[i].icon);
    }
    icon_layout->addWidget(field_icon, 0, Qt::AlignCenter);
    auto* name = new QLabel(qs(DETAIL_FIELDS[static_cast<std::size_t>(i)]));
    name->setObjectName(QStringLiteral("detailField"));
    // The fixed widths of the icon cell and the name make the values of all rows start at the same
    // x; the value takes the rest.
    name->setFixedWidth(96);
    values_[static_cast<std::size_t>(i)] = make_value_label(row, QStringLiteral("detailValue"));
    row_layout->addWidget(icon_cell);
    row_layout->addWidget(name);
    row_layout->addWidget(values_[static_cast<std::size_t>(i)], 1);
    body_layout->addWidget(row);
  }

  // The excerpt: its title line and its box with the copy button.
  auto* excerpt_section = new QWidget;
  auto* excerpt_layout = new QVBoxLayout(excerpt_section);
  excerpt_layout->setContentsMargins(0, 8, 0, 8);
  excerpt_layout->setSpacing(8);
  auto* excerpt_title_line = new QHBoxLayout;
  excerpt_title_line->setSpacing(8);
  excerpt_title_line->addWidget(icon_label(QStringLiteral("quote-left"), QStringLiteral("#50658A"), 17));
  excerpt_title_ = new QLabel(QStringLiteral("文字摘要"));
  excerpt_title_->setObjectName(QStringLiteral("detailField"));
  excerpt_title_line->addWidget(excerpt_title_);
  excerpt_title_line->addStretch(1);
  excerpt_layout->addLayout(excerpt_title_line);
  excerpt_box_ = new QFrame;
  excerpt_box_->setObjectName(QStringLiteral("excerptBox"));
  auto* box_layout = new QHBoxLayout(excerpt_box_);
  box_layout->setContentsMargins(14, 12, 10, 12);
  box_layout->setSpacing(8);
  // The excerpt label sits in values_ like the row labels, so the loop in set_record fills it and
  // value_text finds it by name.
  values_[EXCERPT_FIELD] = make_value_label(excerpt_box_, QStringLiteral("excerptText"));
  values_[EXCERPT_FIELD]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  copy_button_ = icon_button(QStringLiteral("copy"), QStringLiteral("#60708A"), 14, 28, QStringLiteral("copyButton"));
  copy_button_->setToolTip(QStringLiteral("复制"));
  box_layout->addWidget(values_[EXCERPT_FIELD], 1);
  box_layout->addWidget(copy_button_, 0, Qt::AlignTop | Qt::AlignRight);
  excerpt_layout->addWidget(excerpt_box_, 1);
  // The stretch gives spare height to the excerpt, since the field rows and the thumbnail strip
  // have fixed heights.
  body_layout->addWidget(excerpt_section, 1);
  // Reads the label at the moment of the click, so the copy is the text of the finding on show
  // then.
  connect(copy_button_, &QPushButton::clicked, this,
          [this] { QGuiApplication::clipboard()->setText(values_[EXCERPT_FIELD]->text()); });

  // Thumbnails, hidden until there is one.
  preview_section_ = new QFrame;
  preview_section_->setObjectName(QStringLiteral("imagePreviewSection"));
  preview_section_->setFixedHeight(104);
  auto* preview_layout = new QHBoxLayout(preview_section_);
  preview_layout->setContentsMargins(0, 0, 0, 0);
  preview_layout->setSpacing(12);
  preview_label_ = new QLabel;
  preview_label_->setObjectName(QStringLiteral("ruleImagePreview"));
  // Leaves 4 px on each side of the 124 by 74 px area that show_thumbnail scales pictures into.
  preview_label_->setFixedSize(132, 82);
  preview_label_->setAlignment(Qt::AlignCenter);
  auto* preview_side = new QVBoxLayout;
  preview_side->setSpacing(6);
  preview_meta_ = new QLabel;
  preview_meta_->setObjectName(QStringLiteral("imagePreviewMeta"));
  auto* preview_buttons = new QHBoxLayout;
  preview_buttons->setSpacing(6);
  preview_previous_ = new QPushButton(QStringLiteral("上一张"));
  preview_next_ = new QPushButton(QStringLiteral("下一张"));
  for (QPushButton* button : {preview_previous_, preview_next_}) {
    button->setObjectName(QStringLiteral("previewNavButton"));
    button->setFixedHeight(28);
    preview_buttons->addWidget(button);
  }
  preview_buttons->addStretch(1);
  preview_side->addStretch(1);
  preview_side->addWidget(preview_meta_);
  preview_side->addLayout(preview_buttons);
  preview_side->addStretch(1);
  preview_layout->addWidget(preview_label_, 0, Qt::AlignCenter);
  preview_layout->addLayout(preview_side, 1);
  preview_section_->hide();
  body_layout->addWidget(preview_section_);
  connect(preview_previous_, &QPushButton::clicked, this, [this] { step_thumbnail(-1); });
  connect(preview_next_, &QPushButton::clicked, this, [this] { step_thumbnail(1); });
}

// Replaces everything the previous record left: texts, excerpt box and title, thumbnails, and the
// colour and icon of the result. Position and callbacks are untouched; those belong to
// set_navigation.
void DetailPanel::set_record(const json::Value& record) {
  for (std::size_t i = 0; i < DETAIL_FIELDS.size(); ++i) {
    const std::string key(DETAIL_FIELDS[i]);
    // A missing key shows the dash, whereas a key that is present with null shows an empty text,
    // because row_text turns null into one.
    const bool present = record.is_object() && record.contains(key);
    values_[i]->setText(present ? QString::fromStdString(row_text(record, key)) : QString::fromUtf8(EMPTY_VALUE));
  }
  const std::string excerpt = text::strip(row_text(record, "文字摘录"));
  // An excerpt of blanks or of just the dash counts as no text, and the excerpt box is then
  // hidden.
  const bool has_text = !excerpt.empty() && excerpt != EMPTY_VALUE;
  // Points into the record and is used only during this call.
  const json::Value* evidence = nullptr;
  if (record.is_object()) {
    const auto it = record.find("_image_evidence");
    if (it != record.end()) evidence = &*it;
  }
  // Tells whether the record names pictures, not whether one was loaded; the title depends on this
  // alone.
  const bool has_images = evidence && json::truthy(*evidence);
  excerpt_box_->setVisible(has_text);
  excerpt_title_->setText(has_text && has_images ? QStringLiteral("文字摘要 / 图片缩略图")
                          : has_images           ? QStringLiteral("图片缩略图")
                                                 : QStringLiteral("文字摘要"));

  thumbnails_.clear();
  thumbnail_index_ = 0;
  // Without a preview source the list stays empty and show_thumbnail hides the strip.
  if (preview_source_ && evidence && evidence->is_array()) {
    for (const json::Value& entry : *evidence) {
      const std::string part = entry.is_object() ? row_text(entry, "package_part") : std::string();
      std::string png = rule_image_previews::load_rule_image_preview(*preview_source_, part);
      // An entry that yields no bytes is left out, so the "1 / n" count covers only pictures with
      // data.
      if (!png.empty()) thumbnails_.emplace_back(png.data(), static_cast<qsizetype>(png.size()));
    }
  }
  show_thumbnail();

  // Taken from the label, so a record without a result is judged by the dash.
  const std::string result = values_[static_cast<std::size_t>(field_index("检查结果"))]->text().toStdString();
  values_[static_cast<std::size_t>(field_index("检查结果"))]->setStyleSheet(
      QStringLiteral("color: %1; font-weight: 600;").arg(QLatin1String(result_value_colour(result))));
  const QString icon_name = QLatin1String(icon_of_result(result));
  // Comparing names is enough, because each icon name goes with one colour: the cross is red, the
  // tick green, the triangle amber and the question mark grey.
  if (result_icon_ && icon_name != result_icon_name_) {
    result_icon_name_ = icon_name;
    result_icon_->setPixmap(icons::icon(icon_name, QLatin1String(result_icon_colour(result))).pixmap(16, 16));
  }
}

// The other fields fall back to the dash, the excerpt box and thumbnails disappear and the result
// icon turns neutral. The position badge is not reset here; ResultPaging::empty_detail does that
// with set_navigation.
void DetailPanel::show_empty_state() { set_record(json::Value{{"检查项", "请选择检查结果"}}); }

// The index counts from 0 and the badge from 1: index 0 of 3 findings reads "1/3". With a single
// finding both buttons are disabled, as there is nowhere to step.
void DetailPanel::set_navigation(int total, int index, std::function<void()> on_previous,
                                 std::function<void()> on_next) {
  position_badge_->setText(total <= 0 ? QString::fromUtf8(EMPTY_VALUE)
                                      : QStringLiteral("%1/%2").arg(index + 1).arg(total));
  on_previous_ = std::move(on_previous);
  on_next_ = std::move(on_next);
  previous_button_->setEnabled(total > 1);
  next_button_->setEnabled(total > 1);
}

// Loads nothing itself; the new path takes effect with the next set_record.
void DetailPanel::set_preview_source(const std::optional<std::filesystem::path>& path) {
  if (path && !path->empty()) preview_source_ = path;
  else preview_source_.reset();
}

// Hides the strip when there is nothing to draw, either no thumbnails or bytes that do not decode
// as PNG. Otherwise thumbnail_index_ has to lie within thumbnails_, which set_record and
// step_thumbnail ensure.
void DetailPanel::show_thumbnail() {
  if (thumbnails_.empty()) {
    preview_section_->hide();
    return;
  }
  QPixmap pixmap;
  if (!pixmap.loadFromData(thumbnails_[static_cast<std::size_t>(thumbnail_index_)], "PNG")) {
    preview_section_->hide();
    return;
  }
  // Keeps the proportions: a picture of 248 by 74 px becomes 124 by 37 px.
  preview_label_->setPixmap(pixmap.scaled(124, 74, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  preview_meta_->setText(QStringLiteral("图片缩略图 %1 / %2").arg(thumbnail_index_ + 1).arg(thumbnails_.size()));
  preview_previous_->setEnabled(thumbnails_.size() > 1);
  preview_next_->setEnabled(thumbnails_.size() > 1);
  preview_section_->show();
}

void DetailPanel::step_thumbnail(int delta) {
  if (thumbnails_.empty()) return;
  const int count = static_cast<int>(thumbnails_.size());
  // Wraps at both ends. In C++ the remainder of a negative number is negative, hence the added
  // count: from index 0 of 3 with delta -1 it is -1, then 2.
  thumbnail_index_ = ((thumbnail_index_ + delta) % count + count) % count;
  show_thumbnail();
}

// Gives nullptr for a field the panel does not show; value_text turns that into an empty string.
QLabel* DetailPanel::value_label(std::string_view field) const {
  const int index = field_index(field);
  return index < 0 ? nullptr : values_[static_cast<std::size_t>(index)];
}

QString DetailPanel::value_text(std::string_view field) const {
  const QLabel* label = value_label(field);
  return label ? label->text() : QString();
}

QString DetailPanel::position_text() const { return position_badge_->text(); }

QString DetailPanel::excerpt_title() const { return excerpt_title_->text(); }

}  // namespace tessaly::result_table
