/*
 * Expands one style-sheet template into the text Qt reads, and restyles widgets whose look depends
 * on a property. application_stylesheet walks the template from left to right and hands each name
 * between two @ signs to placeholder_value, which looks in the COLORS table first and then among a
 * few fixed names. The result is built anew on every call and nothing is cached. A name without a
 * value throws while the sheet is being built, so it cannot end up as a rule that Qt silently
 * drops. set_style_property and repolish serve the selectors that test a property, such as
 * [selected="true"].
 */
#include "ui_qt/app/theme.h"

#include <QString>
#include <QStyle>
#include <QVariant>
#include <QWidget>
#include <stdexcept>
#include <string>

namespace tessaly::theme {

// Scans the entries in order, which is cheap for a table of this size; were a key listed twice,
// the first entry would win. The returned pointer refers to a string literal in the static table,
// so the caller must not free it and may keep it for the life of the program.
const char* ColorTable::at(std::string_view key) const {
  for (const ColorEntry& entry : entries) {
    if (entry.key == key) return entry.value;
  }
  // The view is copied into a std::string because it has no operator+ with a literal and need not
  // end in a null character.
  throw std::out_of_range("theme colour '" + std::string(key) + "' does not exist");
}

// Uses the same exact, case-sensitive comparison as at(), so a key that passes here cannot make
// at() throw. "Primary" is not found, for example, although "primary" is.
bool ColorTable::contains(std::string_view key) const {
  for (const ColorEntry& entry : entries) {
    if (entry.key == key) return true;
  }
  return false;
}

// The points (0,0) to (0,1) are fractions of the painted area, so the gradient stretches with the
// height of the widget. Both stops equal the table's "primary" and "primary_hover" but are written
// out as literals: a new colour in the table does not reach this gradient, nor the primary
// button's diagonal one, which repeats the same two values in the template.
QString sidebar_gradient() {
  return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #163E98, stop:1 #0F57B8)");
}

namespace {

// The sheet with @name@ placeholders: a colour key of COLORS, a layout constant or
// sidebar_gradient. Plain colours that only one rule uses stand in the rule itself.
constexpr const char* SHEET_TEMPLATE = R"QSS(
QWidget {
  font-family: "Microsoft YaHei UI", "Microsoft YaHei", "Noto Sans CJK SC";
  font-size: 13px;
  color: @text@;
}
QMainWindow { background: @background@; border: 1px solid @WINDOW_BORDER_COLOR@; }
QPushButton { outline: none; }

QComboBox, QLineEdit, QSpinBox, QDoubleSpinBox {
  background: @surface@;
  border: 1px solid #C4D2E2;
  border-radius: 6px;
  min-height: @FORM_CONTROL_HEIGHT@px;
  padding: 0 8px;
}
QComboBox:hover, QLineEdit:hover { border: 1px solid #97AFCB; }
QComboBox:focus, QLineEdit:focus { border: 1px solid @primary@; }
QComboBox:disabled, QLineEdit:disabled { background: #F7F9FC; color: #66758A; border: 1px solid #CAD5E3; }
QComboBox::drop-down { background: transparent; border: none; width: 20px; }
QComboBox { combobox-popup: 0; }
QComboBox::down-arrow { width: 0px; height: 0px; }

QScrollArea { border: none; background: transparent; }
QScrollBar:vertical { background: #EEF2F7; width: 9px; margin: 1px; border-radius: 4px; }
QScrollBar::handle:vertical { background: #B8C4D3; border-radius: 4px; min-height: 36px; }
QScrollBar::handle:vertical:hover { background: #98A8BC; }
QScrollBar::handle:vertical:pressed { background: #7E90A8; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; background: transparent; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QSplitter::handle { background: #E6EBF2; }
QSplitter::handle:hover { background: #C9D5E5; }

QLabel#pageTitle { font-size: 30px; font-weight: @PAGE_TITLE_WEIGHT@; color: #131C29; }
QLabel#pageSubtitle { color: @muted@; }
QPushButton#primaryButton {
  background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #163E98, stop:1 #0F57B8);
  color: #FFFFFF;
  border: 1px solid @primary@;
  border-radius: 8px;
  min-height: 44px;
  padding: 0 18px;
  font-weight: 600;
}
QPushButton#primaryButton:hover { background: @primary_hover@; }
QPushButton#primaryButton:pressed { background: @primary_pressed@; }
QPushButton#primaryButton:disabled { background: #9DBAE6; border: 1px solid #9DBAE6; }
QPushButton#secondaryButton {
  background: @surface@;
  color: #1C2533;
  border: 1px solid #D5DEE9;
  border-radius: 8px;
  min-height: 44px;
  padding: 0 18px;
}
QPushButton#secondaryButton:hover { background: #F7F9FC; border: 1px solid #BFCBDA; }
QPushButton#secondaryButton:pressed { background: #EEF2F7; }
QPushButton#secondaryButton:disabled { background: #F4F6F9; color: #A1ACBA; border: 1px solid #E0E6EE; }
QPushButton#dangerButton {
  background: #FFF5F5;
  color: #D83A3A;
  border: 1px solid #F5C6C6;
  border-radius: 8px;
  min-height: 40px;
  padding: 0 16px;
}
QLabel#mutedText { color: @muted@; }
QLabel#panelTitle { font-size: 18px; font-weight: 700; }
QLabel#metricLabel { color: @muted@; }
QFrame#titlePanel { background: @surface@; border: 1px solid @border@; border-radius: 10px; }
QFrame#thinDivider { background: @divider@; border: none; }
QFrame#leftNavigation QFrame#thinDivider { background: rgba(255, 255, 255, 18%); }

QWidget#windowRoot, QWidget#contentHost { background: #E4ECF6; }
QFrame#topBar { background: #F3F6FA; border: none; border-bottom: 1px solid #D7DFEA; }
QFrame#bottomBar { background: @surface@; border: none; border-top: 1px solid @divider@; }
QFrame#leftNavigation { background: @sidebar_gradient@; border: none; border-right: 1px solid #0D4B9E; }
QFrame#leftNavigation QLabel { color: @nav_text@; }
QFrame#leftNavigation QLabel#sidebarTitle { color: @nav_active@; }
QLabel#brandName { font-size: 15px; font-weight: 700; color: #101827; }
QLabel#versionBadge {
  color: @primary@;
  background: #EAF2FF;
  border-radius: 10px;
  padding: 2px 9px;
  font-size: 11px;
  font-weight: 600;
}
QLabel#sidebarTitle { font-size: 20px; font-weight: 600; color: @nav_active@; }
QLabel#sidebarSubtitle { color: @nav_text@; }
QPushButton#windowButton, QPushButton#topUtilityButton {
  background: transparent;
  border: none;
  border-radius: 6px;
  min-height: 34px;
}
QPushButton#windowButton:hover, QPushButton#topUtilityButton:hover { background: #F1F4F8; }
QPushButton#topUtilityButton[current="true"] { color: @primary@; background: @primary_soft@; }
QPushButton#closeWindowButton { background: transparent; border: none; border-radius: 6px; min-height: 34px; }
QPushButton#closeWindowButton:hover { background: #E94B4B; color: #FFFFFF; }
QPushButton#navigationButton {
  color: @nav_text@;
  background: transparent;
  border: none;
  border-radius: 9px;
  min-height: 48px;
  max-height: 48px;
  padding: 0 17px;
  text-align: left;
  font-size: 15px;
  font-weight: 600;
}
QPushButton#navigationButton:hover { color: @nav_active@; background: rgba(255, 255, 255, 10%); }
QPushButton#navigationButton:checked {
  color: @nav_active@;
  background: rgba(255, 255, 255, 18%);
  border: 1px solid rgba(255, 255, 255, 16%);
}
QPushButton#statusEntry {
  color: @nav_text@;
  background: transparent;
  border: none;
  border-radius: 9px;
  min-height: 76px;
  padding: 0 10px;
  text-align: left;
  font-size: 14px;
  font-weight: 600;
}
QPushButton#statusEntry:hover { background: rgba(255, 255, 255, 10%); }
QPushButton#statusEntry:checked { background: rgba(255, 255, 255, 18%); }

QFrame#currentRuleCard { background: @surface@; border: 1px solid @border@; border-radius: 10px; }
QLabel#currentRuleName { font-size: 17px; font-weight: 600; }
QLabel#savedBadge {
  color: #5B6574;
  background: #F1F4F8;
  border-radius: 10px;
  padding: 2px 9px;
  font-size: 11px;
  font-weight: 600;
}
QLabel#savedBadge[state="已保存"] { color: #16865B; background: #EAF8F2; }
QLabel#savedBadge[state="有未保存修改"] { color: #B76C08; background: #FFF4DE; }
QLabel#savedBadge[state="保存中"] { color: @primary@; background: #EAF2FF; }
QLabel#savedBadge[state="保存失败"] { color: #D83A3A; background: #FFF0F0; }
QLabel#compactMetricValue { font-size: 17px; font-weight: 600; color: #3E5577; }
QFrame#ruleCategoryPane { background: @surface@; border: 1px solid @border@; border-radius: 10px; }
QScrollArea#ruleCategoryScroll { background: transparent; border: none; }
QScrollArea#titlePanelScroll { background: @surface@; border: 1px solid @border@; border-radius: 10px; }
QPushButton#categoryCard { background: #FFFFFF; border: 1px solid #CBD8E7; border-radius: 9px; }
QPushButton#categoryCard:hover { background: #FCFDFF; border: 1px solid #AFC2D8; }
QPushButton#categoryCard[selected="true"] { background: #F4F8FF; border: 1px solid #BFD7FF; }
QLabel#categoryTitle { font-size: 14px; font-weight: 600; }
QFrame#categoryAccent { background: @primary@; border-radius: 2px; }
QFrame#categoryStatusDot { background: #AEBED2; border: none; border-radius: 4px; }
QFrame#categoryStatusDot[ruleConfigured="true"] { background: @success@; }
QPushButton#moreHeadingsButton {
  background: #F4F8FF;
  color: @primary@;
  border: 1px solid #D5E5FA;
  border-radius: 7px;
  padding: 0 12px;
  text-align: left;
  font-weight: 600;
}
QPushButton#moreHeadingsButton:hover { background: #EDF5FF; border: 1px solid #BFD7F7; }
QPushButton#moreHeadingsButton:checked { background: #EAF3FF; }
QFrame#headingEditorRow { background: #FFFFFF; border: 1px solid #C8D5E5; border-radius: 9px; }
QWidget#headingCardHeader, QWidget#ruleGroupCardHeader {
  background: #F1F5FA;
  border: none;
  border-bottom: 1px solid #D3DEEB;
  border-top-left-radius: 9px;
  border-top-right-radius: 9px;
}
QWidget#headingCardBody, QWidget#ruleGroupBody {
  background: #FFFFFF;
  border: none;
  border-bottom-left-radius: 9px;
  border-bottom-right-radius: 9px;
}
QLabel#headingLevelBadge { color: #263D5B; background: transparent; font-size: 13px; font-weight: 700; }
QLabel#headingCardDescription { color: #6D7D92; background: transparent; font-size: 12px; }
QLabel#headingFieldLabel { color: #56647A; font-size: 12px; }
QLabel#comboArrowIndicator { background: transparent; border: none; }

