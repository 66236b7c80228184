/*
 * Drives the dialogs of tessaly::dialogs through the public interface and the object names of
 * their child widgets. Most tests build a shown SampleWindow, open a dialog over it, feed key,
 * mouse or wheel events either through QTest or straight to a widget, and then read geometry,
 * focus, result codes and the dialog's own answer. Expected texts and sizes stand in case tables
 * that a loop walks, with a fresh dialog for each case. The order inside a test matters: spies and
 * filters go in before the action they observe, and a dialog must leave the screen before another
 * can open over the same parent. The last tests cover the holder that owns a dialog and write a
 * screenshot of each dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/rules/rule_library.h"
#include "support/ui/ui_test_support.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/dialogs/base.h"
#include "ui_qt/dialogs/unified_dialogs.h"

using namespace tessaly::dialogs;
using tessaly::rule_library::RuleSummary;
using tessaly::rule_library::RuleSummaryFields;

namespace {

// Turns the narrow UTF-8 strings of the case tables into QString at run time. QStringLiteral can't
// do this, since it needs a literal and not a pointer.
QString text_of(const char* utf8) { return QString::fromUtf8(utf8); }

// A sample window to put dialogs over: a button that counts clicks and a line edit.
struct SampleWindow {
  QMainWindow window;
  // These three start without a parent. The layout hands the button and the edit to central, and
  // setCentralWidget hands central to the window, so the window deletes them all and nothing here
  // may delete them.
  QWidget* central = new QWidget;
  QPushButton* button = new QPushButton(QStringLiteral("开始检查"));
  QLineEdit* edit = new QLineEdit;
  int clicks = 0;

  SampleWindow() {
    window.setStyleSheet(tessaly::theme::application_stylesheet());
    auto* layout = new QVBoxLayout(central);
    auto* title = new QLabel(QStringLiteral("格式规范检查"));
    title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 500;"));
    layout->addWidget(title);
    layout->addWidget(edit);
    layout->addWidget(button);
    layout->addStretch(1);
    window.setCentralWidget(central);
    // The lambda holds this, so a SampleWindow must stay where it was built. The button dies with
    // the window member, which ends the connection.
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    window.setGeometry(100, 80, 1000, 680);
    window.show();
    // Waiting for exposure makes the geometry and focus that the tests read next those of a mapped
    // window. EXPECT is used because a fatal gtest assertion can't return from a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
};

// Counts the input events that reach the widgets it watches.
struct InputRecorder : QObject {
  int count = 0;
  // Returning false lets the event go on to its widget, so recording changes nothing. Qt runs
  // filters on the application object before filters on a widget; an event swallowed there is
  // therefore not counted here.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        ++count;
        break;
      default:
        break;
    }
    return false;
  }
};

// Searches all descendants and finds a hidden backdrop as well, so a non-null result says nothing
// about visibility. Null means that no dialog has a backdrop in this window.
QFrame* backdrop_of(QWidget* window) { return window->findChild<QFrame*>(QStringLiteral("unifiedDialogBackdrop")); }

// Compares the whole text and returns the first match, or null if there is none. The tests click
// the result at once, so the text they pass must be exactly that of a button in the dialog.
QPushButton* button_with_text(QWidget* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// Keeps the order of the buttons, so comparing the result also checks the order of the actions.
std::vector<QString> texts(const std::vector<QPushButton*>& buttons) {
  std::vector<QString> out;
  for (QPushButton* button : buttons) out.push_back(button->text());
  return out;
}

// Delivers a single press with no release, directly to the target, whichever widget has the focus.
void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent event(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &event);
}

// Types text the way an input method delivers it: one key press per character, with its text.
void type_text(QWidget* target, const QString& text) {
  // Key_unknown leaves the text as the only thing the receiver can use. The loop goes by UTF-16
  // unit: a character outside the basic plane would arrive as two events.
  for (QChar ch : text) {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &event);
  }
}


// Uses one time for both creation and update, so a test can't tell from the result which of the
// two a dialog shows.
RuleSummary summary(std::int64_t id, const char* name, const char* updated_at, bool usable = true) {
  RuleSummaryFields fields;
  fields.rule_id = id;
  fields.rule_name = name;
  fields.created_at = updated_at;
  fields.updated_at = updated_at;
  fields.is_usable = usable;
  return RuleSummary(fields);
}

}  // namespace

TEST(CenteredRect, CentresAndClampsToTheHost) {
  struct Case {
    QRect host;
    QSize dialog;
    QPoint top_left;
  };
  // Second row traced: the host spans x 50 to 1050, so QRect's centre is 550; a 400 wide dialog
  // reaches 199 to the left of its centre, giving 351. In the third row the same sum gives 249 -
  // 233 = 16, which lies left of the host's 100 and is raised to it. Each axis is clamped by
  // itself, as the last row shows: x is clamped while y stays centred at 150.
  const std::vector<Case> cases = {
      {{0, 0, 1000, 600}, {400, 200}, {300, 200}},     // centred
      {{50, 40, 1001, 601}, {400, 200}, {351, 241}},   // odd sizes: QRect's centre
      {{100, 100, 300, 200}, {468, 316}, {100, 100}},  // larger than the host: host's top left
      {{100, 100, 300, 200}, {468, 100}, {100, 150}},  // wider only: left edge clamped, top centred
  };
  for (const Case& c : cases) {
    const QRect placed = centered_rect(c.host, c.dialog);
    EXPECT_EQ(placed.topLeft(), c.top_left) << c.host.x() << "," << c.host.width();
    EXPECT_EQ(placed.size(), c.dialog);
  }
}

TEST(UnifiedDialogFrame, SizesAndPlacementOverTheHost) {
  SampleWindow sample;
  CheckCancelDialog dialog(&sample.window);
  // The window is larger than its panel by 28 across and 36 down, and has this size before it is
  // shown. A 440 by 280 panel gives 468 by 316.
  EXPECT_EQ(dialog.size(), QSize(440 + 28, 280 + 36));
  EXPECT_EQ(dialog.windowTitle(), text_of("确认取消检查？"));
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
  dialog.show();
  EXPECT_EQ(dialog.panel()->size(), QSize(440, 280));
  // Compares frame centres, so the placement has to be right relative to the outer frame of the
  // host and not just its client area.
  EXPECT_EQ(dialog.frameGeometry().center(), sample.window.frameGeometry().center());
  for (QPushButton* button : dialog.action_buttons()) {
    EXPECT_GE(button->width(), 104);
    EXPECT_EQ(button->height(), 36);
  }
  // Looked up only after show(). The pointer stays usable after reject() below, because the
  // backdrop is hidden then and lives as long as its dialog.
  QFrame* backdrop = backdrop_of(&sample.window);
  ASSERT_NE(backdrop, nullptr);
  EXPECT_TRUE(backdrop->isVisible());
  EXPECT_EQ(backdrop->geometry(), sample.window.rect());
  sample.window.resize(900, 620);
  EXPECT_EQ(backdrop->geometry(), sample.window.rect());  // follows the parent's size
  dialog.reject();
  EXPECT_FALSE(backdrop->isVisible());
}

TEST(UnifiedDialogFrame, ADialogLargerThanItsHostSitsAtTheHostsTopLeft) {
  QWidget host;
  host.setGeometry(200, 150, 300, 200);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  // The panel is 440 by 510, so the window exceeds the 300 by 200 host on both axes and both
  // coordinates are clamped.
  RuleLibraryLoadDialog dialog({}, std::nullopt, &host);
  dialog.show();
  EXPECT_EQ(dialog.frameGeometry().topLeft(), host.frameGeometry().topLeft());
  dialog.reject();
}

TEST(UnifiedDialogFrame, GrowsToShowContentTallerThanItsPanelAndKeepsItsSizeOtherwise) {
  SampleWindow sample;
  struct Case {
    const char* name;
    QSize panel;
    std::vector<const char*> notices;  // warning notices, each with this text
    bool grows;
  };
  const char* const two_lines = "文件已生成，但有部分问题未能在 Word 中定位，请结合检查结果和 Excel 复核。";
  // The first two rows differ in text and panel height: a short notice fits into 260, the long one
  // wraps and doesn't fit into 230. The third has three long notices in a narrower panel, so the
  // growth must cover the sum of the notices and not just one.
  const std::vector<Case> cases = {
      {"one notice that fits", {460, 260}, {"已生成。"}, false},
      {"a wrapped notice in a tight panel", {460, 230}, {two_lines}, true},
      {"three wrapped notices", {380, 200}, {two_lines, two_lines, two_lines}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Uses the base class directly, which lets each case choose its own panel size. Content and
    // actions are added before show(), so the height needed is known when the dialog appears.
    UnifiedDialog dialog(QStringLiteral("导出完成"), QStringLiteral("triangle-exclamation"), QStringLiteral("#F4A72C"),
                         QStringLiteral("#FFF3E0"), c.panel, &sample.window);
    for (const char* text : c.notices) dialog.add_notice(QStringLiteral("部分问题未能标注"), text_of(text), QStringLiteral("warning"));
    dialog.add_actions({{QStringLiteral("知道了"), QStringLiteral("primary")}});
    dialog.show();
    // Lets posted layout requests run before the sizes are read.
    QApplication::processEvents();
    // Only the height may give way; the width is the fixed one at which the text wraps.
    EXPECT_EQ(dialog.panel()->width(), c.panel.width());
    if (c.grows) {
      EXPECT_GT(dialog.panel()->height(), c.panel.height());
    } else {
      EXPECT_EQ(dialog.panel()->size(), c.panel);
    }
    EXPECT_EQ(tessaly::testing::clipped_labels(&dialog), std::vector<std::string>{});
    // Growth must not come at the expense of the button row, and the taller dialog must still be
    // centred on the window.
    EXPECT_EQ(dialog.action_buttons().front()->height(), 36);
    EXPECT_EQ(dialog.frameGeometry().center(), sample.window.frameGeometry().center());
    dialog.reject();
  }
}

TEST(UnifiedDialogFrame, NoticeNamesFollowTheTone) {
  UnifiedDialog dialog(QStringLiteral("t"), QStringLiteral("circle-info"), QStringLiteral("#163E98"),
                       QStringLiteral("#EAF2FF"), QSize(400, 300));
  const std::vector<std::pair<QString, QString>> tones = {
      {QStringLiteral("info"), QStringLiteral("Info")},
      {QStringLiteral("warning"), QStringLiteral("Warning")},
      {QStringLiteral("danger"), QStringLiteral("Danger")},
  };
  for (const auto& [tone, word] : tones) {
    // The body holds markup on purpose: with the plain text format checked below, the tags appear
    // as characters and are not interpreted.
    QFrame* frame = dialog.add_notice(QStringLiteral("标题 ") + tone, QStringLiteral("<b>正文</b>"), tone);
    EXPECT_EQ(frame->objectName(), QStringLiteral("unifiedNotice") + word);
    auto* title = frame->findChild<QLabel*>(QStringLiteral("unifiedNoticeTitle") + word);
    ASSERT_NE(title, nullptr) << tone.toStdString();
    EXPECT_EQ(title->text(), QStringLiteral("标题 ") + tone);
    auto* body = frame->findChild<QLabel*>(QStringLiteral("unifiedNoticeText"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->textFormat(), Qt::PlainText);
  }
  // A call without a tone counts as info. It is the fourth notice, after the three of the loop,
  // which is why the content layout holds four items.
  EXPECT_EQ(dialog.add_notice(QStringLiteral("a"), QStringLiteral("b"))->objectName(), QStringLiteral("unifiedNoticeInfo"));
  EXPECT_EQ(dialog.content_layout()->count(), 4);
}

TEST(UnifiedDialogFrame, SecondDialogOfTheSameParentStaysHiddenAndReportsNothing) {
  SampleWindow sample;
  CheckCancelDialog first(&sample.window);
  CheckFailureDialog second(&sample.window);
  // Attached before open(), so that a finished signal sent during the refused opening would be
  // counted too.
  QSignalSpy second_finished(&second, &QDialog::finished);
  first.open();
  ASSERT_TRUE(first.isVisible());
  second.open();
  EXPECT_FALSE(second.isVisible());
  // Gives the event loop time to deliver a signal that was queued or delayed; without the wait,
  // the count of zero would cover only what happens inside open().
  QTest::qWait(20);
  EXPECT_EQ(second_finished.count(), 0);
  EXPECT_TRUE(first.isVisible());
  // A dialog of another parent is not affected.
  QWidget other;
  other.show();
  CheckFailureDialog elsewhere(&other);
  elsewhere.show();
  EXPECT_TRUE(elsewhere.isVisible());
  elsewhere.reject();
  first.reject();
  second.open();  // free again once the first has gone
  EXPECT_TRUE(second.isVisible());
  second.reject();
}

TEST(UnifiedDialogInput, ParentAndBackdropIgnoreInputWhileTheDialogEditsItsOwnLineEdit) {
  SampleWindow sample;
  // Puts the focus on the edit first, so that it is a real candidate for the keys sent below.
  sample.edit->setFocus();
  // An empty current name selects the naming mode, the one with a line edit of its own.
  SaveRuleDialog dialog(QString(), &sample.window);
  dialog.open();
  ASSERT_TRUE(dialog.isVisible());
  QFrame* backdrop = backdrop_of(&sample.window);
  ASSERT_NE(backdrop, nullptr);

  // Input events that get past the application's filters to the widgets underneath.
  InputRecorder recorder;
  // The backdrop is watched as well: clicks on it must be swallowed and neither act on it nor
  // close the dialog.
  for (QWidget* widget : std::vector<QWidget*>{sample.button, sample.edit, backdrop}) widget->installEventFilter(&recorder);

  // Through the platform (blocked by modality or by the filter) and straight to the widgets (the
  // filter alone).
  QTest::mouseClick(sample.button, Qt::LeftButton);
  QTest::mouseClick(backdrop, Qt::LeftButton);
  QTest::mouseDClick(backdrop, Qt::LeftButton);
  const QPointF centre = QPointF(sample.button->rect().center());
  // sendEvent skips the window system's routing, so modality doesn't help here. A full press and
  // release reaching the button would raise clicks.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseMove}) {
    QMouseEvent event(type, centre, sample.button->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sample.button, &event);
  }
  for (QWidget* target : std::vector<QWidget*>{backdrop, sample.edit}) {
    // Only the angle delta is set; 120 is one notch of an ordinary wheel.
    QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
  }
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(sample.edit, &key);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(sample.button, &enter);
  QTest::keyClicks(sample.edit, QStringLiteral("xyz"));
  // Three independent signs: no event arrived, the button was not clicked and the edit took no
  // character, whichever of the routes above was used.
  EXPECT_EQ(recorder.count, 0);
  EXPECT_EQ(sample.clicks, 0);
  EXPECT_TRUE(sample.edit->text().isEmpty());
  EXPECT_TRUE(dialog.isVisible());

  // The same direct delivery as above succeeds when the target belongs to the dialog, so the
  // blocking depends on the target and not on the kind of event.
  type_text(dialog.name_edit(), QStringLiteral("投标规则"));
  EXPECT_EQ(dialog.name_edit()->text(), text_of("投标规则"));
  EXPECT_TRUE(dialog.isVisible());

  dialog.reject();
  QTest::mouseClick(sample.button, Qt::LeftButton);
  EXPECT_EQ(sample.clicks, 1);  // input flows again once the dialog has gone
  // The click itself moves the focus to the button, away from the edit that had it before the
  // dialog opened.
  EXPECT_EQ(QApplication::focusWidget(), sample.button);
}

TEST(UnifiedDialogInput, FocusReturnsToTheWidgetThatHadIt) {
  SampleWindow sample;
  sample.edit->setFocus();
  // Asks the window for its focus widget and not the application, so the check holds even while
  // another window is active.
  ASSERT_EQ(sample.window.focusWidget(), sample.edit);
  CheckFailureDialog dialog(&sample.window);
  dialog.show();
  EXPECT_EQ(dialog.focusWidget(), dialog.focus_ring().front());
  sample.button->setFocus();  // the window's focus moved meanwhile (by the program, not the user)
  dialog.accept();
  // The widget remembered from before the dialog wins over the button, which got the focus while
  // the dialog was up.
  EXPECT_EQ(sample.window.focusWidget(), sample.edit);

  // A remembered widget that has been hidden meanwhile gives the focus to the parent.
  CheckFailureDialog again(&sample.window);
  again.show();
  // At this point the edit is the remembered widget, since the first dialog has just given the
  // focus back to it. Hiding it makes it unfit to receive the focus again.
  sample.edit->hide();
  again.accept();
  EXPECT_NE(sample.window.focusWidget(), sample.edit);
}

TEST(UnifiedDialogKeys, EscRejectsAndEnterClicksTheDefaultAction) {
  SampleWindow sample;
  struct Case {
    const char* name;
    // Builds the dialog with the given parent and leaves ownership to the caller.
    std::function<UnifiedDialog*(QWidget*)> make;
    Qt::Key key;
    bool accepted;
    const char* clicked;  // the button Enter clicks, or null
  };
  // Return and the keypad's Enter are different key codes, so both occur in the table. In the
  // unsaved question the danger button also stands ready, yet the primary one has to be chosen.
  const std::vector<Case> cases = {
      {"check cancel: Enter takes the danger action", [](QWidget* p) { return new CheckCancelDialog(p); }, Qt::Key_Return,
       true, "确认取消"},
      {"check cancel: Esc rejects", [](QWidget* p) { return new CheckCancelDialog(p); }, Qt::Key_Escape, false, nullptr},
      {"unsaved: Enter saves over discard", [](QWidget* p) { return new UnsavedRuleChangesDialog(p); }, Qt::Key_Enter,
       true, "保存修改"},
      {"failure: Enter on its one primary", [](QWidget* p) { return new CheckFailureDialog(p); }, Qt::Key_Return, true,
       "确定"},
      {"reset: Enter on danger", [](QWidget* p) { return new ResetRuleDialog(p); }, Qt::Key_Return, true, "确认清空"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The dialog is also a child of the window. Deleting it here takes it out of the parent's
    // list, so it isn't deleted twice, and the parent is free for the next case.
    std::unique_ptr<UnifiedDialog> dialog(c.make(&sample.window));
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    QSignalSpy rejected(dialog.get(), &QDialog::rejected);
    QString clicked;
    for (QPushButton* button : dialog->action_buttons()) {
      // Captures button by value, since the loop variable changes, and clicked by reference, so
      // that the text outlasts the handler.
      QObject::connect(button, &QPushButton::clicked, [&clicked, button] { clicked = button->text(); });
    }
    dialog->open();
    ASSERT_TRUE(dialog->isVisible());
    // Sent to whatever has the focus on opening, not to the expected button, so the dialog itself
    // must lead Enter to its default action.
    QTest::keyClick(dialog->focusWidget(), c.key);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(accepted.count(), c.accepted ? 1 : 0);
    EXPECT_EQ(rejected.count(), c.accepted ? 0 : 1);
    // After Esc no button was clicked, so the text is still the null string that both sides share.
    EXPECT_EQ(clicked, c.clicked ? text_of(c.clicked) : QString());
  }
}

TEST(UnifiedDialogKeys, EnterPrefersPrimaryAndIgnoresHiddenOrDisabledButtons) {
  UnifiedDialog dialog(QStringLiteral("t"), QStringLiteral("circle-info"), QStringLiteral("#163E98"),
                       QStringLiteral("#EAF2FF"), QSize(400, 200));
  // The order and the roles decide the outcome. With a, c primary and b danger, the choice goes c,
  // a, b as each is disabled or hidden: the last primary first, then earlier ones, then danger.
  // The secondary d is still usable at the end, but is not taken, and the result is null.
  const auto buttons = dialog.add_actions({{QStringLiteral("a"), QStringLiteral("primary")},
                                           {QStringLiteral("b"), QStringLiteral("danger")},
                                           {QStringLiteral("c"), QStringLiteral("primary")},
                                           {QStringLiteral("d"), QStringLiteral("secondary")}});
  dialog.show();
  EXPECT_EQ(dialog.default_button(), buttons[2]);
  buttons[2]->setEnabled(false);
  EXPECT_EQ(dialog.default_button(), buttons[0]);
  buttons[0]->hide();
  EXPECT_EQ(dialog.default_button(), buttons[1]);
  buttons[1]->setEnabled(false);
  EXPECT_EQ(dialog.default_button(), nullptr);
  // Sent to the dialog and not to a button, so no focused button can react to the key by itself.
  press(&dialog, Qt::Key_Return);  // nothing to click: the dialog stays
  EXPECT_TRUE(dialog.isVisible());
  dialog.reject();
}

TEST(UnifiedDialogKeys, EscInTheUnsavedQuestionLeavesCancel) {
  SampleWindow sample;
  UnsavedRuleChangesDialog dialog(&sample.window);
  dialog.open();
  QTest::keyClick(dialog.focusWidget(), Qt::Key_Escape);
  // Esc has to agree in both answers: the result code and the choice give the same outcome as the
  // 取消 button.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(dialog.choice(), QStringLiteral("cancel"));
}

TEST(UnifiedDialogKeys, TabAndBacktabWrapAroundTheRing) {
  SampleWindow sample;
  SaveRuleDialog dialog(QString(), &sample.window);
  dialog.open();
  const std::vector<QWidget*> ring = dialog.focus_ring();
  ASSERT_EQ(ring.size(), 4u);  // close, name field, 取消, 保存
  EXPECT_EQ(ring[1], dialog.name_edit());
  EXPECT_EQ(dialog.focusWidget(), ring[0]);
  // Runs one step past the last widget: with four of them the expected indices are 1, 2, 3 and
  // then 4 % 4 = 0, which is the wrap to the front.
  for (std::size_t step = 1; step <= ring.size(); ++step) {
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(dialog.focusWidget(), ring[step % ring.size()]) << step;
  }
  // Going back has two forms, the Backtab key and Tab with Shift. From index 0 the first wraps to
  // 3 and the second goes on to 2.
  QTest::keyClick(dialog.focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(dialog.focusWidget(), ring.back());
  QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(dialog.focusWidget(), ring[ring.size() - 2]);
  // Tab aimed at the window underneath moves nothing there.
  sample.edit->setFocus();
  QTest::keyClick(sample.edit, Qt::Key_Tab);
  EXPECT_EQ(sample.window.focusWidget(), sample.edit);
  dialog.reject();
}

TEST(SharedDialogs, TitlesSizesAndActions) {
  struct Case {
    std::function<UnifiedDialog*()> make;
    const char* title;
    QSize panel;
    std::vector<const char*> actions;
    int min_width;
  };
  // The two SaveRuleDialog rows show how the name picks the mode: two spaces count as no name and
  // give the first-save title, while 甲 gives the plain one.
  const std::vector<Case> cases = {
      {[] { return new CheckCancelDialog; }, "确认取消检查？", {440, 280}, {"继续检查", "确认取消"}, 104},
      {[] { return new CleanupCancelDialog; }, "确认取消整理？", {440, 280}, {"继续整理", "确认取消"}, 104},
      {[] { return new CheckFailureDialog; }, "检查失败", {440, 408}, {"确定"}, 104},
      {[] { return new ResetRuleDialog; }, "确认清空重新设置？", {440, 326}, {"取消", "确认清空"}, 104},
      {[] { return new UnsavedRuleChangesDialog; }, "规则尚未保存", {500, 220}, {"取消", "放弃修改", "保存修改"}, 96},
      {[] { return new SaveRuleDialog(QStringLiteral("  ")); }, "首次保存规则", {440, 250}, {"取消", "保存"}, 104},
      {[] { return new SaveRuleDialog(QStringLiteral("甲")); }, "保存规则", {440, 250}, {"取消", "保存"}, 104},
      {[] { return new RuleLibraryLoadDialog({}, std::nullopt); }, "加载规则", {440, 510}, {"关闭"}, 104},
  };
  for (const Case& c : cases) {
    // Built without a parent, so the pointer is the only owner and the size can't depend on a
    // host.
    std::unique_ptr<UnifiedDialog> dialog(c.make());
    SCOPED_TRACE(c.title);
    EXPECT_EQ(dialog->windowTitle(), text_of(c.title));
    // Adds the band around the panel: 500 by 220 becomes 528 by 256.
    EXPECT_EQ(dialog->size(), c.panel + QSize(28, 36));
    std::vector<QString> expected;
    for (const char* action : c.actions) expected.push_back(text_of(action));
    EXPECT_EQ(texts(dialog->action_buttons()), expected);
    for (QPushButton* button : dialog->action_buttons()) EXPECT_EQ(button->minimumWidth(), c.min_width);
  }
}

TEST(SharedDialogs, MessagesOfTheFixedDialogs) {
  CheckCancelDialog check;
  auto* message = check.findChild<QLabel*>(QStringLiteral("unifiedDialogMessage"));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), text_of("检查尚未完成，确定取消检查吗？\n取消后将返回格式规范检查首页，当前选择的文档和规则会保留。"));
  CheckFailureDialog failure;
  // The object name ends in the tone, so finding the frame under this name also proves that the
  // notice is a danger one.
  auto* notice = failure.findChild<QFrame*>(QStringLiteral("unifiedNoticeDanger"));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("unifiedNoticeTitleDanger"))->text(), text_of("错误信息"));
  ResetRuleDialog reset;
  ASSERT_NE(reset.findChild<QFrame*>(QStringLiteral("unifiedNoticeInfo")), nullptr);
}

TEST(SharedDialogs, UnsavedChoiceFollowsTheButton) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"取消", "cancel"}, {"放弃修改", "discard"}, {"保存修改", "save"}};
  for (const auto& [button, choice] : cases) {
    UnsavedRuleChangesDialog dialog;
    dialog.show();
    button_with_text(&dialog, text_of(button))->click();
    EXPECT_EQ(dialog.choice(), QString::fromLatin1(choice));
    // Discard and save both end in Accepted, so the result code alone can't tell them apart; only
    // choice() does.
    EXPECT_EQ(dialog.result(), QString::fromLatin1(choice) == QLatin1String("cancel") ? QDialog::Rejected : QDialog::Accepted);
  }
  UnsavedRuleChangesDialog closed;
  closed.show();
  // The close button in the frame must count as cancelling, just like 取消.
  closed.findChild<QPushButton*>(QStringLiteral("unifiedDialogClose"))->click();
  EXPECT_EQ(closed.choice(), QStringLiteral("cancel"));
  EXPECT_EQ(closed.result(), QDialog::Rejected);
}

TEST(SharedDialogs, SaveRuleDialogModesAndSavedName) {
  struct Case {
    const char* current;
    const char* typed;  // null: confirmation mode
    std::optional<const char*> saved;
  };
  // Outer spaces are dropped both from a typed name and from a current one: "  新规则  " is saved as
  // 新规则. The second row has blanks on both sides, so it enters the naming mode and still ends
  // without a name.
  const std::vector<Case> cases = {
      {"", "  新规则  ", "新规则"},
      {" \t ", "   ", std::nullopt},  // a blank current name names; a blank typed name gives none
      {"", "", std::nullopt},
      {"  已有规则 ", nullptr, "已有规则"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    SaveRuleDialog dialog(text_of(c.current));
    dialog.show();
    EXPECT_EQ(dialog.is_naming_mode(), c.typed != nullptr);
    if (c.typed) {
      dialog.name_edit()->setText(text_of(c.typed));
      EXPECT_EQ(dialog.name_edit()->placeholderText(), text_of("可不填写，系统将自动命名"));
    } else {
      auto* message = dialog.findChild<QLabel*>(QStringLiteral("unifiedDialogMessage"));
      ASSERT_NE(message, nullptr);
      EXPECT_EQ(message->text(), text_of("将直接保存对“已有规则”的修改。"));
    }
    // No name is given before 保存, even in confirmation mode, where it is already known.
    EXPECT_FALSE(dialog.saved_name().has_value());
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    button_with_text(&dialog, text_of("保存"))->click();
    // A blank name is accepted too. An empty saved_name() therefore doesn't mean that the user
    // cancelled; the accepted result has to be looked at as well.
    EXPECT_EQ(accepted.count(), 1);
    if (c.saved) {
      ASSERT_TRUE(dialog.saved_name().has_value());
      EXPECT_EQ(*dialog.saved_name(), text_of(*c.saved));
    } else {
      EXPECT_FALSE(dialog.saved_name().has_value());
    }
  }
}

TEST(SharedDialogs, SaveRuleDialogHintAndEnterInTheField) {
  SampleWindow sample;
  SaveRuleDialog dialog(QString(), &sample.window);
  const QString expected_hint =
      text_of("名称为空时将自动使用：未命名规则 ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + text_of(" 01");
  bool found = false;
  // More than one label may carry this object name, so all are compared and a single match is
  // enough.
  for (QLabel* label : dialog.findChildren<QLabel*>(QStringLiteral("unifiedDialogHint"))) found |= label->text() == expected_hint;
  EXPECT_TRUE(found);
  dialog.open();
  // The angle brackets must come back unchanged in the saved name, as a name is text and not
  // markup.
  type_text(dialog.name_edit(), QStringLiteral("<b>甲</b>"));
  QTest::keyClick(dialog.name_edit(), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.saved_name().value_or(QString()), QStringLiteral("<b>甲</b>"));
  // The dialog hid on accept; cancel leaves no name.
  SaveRuleDialog cancelled(QStringLiteral("x"), &sample.window);
  cancelled.open();
  // This dialog is in confirmation mode with the name x, which must not leak out through
  // saved_name() on cancel.
  button_with_text(&cancelled, text_of("取消"))->click();
  EXPECT_FALSE(cancelled.saved_name().has_value());
}

TEST(SharedDialogs, LoadDialogListsUsableSetsAndLoadsOne) {
  SampleWindow sample;
  // Set 2 is unusable and set 3 is passed as the current one, so two rows are listed, one is
  // selected and only set 1 can be loaded.
  const std::vector<RuleSummary> summaries = {
      summary(1, "<i>通用规则</i>", "2026-03-01T08:15:30Z"),
      summary(2, "新版本规则", "2026-03-02T09:00:00Z", false),
      summary(3, "当前规则集", "2026-03-03T10:20:00Z"),
  };
  RuleLibraryLoadDialog dialog(summaries, 3, &sample.window);
  const auto names = dialog.findChildren<QLabel*>(QStringLiteral("unifiedRuleName"));
  ASSERT_EQ(names.size(), 2);
  EXPECT_EQ(names[0]->text(), text_of("<i>通用规则</i>"));
  EXPECT_EQ(names[0]->textFormat(), Qt::PlainText);
  EXPECT_EQ(names[1]->text(), text_of("当前规则集"));
  // Object names are matched in full, so rows that aren't selected don't appear in this result.
  const auto selected = dialog.findChildren<QFrame*>(QStringLiteral("unifiedRuleOptionSelected"));
  ASSERT_EQ(selected.size(), 1);
  EXPECT_NE(selected[0]->findChild<QLabel*>(QStringLiteral("unifiedSelectedTag")), nullptr);
  // The current set shows a tag in place of a load button, which leaves exactly one button in the
  // dialog.
  EXPECT_EQ(selected[0]->findChild<QPushButton*>(QStringLiteral("unifiedRuleLoadButton")), nullptr);
  const auto loads = dialog.findChildren<QPushButton*>(QStringLiteral("unifiedRuleLoadButton"));
  ASSERT_EQ(loads.size(), 1);
  EXPECT_EQ(loads[0]->size(), QSize(58, 32));
  // Only the start is compared. It fits the dates of both listed sets, so it doesn't matter which
  // row findChild meets first.
  EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("unifiedRuleMetadata"))->text().startsWith(text_of("保存时间：2026-03-0")));
  dialog.open();
  // The id appears only through a click on a load button; opening the dialog with a current set
  // doesn't preselect it as the answer.
  EXPECT_FALSE(dialog.selected_rule_id().has_value());
  loads[0]->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.selected_rule_id(), std::optional<std::int64_t>(1));

  RuleLibraryLoadDialog closed(summaries, std::nullopt, &sample.window);
  EXPECT_TRUE(closed.findChildren<QFrame*>(QStringLiteral("unifiedRuleOptionSelected")).isEmpty());
  closed.open();
  button_with_text(&closed, text_of("关闭"))->click();
  EXPECT_FALSE(closed.selected_rule_id().has_value());
}

TEST(SharedDialogs, LoadDialogWithoutUsableSets) {
  // One set that can't be used must look the same as an empty library: no rows, and a message in
  // their place.
  RuleLibraryLoadDialog dialog({summary(9, "旧", "2026-01-01T00:00:00Z", false)}, std::nullopt);
  EXPECT_TRUE(dialog.findChildren<QFrame*>(QStringLiteral("unifiedRuleOption")).isEmpty());
  auto* message = dialog.findChild<QLabel*>(QStringLiteral("unifiedDialogMessage"));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), text_of("尚无已保存规则。"));
}

TEST(DialogSlotTest, KeepsTheDialogWhileHeldAndDeletesItAfterwards) {
  QWidget window;
  // Declared outside the block and as a QPointer, so that it turns null when the dialog is deleted
  // and can be tested without touching freed memory.
  QPointer<CheckFailureDialog> first;
  {
    DialogSlot<CheckFailureDialog> slot;
    first = slot.reset(new CheckFailureDialog(&window));
    first->show();
    EXPECT_TRUE(slot.is_visible());
    first->accept();
    // Deferred deletions wait for an event loop that doesn't run here. Flushing them by hand would
    // destroy the dialog if closing had scheduled its deletion; it must survive while the slot
    // holds it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(first);  // still held: still valid after it hid
    EXPECT_FALSE(slot.is_visible());
    EXPECT_EQ(slot->windowTitle(), text_of("检查失败"));
    // Replacing the dialog gives up the old one, and after the flush first has become null.
    slot.reset(new CheckFailureDialog(&window));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
  }
  // The end of the block destroyed the slot and released the second dialog; this flush completes
  // its deletion before the window is searched for leftovers.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.findChildren<CheckFailureDialog*>().isEmpty());
  EXPECT_EQ(backdrop_of(&window), nullptr);  // the backdrop goes with its dialog
}

TEST(SharedDialogs, Screenshots) {
  SampleWindow sample;
  sample.window.resize(1180, 760);
  const std::vector<std::pair<const char*, std::function<UnifiedDialog*(QWidget*)>>> shots = {
      {"check_cancel", [](QWidget* p) { return new CheckCancelDialog(p); }},
      {"cleanup_cancel", [](QWidget* p) { return new CleanupCancelDialog(p); }},
      {"check_failure", [](QWidget* p) { return new CheckFailureDialog(p); }},
      {"reset_rule", [](QWidget* p) { return new ResetRuleDialog(p); }},
      {"unsaved_rule_changes", [](QWidget* p) { return new UnsavedRuleChangesDialog(p); }},
      {"save_rule_naming", [](QWidget* p) { return new SaveRuleDialog(QString(), p); }},
      {"save_rule_confirm", [](QWidget* p) { return new SaveRuleDialog(QStringLiteral("园林绿化工程技术标规则"), p); }},
      {"load_rules",
       [](QWidget* p) {
         std::vector<RuleSummary> list;
         // Six rows with set 2 as the current one, so the picture shows the selected look among
         // ordinary rows.
         for (int i = 1; i <= 6; ++i) {
           list.push_back(summary(i, i == 2 ? "当前使用的规则" : "市政工程暗标规则", "2026-03-01T08:15:30Z"));
         }
         return new RuleLibraryLoadDialog(list, 2, p);
       }},
      {"load_rules_empty", [](QWidget* p) { return new RuleLibraryLoadDialog({}, std::nullopt, p); }},
  };
  // Each dialog is rejected and destroyed before the next is made, because a second one over the
  // same parent would stay hidden and the visibility check would fail.
  for (const auto& [name, make] : shots) {
    std::unique_ptr<UnifiedDialog> dialog(make(&sample.window));
    dialog->open();
    ASSERT_TRUE(dialog->isVisible()) << name;
    // A short run of the event loop lets layout and painting settle before the labels are measured
    // and the picture is taken.
    QTest::qWait(10);
    EXPECT_TRUE(tessaly::testing::clipped_labels(dialog.get()).empty()) << name;
    tessaly::testing::save_screenshot_over(&sample.window, dialog.get(), QString::fromLatin1(name));
    dialog->reject();
  }
}
