// The controls of the rule form and their value adapters.
#include "ui_qt/widgets/rule_form.h"

#include <QCheckBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QButtonGroup>
#include <QAbstractItemView>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QVariantMap>
#include <QWheelEvent>

#include <algorithm>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/services/rule_field_schema.h"
#include "ui_qt/widgets/font_size_names.h"

namespace tessaly::rule_form {
namespace {

// Passes the length explicitly because a string_view need not end in a NUL. The bytes are read as
// UTF-8, which the Chinese table texts rely on.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

bool ends_with_any(std::string_view field, std::initializer_list<std::string_view> suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(), [&](std::string_view s) { return field.ends_with(s); });
}

bool listed(std::span<const std::string_view> fields, std::string_view field) {
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

// Keeps the order of the table, and order matters: write_combo falls back to index 0 for an empty
// value, so the first entry acts as a list's default.
QStringList to_list(Items items) {
  QStringList out;
  for (std::string_view item : items) out << qs(item);
  return out;
}

// Reached for a null control too, since qobject_cast gives null for null and every branch of the
// callers then fails; the message then says "nullptr". Being noreturn lets read_control_value end
// on this call without a return value.
[[noreturn]] void unsupported(const QWidget* control) {
  throw errors::TypeError(std::string("不支持的规则控件类型：") +
                          (control ? control->metaObject()->className() : "nullptr"));
}

// A value as text: a string as it is, a number or switch in its display form, null as "".
std::string value_text(const json::Value& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return json::to_display_text(value);
}

// The same, with false also giving "" (what a choice shows for "no value").
std::string choice_text(const json::Value& value) {
  // Only false is folded into the empty text. True goes on to value_text and keeps its display
  // form.
  if (value.is_boolean() && !value.get<bool>()) return {};
  return value_text(value);
}

// 0 to 1000 with at most two decimals, C-locale digits, no sign and no exponent. Qt would let a
// value above the top through as "intermediate" while typing; here it is refused outright.
class RuleNumberValidator : public QDoubleValidator {
 public:
  explicit RuleNumberValidator(QObject* parent) : QDoubleValidator(0.0, 1000.0, 2, parent) {
    setNotation(QDoubleValidator::StandardNotation);
    QLocale c = QLocale::c();
    // The locale is fixed, so the decimal point is "." on every system, and "1,000" is not taken
    // as one thousand.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    setLocale(c);
  }
  State validate(QString& input, int& pos) const override {
    const State state = QDoubleValidator::validate(input, pos);
    // Only the Intermediate verdict is looked at again. Empty input keeps it, so that the user can
    // clear the field.
    if (state != Intermediate || input.isEmpty()) return state;
    bool ok = false;
    const double value = locale().toDouble(input, &ok);
    // For "1500" the base class may answer Intermediate because it has no more digits than 1000;
    // it parses to 1500 > 1000 and becomes Invalid, so the keystroke is rejected. Text that does
    // not parse yet keeps the base verdict.
    return ok && value > top() ? Invalid : state;
  }
};

// Writes a switch; a radio button of an exclusive pair can be turned off too.
void write_switch(QAbstractButton* button, bool on) {
  if (button->isChecked() == on) return;
  // Qt ignores setChecked(false) on the checked button of an exclusive group or an auto-exclusive
  // set. Both kinds of exclusivity are therefore lifted for the change and restored afterwards,
  // which can leave a pair with neither button on. When turning on, they stay in force, so Qt
  // switches the partner off.
  QButtonGroup* group = button->group();
  const bool group_exclusive = group && group->exclusive();
  const bool auto_exclusive = button->autoExclusive();
  if (!on) {
    if (group_exclusive) group->setExclusive(false);
    button->setAutoExclusive(false);
  }
  button->setChecked(on);
  if (!on) {
    button->setAutoExclusive(auto_exclusive);
    if (group_exclusive) group->setExclusive(true);
  }
}

void write_combo(QComboBox* combo, const json::Value& value) {
  QString text = combo->property(RULE_VALUE_ADAPTER).toString() == QLatin1String(ADAPTER_FONT_SIZE)
                     ? QString::fromStdString(font_size_names::pt_to_chinese_size(value))
                     : QString::fromStdString(choice_text(value));
  // The map runs from shown to stored text, so writing searches it backwards by value. Keys are
  // visited in ascending order: if two shown texts share one stored text, the lower key is
  // displayed. Text without a match is shown as it is.
  const QVariantMap map = combo->property(RULE_VALUE_MAP).toMap();
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    if (it.value().toString() == text) {
      text = it.key();
      break;
    }
  }
  // The match is exact, so that near variants such as "（1）" and "(1)" stay separate items.
  const int found = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (found >= 0) {
    combo->setCurrentIndex(found);
  } else if (!text.isEmpty()) {
    // A value outside the list is added as a new item rather than dropped, so reading the control
    // gives it back. Writing the same text again finds that item and adds no duplicate.
    combo->addItem(text);
    combo->setCurrentIndex(combo->count() - 1);
  } else if (combo->count() > 0) {
    // Reached for an empty value when the list has no empty item: paper_size then shows "A4", its
    // first entry. Font and alignment lists begin with "", which findText has already matched.
    combo->setCurrentIndex(0);
  }
  if (text.isEmpty() && combo->isEditable()) combo->setEditText(QString());
}

}  // namespace