QFrame#ruleGroupCard { background: #FFFFFF; border: 1px solid #C8D5E5; border-radius: 9px; }
QLabel#ruleGroupTitle { color: #263D5B; background: transparent; font-size: 13px; font-weight: 700; }
QLabel#ruleGroupDescription { color: #6D7D92; background: transparent; font-size: 12px; }
QLabel#ruleGroupSummary { color: #7A8799; background: transparent; font-size: 12px; }
QPushButton#groupAdjustButton {
  color: @primary@;
  background: #F4F8FF;
  border: 1px solid #D4E3FA;
  border-radius: 6px;
  min-height: 28px;
  padding: 0 9px;
  font-weight: 600;
}
QPushButton#groupAdjustButton:hover { background: #EAF3FF; border: 1px solid #BAD4F9; }
QLabel#ruleStandardLabel {
  color: @primary@;
  background: @primary_soft@;
  border-radius: 7px;
  padding: 2px 6px;
  font-size: 11px;
}
QLabel#identityScopeBadge {
  color: #176E55;
  background: #EFF8F4;
  border: 1px solid #CFE9DA;
  border-radius: 9px;
  min-height: 24px;
  padding: 2px 10px;
  font-size: 12px;
}
QLabel#pageLayoutRangeLabel { color: #5E6F86; background: transparent; font-size: 12px; }
QLabel#pageLayoutRuleHint { color: #77879B; background: transparent; font-size: 12px; padding-left: 2px; }
QFrame#pageLineScopeRow { background: transparent; border: none; border-top: 1px dashed #D7E2EF; padding-top: 7px; }
QFrame#ruleAdjustmentPane { background: @surface@; border: 1px solid @border@; border-radius: 10px; }
QLabel#adjustmentPanelTitle { color: #172B4D; font-size: 16px; font-weight: 700; }
QLabel#adjustmentGroupTitle { color: #263D5B; font-size: 13px; font-weight: 700; }
QLabel#adjustmentMutedText { color: #68758B; font-size: 12px; }
QLabel#adjustmentCardTitle { color: #41536F; font-size: 12px; font-weight: 700; }
QFrame#adjustmentBoundaryCard { background: #F1F5FA; border: 1px solid #CBD8E7; border-radius: 8px; }
QScrollArea#adjustmentDetailScroll, QWidget#adjustmentDetailCanvas { background: transparent; border: none; }
)QSS";

