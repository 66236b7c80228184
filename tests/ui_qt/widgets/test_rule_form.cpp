/*
 * Checks the building blocks of the rule form: the tables that give a field its label, unit, width
 * and choices, the factory that turns a field name into a control, and the functions that write,
 * read and observe a control's value. The fixture creates controls under a host widget, and the
 * tests act on them through those functions or through simulated input. Properties and attributes
 * attached to a control tie the parts together, such as its value adapter, a value map or a
 * partner control. Field names have to exist in the rule field schema.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantMap>
#include <QWheelEvent>

#include <memory>
#include <set>

#include "engine/base/errors.h"
#include "engine/base/json.h"
#include "support/ui/ui_test_support.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/services/rule_field_schema.h"
#include "ui_qt/widgets/rule_form.h"

namespace rf = tessaly::rule_form;
using tessaly::json::Value;

namespace {

QString qs(const char* s) { return QString::fromUtf8(s); }

class RuleFormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tessaly::icons::set_resource_directory(tessaly::testing::source_resource_directory());
    qApp->setStyleSheet(tessaly::theme::application_stylesheet());
  }
  // Each test gets a fresh host, which deletes the controls created under it. A control that a
  // test deletes itself leaves the host at that moment.
  QWidget host;
  template <typename T>
  T* make(const char* field) {
    // A control of another kind is reported with its class name and comes back as null. The
    // failure is not fatal, because a fatal assertion is not possible in a function that returns a
    // value.
    QWidget* control = rf::create_rule_control(field, &host);
    auto* typed = qobject_cast<T*>(control);
    EXPECT_NE(typed, nullptr) << field << " is a " << control->metaObject()->className();
    return typed;
  }
};

}  // namespace

TEST_F(RuleFormTest, TablesNameFieldsOfTheRuleModel) {
  std::set<std::string_view> seen;
  for (const rf::FieldItems& entry : rf::COMBO_ITEMS) {
    // insert() reports false for a repeated name, so two choice lists for one field are caught
    // here.
    EXPECT_TRUE(seen.insert(entry.field).second) << entry.field;
    EXPECT_NO_THROW(tessaly::rule_field_schema::schema_by_name(entry.field)) << entry.field;
  }
  // The exact sizes reveal an entry lost or added by accident; a deliberate change to a table
  // needs its number changed here too.
  EXPECT_EQ(std::size(rf::COMBO_ITEMS), 32u + 16u + 6u);
  EXPECT_EQ(std::size(rf::DISPLAY_LABEL_OVERRIDES), 71u);
  EXPECT_EQ(std::size(rf::FIXED_STANDARD_LABELS), 34u);
  for (auto table : {std::span<const rf::FieldText>(rf::DISPLAY_LABEL_OVERRIDES),
                     std::span<const rf::FieldText>(rf::FIXED_STANDARD_LABELS),
                     std::span<const rf::FieldText>(rf::PLACEHOLDER_TEXT)})
    for (const rf::FieldText& entry : table)
      EXPECT_NO_THROW(tessaly::rule_field_schema::schema_by_name(entry.field)) << entry.field;
  for (std::string_view field : rf::LONG_CONTROL_FIELDS) EXPECT_NO_THROW(tessaly::rule_field_schema::schema_by_name(field));
}

TEST_F(RuleFormTest, UnitWidthAndItemsFollowTheFieldName) {
  struct Case {
    const char* field;
    const char* unit;
    int width;
    int item_count;  // -1: no choice
    const char* first_item;
  };
  // An empty first item means that the list begins with a blank entry. The name's ending does not
  // settle the choices: three fields ending in _unit share the width 56, yet their lists begin
  // with 字符, cm and 磅.
  const Case cases[] = {
      {"page_count_compare", "页", 96, 4, "不超过"},
      {"page_count_value", "页", 68, -1, ""},
      {"page_line_count_value", "行", 68, -1, ""},
      {"page_line_scope_start", "页", 60, -1, ""},
      {"margin_top_cm", "cm", 56, -1, ""},
      {"body_first_indent_chars", "字符", 56, -1, ""},
      {"body_line_spacing_pt", "磅", 56, -1, ""},
      {"body_paragraph_before_pt", "磅", 56, -1, ""},
      {"body_character_scale_percent", "%", 56, -1, ""},
      {"table_border_width_pt", "磅", 56, -1, ""},
      {"sensitive_words", "", 260, -1, ""},
      {"body_serial_mode", "", 140, 2, "允许以下编号"},
      {"body_first_indent_unit", "", 56, 2, "字符"},
      {"table_first_indent_unit", "", 56, 2, "cm"},
      {"level3_paragraph_after_unit", "", 56, 2, "磅"},
      {"level2_line_spacing_mode", "", 112, 3, "固定（磅）"},
      {"body_font", "", 112, 6, ""},
      {"body_size_pt", "", 112, 17, ""},
      {"level1_alignment", "", 112, 6, ""},
      {"table_alignment", "", 112, 3, "左对齐"},
      {"level1_outline_level", "", 112, 7, "1"},
      {"level1_number_pattern", "", 112, 13, ""},
      {"level4_bold", "", 112, 3, "禁止加粗"},
      {"paper_size", "", 112, 3, "A4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(rf::rule_unit_for(c.field), qs(c.unit));
    EXPECT_EQ(rf::control_width_for(c.field), c.width);
    const auto items = rf::combo_items_for(c.field);
    EXPECT_EQ(items ? int(items->size()) : -1, c.item_count);
    if (items) {
      EXPECT_EQ(items->front(), qs(c.first_item));
    }
  }
  // The page count is not numeric in this sense, although it has a unit: its box accepts free
  // text, as the input test shows.
  EXPECT_TRUE(rf::is_numeric_field("body_line_spacing_multiple"));
  EXPECT_FALSE(rf::is_numeric_field("page_count_value"));
}

TEST_F(RuleFormTest, TheFontSizePopupShowsAtMostTenItems) {
  QWidget popup_host;
  popup_host.setStyleSheet(tessaly::theme::application_stylesheet());
  auto* combo = qobject_cast<QComboBox*>(rf::create_rule_control("body_size_pt", &popup_host));
  ASSERT_NE(combo, nullptr);
  ASSERT_GT(combo->count(), 10);
  popup_host.resize(300, 200);
  popup_host.show();
  QApplication::processEvents();
  // Some Qt styles ignore the limit on visible items for a combo box that is not editable, so the
  // height of the open popup is measured and not just the property. The host has to be on screen
  // first.
  combo->showPopup();
  QApplication::processEvents();
  QAbstractItemView* view = combo->view();
  ASSERT_TRUE(view->isVisible());
  // The limit is worked out from the real row height and so holds for whatever font is in use.
  // With rows of 20 px the viewport may be 202 px high at most, while the 17 sizes would need 340.
  const int row = view->sizeHintForRow(0);
  ASSERT_GT(row, 0);
  // Ten rows and the view's frame, not all the sizes at once.
  EXPECT_LE(view->viewport()->height(), 10 * row + 2);
  EXPECT_TRUE(view->verticalScrollBar()->isVisible() || view->verticalScrollBar()->maximum() > 0);
  combo->hidePopup();
}

TEST_F(RuleFormTest, LabelsUseOverridesElseTheStrippedMeaning) {
  using tessaly::rule_field_schema::schema_by_name;
  EXPECT_EQ(rf::visible_rule_label("no_header_enabled"), qs("页眉"));
  EXPECT_EQ(rf::visible_rule_label("table_paragraph_before_pt"), qs("段前间距"));
  // Without an override: no leading "检查", no unit in brackets.
  for (const char* field : {"paper_enabled", "margin_top_cm", "body_first_indent_chars", "body_line_spacing_pt",
                            "hidden_content_enabled"}) {
    SCOPED_TRACE(field);
    const QString label = rf::visible_rule_label(field);
    const QString meaning = QString::fromStdString(schema_by_name(field).chinese_meaning);
    EXPECT_FALSE(label.startsWith(qs("检查")));
    for (const char* unit : {"（pt）", "（字符）", "（cm）"}) EXPECT_FALSE(label.contains(qs(unit)));
    // Only the first two characters of the label are looked for in the meaning, which ties the
    // label to the schema without repeating the stripping rule here.
    EXPECT_TRUE(meaning.contains(label.left(2))) << label.toStdString();
  }
  EXPECT_EQ(rf::visible_rule_label("paper_enabled"), qs("纸张大小"));
  // An unknown field raises an error in both functions; there is no empty label or null control to
  // test for.
  EXPECT_THROW(rf::visible_rule_label("no_such_field"), tessaly::errors::KeyError);
  EXPECT_THROW(rf::create_rule_control("no_such_field", &host), tessaly::errors::KeyError);
}

TEST_F(RuleFormTest, ControlsByKind) {
  auto* radio = make<QRadioButton>("picture_review_enabled");
  auto* check = make<QCheckBox>("paper_enabled");
  auto* size = make<rf::EditableRuleComboBox>("body_size_pt");
  auto* pattern = make<rf::EditableRuleComboBox>("level1_number_pattern");
  auto* numeric = make<QLineEdit>("margin_top_cm");
  auto* serial = make<QLineEdit>("body_serial_allowed");
  ASSERT_TRUE(radio && check && size && pattern && numeric && serial);
  // The check box takes the schema's meaning as it stands, not what visible_rule_label() makes of
  // it.
  EXPECT_EQ(check->text(), QString::fromStdString(tessaly::rule_field_schema::schema_by_name("paper_enabled").chinese_meaning));
  EXPECT_EQ(check->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  EXPECT_FALSE(size->isEditable());
  EXPECT_TRUE(pattern->isEditable());
  EXPECT_EQ(size->width(), 112);
  EXPECT_EQ(size->maxVisibleItems(), 10);
  EXPECT_EQ(size->property(rf::RULE_FIELD_NAME).toString(), qs("body_size_pt"));
  EXPECT_EQ(size->property(rf::RULE_VALUE_ADAPTER).toString(), qs("font_size"));
  EXPECT_EQ(pattern->property(rf::RULE_VALUE_ADAPTER).toString(), qs("text"));
  EXPECT_EQ(numeric->width(), 56);
  // A margin gets a validator, while the list of allowed serials has to accept characters no
  // number contains, such as ① and the separator 、.
  EXPECT_NE(numeric->validator(), nullptr);
  EXPECT_EQ(serial->validator(), nullptr);
  EXPECT_EQ(serial->placeholderText(), qs("例如：（1）、(1)、1）、a.、①；用顿号分隔"));
  EXPECT_EQ(size->arrow_indicator()->objectName(), qs("comboArrowIndicator"));
  EXPECT_TRUE(size->arrow_indicator()->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Qt holds back resize events for hidden widgets, so the host is shown before the arrow's place
  // is read. A width of 112 puts the arrow at x = 94. A height of 30 would put it at y = 9, but
  // the actual height is used in case the widget is limited to another one.
  host.show();
  size->resize(112, 30);
  QApplication::processEvents();
  EXPECT_EQ(size->arrow_indicator()->x(), 112 - 18);
  EXPECT_EQ(size->arrow_indicator()->y(), (size->height() - 12) / 2);
}

TEST_F(RuleFormTest, NumericInputIsValidated) {
  auto* numeric = make<QLineEdit>("body_line_spacing_pt");
  auto* count = make<QLineEdit>("page_count_value");
  ASSERT_TRUE(numeric && count);
  struct Case {
    const char* typed;
    const char* kept;
  };
  // Keys arrive one at a time, and a character that would make the text invalid is dropped while
  // typing goes on. So 1001 stops at 100 because it would pass 1000, -3 loses its sign, 1.234 its
  // third decimal, and 1e2 turns into 12.
  const Case cases[] = {
      {"28", "28"}, {"12.5", "12.5"}, {"1000", "1000"}, {"0.25", "0.25"}, {"-3", "3"},
      {"1.234", "1.23"}, {"1001", "100"}, {"1,5", "15"}, {"1e2", "12"}, {"abc", ""},
  };
  for (const Case& c : cases) {
    numeric->clear();
    QTest::keyClicks(numeric, qs(c.typed));
    EXPECT_EQ(numeric->text(), qs(c.kept)) << c.typed;
  }
  QTest::keyClicks(count, qs("-about 30.125"));
  EXPECT_EQ(count->text(), qs("-about 30.125"));
}

TEST_F(RuleFormTest, ValuesRoundTripThroughControls) {
  struct Case {
    const char* field;
    Value written;
    const char* shown;
    Value read;
    int count;  // items afterwards, -1: not a combo
  };
  // A value outside the list is added as an item rather than lost: 11 becomes 自定义（11磅） and the
  // sizes grow from 17 to 18. Spellings of a known size, such as 10.50 or 10.5 PT, meet at 五号 and
  // read back as 10.5. Paper sizes match by exact case, so a4 is added beside A4. Empty and null
  // give A4, the first item there.
  const Case cases[] = {
      {"body_size_pt", "10.50", "五号", "10.5", 17},
      {"body_size_pt", "10.5pt", "五号", "10.5", 17},
      {"body_size_pt", "10.5 PT", "五号", "10.5", 17},
      {"body_size_pt", "11", "自定义（11磅）", "11", 18},
      {"body_size_pt", "小四", "自定义（小四磅）", "小四", 18},
      {"body_size_pt", "", "", "", 17},
      {"page_orientation_mode", "纵向", "纵向", "纵向", 3},
      {"paper_size", "Legal", "Legal", "Legal", 4},
      {"paper_size", "", "A4", "A4", 3},
      {"paper_size", nullptr, "A4", "A4", 3},
      {"paper_size", "a4", "a4", "a4", 4},
      {"level1_number_pattern", "", "", "", 13},
      {"level1_number_pattern", "第1章", "第1章", "第1章", 14},
      {"margin_top_cm", "2.54", "2.54", "2.54", -1},
      {"margin_top_cm", nullptr, "", "", -1},
      {"current_project_name", "  某某工程  ", "  某某工程  ", "某某工程", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.written.dump());
    // Each case builds its own control, because an item added by one case would stay in the list
    // and upset the count of the next.
    QWidget* control = rf::create_rule_control(c.field, &host);
    rf::write_control_value(control, c.written);
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
      EXPECT_EQ(combo->currentText(), qs(c.shown));
      EXPECT_EQ(combo->count(), c.count);
    } else {
      EXPECT_EQ(qobject_cast<QLineEdit*>(control)->text(), qs(c.shown));
    }
    // A line edit is trimmed on reading only: the project name is shown with its outer blanks and
    // read without them.
    EXPECT_EQ(rf::read_control_value(control), c.read);
    delete control;
  }

  // An editable combo emptied clears its edit field too.
  auto* pattern = make<QComboBox>("level1_number_pattern");
  rf::write_control_value(pattern, "1.1");
  // setEditText() changes the field without selecting an item, so a write that only moved the
  // index could leave the typed text standing.
  pattern->setEditText(qs("手写样式"));
  rf::write_control_value(pattern, "");
  EXPECT_EQ(pattern->currentText(), QString());

  auto* check = make<QCheckBox>("paper_enabled");
  // Equality with the boolean true decides the state. The text "true" and null leave the box
  // unchecked, and what is read back is a boolean in each case.
  for (const Value& v : {Value(true), Value(false), Value("true"), Value(1), Value(nullptr)}) {
    rf::write_control_value(check, v);
    EXPECT_EQ(check->isChecked(), v == Value(true)) << v.dump();
    EXPECT_EQ(rf::read_control_value(check), Value(v == Value(true)));
  }
}

TEST_F(RuleFormTest, AValueMapTranslatesShownAndStoredTexts) {
  auto* mode = make<QComboBox>("body_line_spacing_mode");
  ASSERT_NE(mode, nullptr);
  mode->clear();
  mode->addItems({qs("磅"), qs("最小"), qs("倍")});
  // The map runs from shown to stored text. Reading looks up the shown text as the key, while
  // writing has to search the values, so two entries with the same stored text could not be told
  // apart. Storing 最小（磅） shows 最小 and reads back in full.
  mode->setProperty(rf::RULE_VALUE_MAP, QVariantMap{{qs("磅"), qs("固定（磅）")}, {qs("最小"), qs("最小（磅）")}, {qs("倍"), qs("倍")}});
  struct Case {
    const char* stored;
    const char* shown;
  };
  for (const Case& c : {Case{"最小（磅）", "最小"}, Case{"固定（磅）", "磅"}, Case{"倍", "倍"}}) {
    rf::write_control_value(mode, qs(c.stored).toStdString());
    EXPECT_EQ(mode->currentText(), qs(c.shown));
    EXPECT_EQ(rf::read_control_value(mode), Value(c.stored));
  }
  // A text outside the map passes unchanged.
  rf::write_control_value(mode, "多倍");
  EXPECT_EQ(mode->currentText(), qs("多倍"));
  EXPECT_EQ(rf::read_control_value(mode), Value("多倍"));
}

TEST_F(RuleFormTest, WritingNeverNotifiesButTheUserDoes) {
  auto* check = make<QCheckBox>("paper_enabled");
  auto* combo = make<QComboBox>("paper_size");
  auto* edit = make<QLineEdit>("current_project_name");
  auto* radio = make<QRadioButton>("picture_residual_enabled");
  // One counter serves the four controls, so the difference between two checks is the number of
  // notifications the action between them raised.
  int calls = 0;
  for (QWidget* control : std::initializer_list<QWidget*>{check, combo, edit, radio})
    rf::connect_control(control, [&] { ++calls; });

  rf::write_control_value(check, true);
  rf::write_control_value(combo, "A3");
  rf::write_control_value(combo, "B5");
  rf::write_control_value(edit, "某工程");
  rf::write_control_value(radio, true);
  EXPECT_EQ(calls, 0);
  // A control whose notifications were already blocked stays blocked.
  combo->blockSignals(true);
  // The write has to put back the blocked state it found; unblocking in any case would wake a
  // control that its caller had silenced.
  rf::write_control_value(combo, "A4");
  EXPECT_TRUE(combo->signalsBlocked());
  combo->blockSignals(false);

  host.show();
  // The click lands near the left edge, on the indicator, because a check box reacts only on its
  // indicator and text. The box was written to true before, so the click does change it.
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
  EXPECT_EQ(calls, 1);
  // Changing the index through Qt's own setter notifies as well; only the write function is
  // silent. The last write left A4 at index 0, so index 1 is a real change.
  combo->setCurrentIndex(1);
  EXPECT_EQ(calls, 2);
  QTest::keyClicks(edit, qs("ab"));
  EXPECT_EQ(calls, 4);  // every keystroke

  QLabel other(&host);
  // Lambdas have distinct types, so they are wrapped to share one list. Each of the three
  // functions has to refuse a label with an error that names its class.
  for (auto act : {std::function<void()>([&] { rf::read_control_value(&other); }),
                   std::function<void()>([&] { rf::write_control_value(&other, "x"); }),
                   std::function<void()>([&] { rf::connect_control(&other, [] {}); })}) {
    try {
      act();
      ADD_FAILURE() << "no type error";
    } catch (const tessaly::errors::TypeError& error) {
      EXPECT_NE(std::string(error.what()).find("QLabel"), std::string::npos);
    }
  }
  // A failed write leaves the notifications as they were.
  EXPECT_FALSE(other.signalsBlocked());
}

TEST_F(RuleFormTest, RadioPairsCanBeWrittenOff) {
  auto* residual = make<QRadioButton>("picture_residual_enabled");
  auto* review = make<QRadioButton>("picture_review_enabled");
  QButtonGroup group;
  group.setExclusive(true);
  group.addButton(residual);
  group.addButton(review);
  rf::write_control_value(residual, true);
  EXPECT_TRUE(residual->isChecked());
  // An exclusive group does not let its checked button be unchecked directly, so the write has to
  // lift exclusivity for a moment and restore it. The checks after it confirm both.
  rf::write_control_value(residual, false);
  EXPECT_FALSE(residual->isChecked());
  EXPECT_FALSE(review->isChecked());
  EXPECT_TRUE(group.exclusive());
  rf::write_control_value(review, true);
  rf::write_control_value(residual, true);
  EXPECT_FALSE(review->isChecked());  // still exclusive
}

TEST_F(RuleFormTest, SpacingPairProxyFollowsTheValue) {
  auto* value = make<QLineEdit>("table_paragraph_before_pt");
  auto* unit = make<QComboBox>("table_paragraph_before_unit");
  QCheckBox proxy(&host);
  int proxy_toggles = 0;
  QObject::connect(&proxy, &QCheckBox::toggled, [&] { ++proxy_toggles; });
  // With the proxy and the unit box attached to the value field, one write to that field brings
  // three controls into line: the proxy is checked and the field and unit are enabled when a value
  // is present.
  rf::set_object_attribute(value, rf::RULE_ENABLE_PROXY, &proxy);
  rf::set_object_attribute(value, rf::RULE_UNIT_CONTROL, unit);
  EXPECT_EQ(rf::object_attribute(value, rf::RULE_ENABLE_PROXY), &proxy);
  struct Case {
    Value written;
    bool present;
  };
  // The number 6 counts as present just like the text, and blanks alone count as absent like null.
  // The list switches between both states, so one that got stuck would show.
  for (const Case& c : {Case{"6", true}, Case{"", false}, Case{"  ", false}, Case{6, true}, Case{nullptr, false}}) {
    SCOPED_TRACE(c.written.dump());
    rf::write_control_value(value, c.written);
    EXPECT_EQ(proxy.isChecked(), c.present);
    EXPECT_EQ(value->isEnabled(), c.present);
    EXPECT_EQ(unit->isEnabled(), c.present);
  }
  // The proxy was changed silently, so code listening to it does not take a loaded value for a
  // click by the user.
  EXPECT_EQ(proxy_toggles, 0);
}

// A wheel turned over a closed combo is left to the scroll area underneath (Qt hands an ignored
// wheel event on to the parent); a plain combo box would change its value instead.
TEST_F(RuleFormTest, TheWheelOverAClosedComboIsLeftToTheForm) {
  QScrollArea area;
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  auto* combo = qobject_cast<QComboBox*>(rf::create_rule_control("paper_size", body));
  auto* plain = new QComboBox(body);
  plain->addItems({qs("A4"), qs("A3"), qs("Letter")});
  layout->addWidget(combo);
  layout->addWidget(plain);
  layout->addSpacing(1200);
  area.setWidget(body);
  area.resize(300, 400);
  area.show();
  QApplication::processEvents();
  rf::write_control_value(combo, "A3");
  // Both boxes now show A3. In the plain box that is the middle entry, so one notch down has
  // Letter to move to.
  plain->setCurrentIndex(1);
  for (QComboBox* box : {combo, plain}) {
    const QPoint at = box->rect().center();
    // A delta of -120 is one notch towards the user. The event goes straight to the box, and its
    // accepted flag tells afterwards whether the box kept it.
    QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
    EXPECT_EQ(wheel.isAccepted(), box == plain);
  }
  EXPECT_EQ(combo->currentText(), qs("A3"));
  EXPECT_EQ(plain->currentText(), qs("Letter"));
}

TEST_F(RuleFormTest, CheckModeBadges) {
  QLabel* on = rf::create_check_mode_badge(qs("已启用"), &host);
  QLabel* off = rf::create_check_mode_badge(qs("未启用"), &host);
  EXPECT_EQ(on->objectName(), qs("ruleCheckModeBadge"));
  EXPECT_EQ(on->height(), 20);
  EXPECT_TRUE(on->styleSheet().contains(qs("#148451")));
  EXPECT_TRUE(off->styleSheet().contains(qs("#EEF2F6")));
  QWidget* legend = rf::create_check_mode_legend(&host);
  EXPECT_EQ(legend->objectName(), qs("ruleCheckModeLegend"));
  const auto badges = legend->findChildren<QLabel*>();
  ASSERT_EQ(badges.size(), 2);
  EXPECT_EQ(badges[0]->text(), qs("已启用"));
  EXPECT_EQ(badges[1]->text(), qs("未启用"));

  // The controls of one field of each kind, as the form shows them.
  QWidget sheet;
  sheet.setObjectName(QStringLiteral("contentHost"));
  auto* column = new QVBoxLayout(&sheet);
  column->addWidget(rf::create_check_mode_legend());
  for (const char* field : {"paper_enabled", "picture_review_enabled", "body_size_pt", "level1_number_pattern",
                            "margin_top_cm", "forbidden_symbols"}) {
    // The control is created without a parent; adding it to the layout hands it to the sheet,
    // which deletes it.
    QWidget* control = rf::create_rule_control(field);
    // For the font size this selects the custom entry 自定义（11磅）, so the picture also contains a
    // value from outside the fixed list.
    if (auto* combo = qobject_cast<QComboBox*>(control)) rf::write_control_value(combo, "11");
    column->addWidget(control);
  }
  sheet.resize(320, 300);
  sheet.show();
  tessaly::testing::save_screenshot(&sheet, QStringLiteral("rule_controls"));
}