// The property holds a bare pointer. It neither owns the object nor is cleared when the object is
// destroyed, so the object must outlive every later lookup.
void set_object_attribute(QWidget* control, const char* name, QObject* value) {
  if (control) control->setProperty(name, QVariant::fromValue<QObject*>(value));
}

// A property that was never set, or that holds another type, gives nullptr, so callers can test
// for the attribute by its result.
QObject* object_attribute(const QWidget* control, const char* name) {
  return control ? control->property(name).value<QObject*>() : nullptr;
}

std::optional<std::string_view> lookup(std::span<const FieldText> table, std::string_view field) {
  for (const FieldText& entry : table)
    if (entry.field == field) return entry.text;
  return std::nullopt;
}

// There is no general "_pt" suffix here: "_size_pt" fields are left out because combo_items_for
// gives them a list of size names.
bool is_numeric_field(std::string_view field) {
  return field == "table_border_width_pt" || field == "body_line_spacing_multiple" ||
         ends_with_any(field, {"_cm", "_line_spacing_pt", "_line_width_pt", "_indent_chars", "_indent_value",
                               "_before_pt", "_after_pt", "_scale_percent", "_position_pt", "_spacing_pt"});
}

QString visible_rule_label(std::string_view field) {
  // An override returns before the schema is consulted, so the KeyError can only arise for a field
  // without one.
  if (const auto label = lookup(DISPLAY_LABEL_OVERRIDES, field)) return qs(*label);
  std::string meaning = rule_field_schema::schema_by_name(field).chinese_meaning;
  // The size is counted in UTF-8 bytes, as erase expects, so both characters go as a whole. A
  // meaning of "检查行距（pt）" would become "行距".
  if (meaning.starts_with("检查")) meaning.erase(0, std::string_view("检查").size());
  for (std::string_view unit : {"（pt）", "（字符）", "（cm）"}) meaning = text::replace_all(meaning, unit, "");
  return QString::fromStdString(meaning);
}