// Turns the bare name, without its @ signs, into the text that replaces it. A constant newly used
// in the template needs a line of its own here, while a new colour needs just its entry in COLORS.
QString placeholder_value(const std::string& name) {
  // The table comes first, so a colour key spelled like one of the fixed names below would take
  // its place. Latin-1 is enough for the conversion because the colour values are plain ASCII.
  if (COLORS.contains(name)) return QString::fromLatin1(COLORS.at(name));
  if (name == "WINDOW_BORDER_COLOR") return QString::fromLatin1(WINDOW_BORDER_COLOR);
  // The number carries no unit; the template writes it after the placeholder, so "min-height:
  // @FORM_CONTROL_HEIGHT@px" becomes "min-height: 30px". The title weight stands alone, as a font
  // weight takes no unit.
  if (name == "FORM_CONTROL_HEIGHT") return QString::number(FORM_CONTROL_HEIGHT);
  if (name == "PAGE_TITLE_WEIGHT") return QString::number(PAGE_TITLE_WEIGHT);
  if (name == "sidebar_gradient") return sidebar_gradient();
  // A logic_error, because the names are compiled into the template and a miss is a mistake in the
  // program rather than in its input. An empty name, as "@@" would give, ends here too.
  throw std::logic_error("style sheet placeholder @" + name + "@ has no value");
}

}  // namespace