// Not every numeric field has a unit: body_line_spacing_multiple passes is_numeric_field but
// matches no test here and gets an empty string.
QString rule_unit_for(std::string_view field) {
  if (field.starts_with("page_count_")) return QStringLiteral("页");
  if (field.starts_with("page_line_count_")) return QStringLiteral("行");
  if (field.starts_with("page_line_scope_")) return QStringLiteral("页");
  if (field.ends_with("_cm")) return QStringLiteral("cm");
  if (field.ends_with("_first_indent_chars") || field == "first_indent_chars") return QStringLiteral("字符");
  if (ends_with_any(field, {"_line_spacing_pt", "_before_pt", "_after_pt"})) return QStringLiteral("磅");
  if (ends_with_any(field, {"_character_spacing_pt", "_character_position_pt"})) return QStringLiteral("磅");
  if (field.ends_with("_character_scale_percent")) return QStringLiteral("%");
  if (field.ends_with("_line_width_pt") || field == "table_border_width_pt") return QStringLiteral("磅");
  return {};
}

int control_width_for(std::string_view field) {
  if (field == "page_count_compare" || field == "page_line_count_compare") return PAGE_LAYOUT_COMPARE_WIDTH;
  // Must stay ahead of the LONG_CONTROL_FIELDS test. That list also names page_line_scope_start
  // and page_line_scope_end, which get 60 px here instead of 260.
  if (field.starts_with("page_line_scope_")) return PAGE_LAYOUT_SCOPE_WIDTH;
  if (field.starts_with("page_count_") || field.starts_with("page_line_count_")) return PAGE_LAYOUT_VALUE_WIDTH;
  if (listed(LONG_CONTROL_FIELDS, field)) return LONG_CONTROL_WIDTH;
  if (field == "body_serial_mode") return WIDE_CHOICE_WIDTH;
  if (field.ends_with("_unit")) return UNIT_CONTROL_WIDTH;
  if (is_numeric_field(field)) return NUMERIC_CONTROL_WIDTH;
  return STANDARD_CONTROL_WIDTH;
}