// Copies plain text and replaced names by turns; "at" is the first byte not yet copied. In "color:
// @text@;" it appends "color: ", then "#17202E", and goes on at ";". Every @ in the template opens
// or closes a placeholder, so the sheet cannot hold a literal one. Inserted values go straight to
// the output and are not searched for further placeholders.
QString application_stylesheet() {
  // The search runs over UTF-8 bytes, since the sheet holds Chinese state names. An @ byte cannot
  // occur inside a multi-byte character, so a cut at one leaves whole characters on both sides for
  // fromUtf8.
  const std::string sheet = SHEET_TEMPLATE;
  QString out;
  // An estimate that saves reallocations, not a limit: a Chinese character takes three bytes here
  // but one QChar in the output, and a value may be longer or shorter than its placeholder.
  out.reserve(static_cast<qsizetype>(sheet.size()));
  std::size_t at = 0;
  while (true) {
    const std::size_t open = sheet.find('@', at);
    if (open == std::string::npos) break;
    // Starts one past the opening sign, or the search would find that same sign again.
    const std::size_t close = sheet.find('@', open + 1);
    // An odd number of @ signs ends here. Without the check the whole rest of the sheet would be
    // taken for a name.
    if (close == std::string::npos) throw std::logic_error("unterminated style sheet placeholder");
    // The text before the placeholder. When two placeholders touch, open equals at and an empty
    // piece is appended.
    out += QString::fromUtf8(sheet.data() + at, static_cast<qsizetype>(open - at));
    // The length leaves out both signs: for "@text@" at offset 0, open is 0 and close is 5, so
    // four characters from offset 1 give "text".
    out += placeholder_value(sheet.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  // The rest after the last placeholder, or the whole sheet if it had none. Without this step the
  // rules that follow the last placeholder would be lost.
  out += QString::fromUtf8(sheet.data() + at, static_cast<qsizetype>(sheet.size() - at));
  return out;
}

// Call this after the object name or property has its new value, because the rules are matched
// against what the widget holds at that moment. The style is asked to redo this widget alone; a
// child whose rule depends on this widget's name or property needs a call of its own. Null is
// accepted and does nothing.
void repolish(QWidget* widget) {
  if (!widget) return;
  QStyle* style = widget->style();
  // Unpolish comes first so that the style lets go of what it set up for the old state before
  // polish sets up the new one.
  style->unpolish(widget);
  style->polish(widget);
  // Queues a repaint rather than painting at once, so several property changes in a row can end in
  // a single paint.
  widget->update();
}

// The name must be spelled exactly as in the selector, such as "ruleConfigured", and the value
// must read as the selector's text: a bool true matches [current="true"], while the saved badge's
// state must be one of the Chinese texts in the sheet. A value that no selector names leaves the
// widget with its base rule. The widget is restyled even when the value is unchanged, so callers
// in a frequent path may want to compare first.
void set_style_property(QWidget* widget, const char* name, const QVariant& value) {
  if (!widget) return;
  // Set before repolish, which would otherwise match the rules against the old value.
  widget->setProperty(name, value);
  repolish(widget);
}

}  // namespace tessaly::theme