std::optional<QStringList> combo_items_for(std::string_view field) {
  const auto entry = std::find_if(std::begin(COMBO_ITEMS), std::end(COMBO_ITEMS),
                                  [&](const FieldItems& e) { return e.field == field; });
  const bool in_table = entry != std::end(COMBO_ITEMS);
  // A line-spacing mode without a row of its own, such as a name beginning with "level1", still
  // gets the shared three modes. The entry is dereferenced only when it was found.
  if (field.ends_with("_line_spacing_mode")) return to_list(in_table ? entry->items : Items(items::LINE_SPACING_MODE));
  // The table goes before the suffix rules. table_alignment gets its three object alignments here,
  // where "_alignment" alone would give the six of ALIGNMENT_ITEMS, including the empty one.
  if (in_table) return to_list(entry->items);
  if (field.ends_with("_font")) return to_list(FONT_ITEMS);
  if (field.ends_with("_size_pt")) return to_list(SIZE_ITEMS);
  if (field.ends_with("_alignment")) return to_list(ALIGNMENT_ITEMS);
  if (field.ends_with("_outline_level")) return to_list(OUTLINE_LEVEL_ITEMS);
  if (field.ends_with("_pattern")) return to_list(NUMBER_PATTERN_ITEMS);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

EditableRuleComboBox::EditableRuleComboBox(QWidget* parent) : QComboBox(parent) {
  arrow_ = new QLabel(this);
  arrow_->setObjectName(QStringLiteral("comboArrowIndicator"));
  arrow_->setPixmap(icons::icon(QStringLiteral("chevron-down"), QStringLiteral("#52657F")).pixmap(12, 12));
  arrow_->setFixedSize(12, 12);
  arrow_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  place_arrow();
}

void EditableRuleComboBox::resizeEvent(QResizeEvent* event) {
  QComboBox::resizeEvent(event);
  place_arrow();
}

void EditableRuleComboBox::place_arrow() {
  // 18 px is the arrow's 12 px width plus a 6 px margin on the right. At a height of 30 the
  // arrow's top is at (30 - 12) / 2 = 9.
  arrow_->move(width() - 18, (height() - arrow_->height()) / 2);
  // The line edit that setEditable creates is a newer child and would be stacked above the arrow,
  // so each placement lifts the arrow again.
  arrow_->raise();
}

void EditableRuleComboBox::wheelEvent(QWheelEvent* event) {
  if (view() && view()->isVisible()) {
    QComboBox::wheelEvent(event);
    return;
  }
  event->ignore();  // the scroll area underneath takes it
}

QWidget* create_rule_control(std::string_view field, QWidget* parent) {
  // Looked up first, so an unknown field throws before any widget has been created.
  const rule_field_schema::RuleFieldSpec& spec = rule_field_schema::schema_by_name(field);
  const QString name = qs(field);
  // The type of the default value decides before the name does: a boolean field becomes a switch
  // even if its name would match a choice suffix.
  if (spec.default_value.is_boolean()) {
    QAbstractButton* button = listed(RADIO_FIELDS, field) ? static_cast<QAbstractButton*>(new QRadioButton(parent))
                                                          : static_cast<QAbstractButton*>(new QCheckBox(parent));
    button->setText(QString::fromStdString(spec.chinese_meaning));
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    button->setProperty(RULE_FIELD_NAME, name);
    return button;
  }
  if (const std::optional<QStringList> choices = combo_items_for(field)) {
    auto* combo = new EditableRuleComboBox(parent);
    combo->addItems(*choices);
    // Only numbering patterns accept typed text; the other choices are limited to their items.
    combo->setEditable(field.ends_with("_pattern"));
    combo->setFixedWidth(control_width_for(field));
    combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    combo->setMaxVisibleItems(10);
    combo->setProperty(RULE_FIELD_NAME, name);
    // Uses the same suffix as the SIZE_ITEMS rule in combo_items_for. The two must agree, because
    // read_control_value and write_combo pick the size conversion by this property alone.
    combo->setProperty(RULE_VALUE_ADAPTER,
                       QLatin1String(field.ends_with("_size_pt") ? ADAPTER_FONT_SIZE : ADAPTER_TEXT));
    return combo;
  }
  auto* edit = new QLineEdit(parent);
  edit->setFixedWidth(control_width_for(field));
  edit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  edit->setProperty(RULE_FIELD_NAME, name);
  if (const auto placeholder = lookup(PLACEHOLDER_TEXT, field)) edit->setPlaceholderText(qs(*placeholder));
  // The validator is a child of the edit and is deleted with it.
  if (is_numeric_field(field)) edit->setValidator(new RuleNumberValidator(edit));
  return edit;
}

json::Value read_control_value(const QWidget* control) {
  if (auto* check = qobject_cast<const QCheckBox*>(control)) return check->isChecked();
  if (auto* radio = qobject_cast<const QRadioButton*>(control)) return radio->isChecked();
  if (auto* combo = qobject_cast<const QComboBox*>(control)) {
    const std::string stripped = text::strip(combo->currentText().toStdString());
    // The size adapter returns before the value map is considered, so a map on such a combo has no
    // effect on reading.
    if (combo->property(RULE_VALUE_ADAPTER).toString() == QLatin1String(ADAPTER_FONT_SIZE))
      return font_size_names::chinese_size_to_pt(json::Value(stripped));
    const QVariantMap map = combo->property(RULE_VALUE_MAP).toMap();
    const QString shown = QString::fromStdString(stripped);
    // Shown text without a map entry is returned unchanged, which lets typed or appended values
    // through. The lookup uses the stripped text, so map keys must have no surrounding spaces.
    if (!map.isEmpty()) return map.value(shown, shown).toString().toStdString();
    return stripped;
  }
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return text::strip(edit->text().toStdString());
  unsupported(control);
}

void write_control_value(QWidget* control, const json::Value& value) {
  {
    // The inner block ends the blocking before the proxy is handled, and the destructor also
    // restores the earlier state when unsupported throws.
    const QSignalBlocker blocker(control);
    if (auto* check = qobject_cast<QCheckBox*>(control)) {
      // Only a real boolean true switches on. Null, numbers and strings, even "true", show as off.
      write_switch(check, value.is_boolean() && value.get<bool>());
    } else if (auto* radio = qobject_cast<QRadioButton*>(control)) {
      write_switch(radio, value.is_boolean() && value.get<bool>());
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
      write_combo(combo, value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      edit->setText(QString::fromStdString(value_text(value)));
    } else {
      unsupported(control);
    }
  }
  // Controls without a proxy stop here, so their enabled state is left as it was.
  if (auto* proxy = qobject_cast<QCheckBox*>(object_attribute(control, RULE_ENABLE_PROXY))) {
    // Null, false, "" and text of spaces alone count as absent; the text "0" counts as present.
    const bool present = !text::strip(choice_text(value)).empty();
    {
      // The proxy has its own signals, which the blocker above does not cover. Without this one,
      // loading a value would run the proxy's callback as if the user had clicked it.
      const QSignalBlocker proxy_blocker(proxy);
      proxy->setChecked(present);
    }
    control->setEnabled(present);
    if (auto* unit = qobject_cast<QWidget*>(object_attribute(control, RULE_UNIT_CONTROL))) unit->setEnabled(present);
  }
}

void connect_control(QWidget* control, std::function<void()> callback) {
  // Other buttons, such as a push button, are QAbstractButtons too; the extra test sends them to
  // unsupported, in line with what read_control_value accepts. The control is also the context of
  // each connection, so the connection ends with it. Connecting the same control twice runs the
  // callback twice per change.
  if (auto* button = qobject_cast<QAbstractButton*>(control);
      button && (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control))) {
    QObject::connect(button, &QAbstractButton::toggled, button, [callback](bool) { callback(); });
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // Fires for a newly selected item and for each edit of the text in an editable combo.
    QObject::connect(combo, &QComboBox::currentTextChanged, combo, [callback](const QString&) { callback(); });
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    // textChanged also fires on setText, so code that loads a value should use
    // write_control_value, which blocks it.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [callback](const QString&) { callback(); });
  } else {
    unsupported(control);
  }
}

QLabel* create_check_mode_badge(const QString& state, QWidget* parent) {
  auto* badge = new QLabel(parent);
  // The style sheets select by this object name; a different name would leave the badge unstyled.
  badge->setObjectName(QStringLiteral("ruleCheckModeBadge"));
  badge->setTextFormat(Qt::PlainText);
  badge->setText(state);
  badge->setFixedHeight(20);
  badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  badge->setAlignment(Qt::AlignCenter);
  const std::string wanted = state.toStdString();
  const auto style = std::find_if(std::begin(CHECK_MODE_BADGE_STYLES), std::end(CHECK_MODE_BADGE_STYLES),
                                  [&](const BadgeStyle& s) { return s.state == wanted; });
  // An unknown state keeps its own text but takes the style at index 1, that of "未启用". The order
  // of CHECK_MODE_BADGE_STYLES therefore matters.
  badge->setStyleSheet(qs((style != std::end(CHECK_MODE_BADGE_STYLES) ? *style : CHECK_MODE_BADGE_STYLES[1]).style_sheet));
  return badge;
}

QWidget* create_check_mode_legend(QWidget* parent) {
  auto* legend = new QWidget(parent);
  legend->setObjectName(QStringLiteral("ruleCheckModeLegend"));
  legend->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(legend);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  // The badges are created without a parent; addWidget makes them children of the legend, which
  // then owns them.
  layout->addWidget(create_check_mode_badge(QString::fromUtf8(CHECK_MODE_ENABLED)), 0, Qt::AlignVCenter);
  layout->addWidget(create_check_mode_badge(QString::fromUtf8(CHECK_MODE_DISABLED)), 0, Qt::AlignVCenter);
  return legend;
}

}  // namespace tessaly::rule_form
