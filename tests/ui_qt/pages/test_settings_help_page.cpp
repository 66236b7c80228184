/*
 * Drives the settings and help page as a user would, with simulated clicks and typed text, and
 * checks button texts, dialogs, opened addresses, stored feedback and layout sizes. The update
 * tests point the page at a local TCP server or a closed port through a configuration file in a
 * temporary folder, which has to exist before the page is built. A check then runs while the test
 * waits in the event loop, and its result shows as a button text that soon resets and a dialog
 * that stays. Pure helpers of the page, such as the failure text mapping, are called directly with
 * tables of cases.
 */
#include "ui_qt/pages/settings_help_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QButtonGroup>
#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/product_info.h"
#include "engine/base/json.h"
#include "support/docx_builder.h"
#include "support/ui/ui_test_support.h"
#include "ui_qt/tasks/update_controller.h"

namespace tessaly {
namespace {

using settings_help_page::SettingsHelpOptions;
using settings_help_page::SettingsHelpPage;

// An HTTP server on 127.0.0.1 that answers each request with one JSON body, or never answers
// when the body is empty. It takes at most a few connections and stops with the test.
class UpdateServer {
 public:
  // Port 0 lets the system pick a free port, so tests running side by side do not collide; url()
  // reports the one chosen. The connection handlers capture this, so the object has to stay where
  // it was built. A failed listen throws, which ends the test at once instead of letting it wait
  // for an answer that cannot come.
  explicit UpdateServer(QByteArray body) : body_(std::move(body)) {
    if (!server_.listen(QHostAddress(QHostAddress::LocalHost), 0)) throw std::runtime_error("cannot listen");
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // One newConnection signal may stand for several waiting sockets, so the queue is drained
      // until it returns null.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // The destructor finds open sockets as children of the server, so the parent is set
        // explicitly here.
        socket->setParent(&server_);
        // Counts accepted connections, not parsed requests. The fifth and later ones are dropped
        // without an answer but still raise the count.
        if (++requests_ > 4) {
          socket->abort();
          continue;
        }
        // The socket is the context object, so this handler goes away together with it.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // The blank line marks the end of the request headers. With an empty body the socket
          // stays open and silent, which leaves the client to run into its own time-out.
          if (!socket->readAll().contains("\r\n\r\n") || body_.isEmpty()) return;
          // Content-Length is the size in bytes of the UTF-8 body, so the Chinese release notes
          // count as three bytes per character.
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
          // Closes only after the pending bytes are written; abort() here could cut the answer
          // short.
          socket->disconnectFromHost();
        });
      }
    });
  }
  ~UpdateServer() {
    // Listening ends first, so no new socket can appear while the open ones are aborted. Sockets
    // left hanging by the silent mode are ended here too.
    server_.close();
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) socket->abort();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }
  int requests() const { return requests_; }

 private:
  QByteArray body_;
  QTcpServer server_;
  int requests_ = 0;
};

// A loopback address where nothing listens.
std::string closed_port_url() {
  // Listening for a moment yields a port that was free just now; once the probe closes, a
  // connection to it is refused at once rather than timing out.
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return "http://127.0.0.1:" + std::to_string(port);
}

// Per-test environment of a page: its temporary folder, the addresses it asked to open and the
// answer of the pretend desktop. It has to be declared before the page and must not be moved after
// options(), because the open_url callback keeps a pointer to it.
struct PageSetup {
  testing::TempDir dir;
  std::vector<QUrl> opened;
  bool desktop_accepts = true;

  // Builds the page options and, for a non-empty address, writes the configuration file they point
  // to. With an empty address the path is still set but no file exists, which is the unconfigured
  // state; a test may then write a file of its own before it builds the page.
  SettingsHelpOptions options(const std::string& service_url) {
    SettingsHelpOptions o;
    o.runtime_config_path = dir / "runtime_config.json";
    o.frozen = true;
    o.trusted_download_hosts = std::vector<std::string>{"download.example.com"};
    // Short enough to keep the tests fast, yet long enough for the polling in wait_for_text to
    // catch an outcome text before it is reset.
    o.reset_interval_ms = 60;
    o.open_url = [this](const QUrl& url) {
      // The address is recorded before the answer is given, so a refused opening still counts as
      // one attempt.
      opened.push_back(url);
      return desktop_accepts;
    };
    if (!service_url.empty()) {
      // The temporary stream closes at the end of this statement, so the file is complete before
      // the options are returned. The one-second time-out bounds the cases where the server stays
      // silent.
      std::ofstream(dir / "runtime_config.json")
          << R"({"environment": "development", "service_url": ")" << service_url
          << R"(", "product_code": "tessaly", "timeout_seconds": 1})";
    }
    return o;
  }
};

// Joins the label texts with a bar, for checks that only need to find a phrase somewhere in the
// dialog.
QString dialog_text(QWidget* dialog) {
  QStringList texts;
  for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
  return texts.join(u'|');
}

// Looks the label up by object name, so renaming it in the dialog makes this return an empty
// string and the comparisons fail.
QString message_of(QWidget* dialog) {
  auto* label = dialog->findChild<QLabel*>(QStringLiteral("unifiedDialogMessage"));
  return label ? label->text() : QString();
}

// Matches the exact button text and returns null when no button carries it.
QPushButton* action(dialogs::UnifiedDialog* dialog, const QString& text) {
  for (QPushButton* button : dialog->action_buttons()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// Waits for the enabled state as well as the text, because the button is disabled while a check
// runs. The wait keeps the event loop turning, which both the local server and the page need to
// make progress. The limit is generous; a normal run returns as soon as the text appears.
bool wait_for_text(SettingsHelpPage& page, const QString& text) {
  return QTest::qWaitFor([&] { return page.update_button->isEnabled() && page.update_button->text() == text; },
                         15000);
}

// Builds the JSON answer by plain joining without escaping, so the arguments must not contain
// quotes, backslashes or raw line breaks. An empty url or empty notes stay in the object as empty
// strings.
QByteArray manifest(const char* product, const char* latest, const char* url, const char* notes = "修复若干问题") {
  return QByteArray("{\"product_code\": \"") + product + "\", \"latest_version\": \"" + latest +
         "\", \"release_notes\": \"" + notes + "\", \"download_url\": \"" + url + "\"}";
}

TEST(SettingsHelpPage, WithoutAConfigurationTheCheckIsUnavailable) {
  PageSetup setup;
  SettingsHelpPage page(setup.options(""));
  page.resize(900, 760);
  page.show();
  EXPECT_EQ(page.update_controller(), nullptr);
  // Shutting down reports success even when there is no controller to stop.
  EXPECT_TRUE(page.shutdown_updates());
  QTest::mouseClick(page.update_button, Qt::LeftButton);
  EXPECT_EQ(page.update_button->text(), QStringLiteral("暂不可用"));
  ASSERT_NE(page.visible_dialog(), nullptr);
  EXPECT_TRUE(dialog_text(page.visible_dialog()).contains(QStringLiteral("暂时无法检查更新")));
  EXPECT_EQ(message_of(page.visible_dialog()), QStringLiteral("当前未连接更新服务，请稍后重新打开软件再试。"));
  // The unavailable text is temporary as well: it resets to the idle text although no check ever
  // ran.
  EXPECT_TRUE(QTest::qWaitFor([&] { return page.update_button->text() == QStringLiteral("检查更新"); }, 3000));
}

// The address the program ships with until a service is set up stands under a name kept for
// examples: no network is asked and the dialog says that no service is configured.
TEST(SettingsHelpPage, APlaceholderServiceIsToldAsNotConfigured) {
  struct Case {
    const char* url;
    bool service;
  };
  // Reserved names match by whole labels at the end of the host: updates.example.com is a
  // placeholder, while service.example-corp.com and example.cn merely look similar and count as
  // real. A loopback address and a .internal host are real too, and an empty address names no
  // service.
  const Case cases[] = {
      {"https://service.velmora.example", false}, {"https://updates.example.com/api", false},
      {"https://a.b.example.org", false},         {"http://service.invalid:8010", false},
      {"https://x.test", false},                  {"http://127.0.0.1:8010", true},
      {"https://service.example-corp.com", true}, {"https://example.cn", true},
      {"http://service-test.velmora.internal:8010", true}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(settings_help_page::names_update_service(c.url), c.service) << c.url;

  PageSetup setup;
  SettingsHelpOptions options = setup.options("");
  // Written after options("") and before the page is built. Unlike the test above, a configuration
  // does exist here, so the page has to judge its address and show a different message.
  std::ofstream(setup.dir / "runtime_config.json")
      << R"({"environment": "production", "service_url": "https://service.velmora.example", "product_code": "tessaly"})";
  SettingsHelpPage page(options);
  page.resize(680, 560);
  page.show();
  EXPECT_EQ(page.update_controller(), nullptr);
  QTest::mouseClick(page.update_button, Qt::LeftButton);
  EXPECT_EQ(page.update_button->text(), QStringLiteral("暂不可用"));
  ASSERT_NE(page.visible_dialog(), nullptr);
  EXPECT_TRUE(dialog_text(page.visible_dialog()).contains(QStringLiteral("暂时无法检查更新")));
  EXPECT_EQ(message_of(page.visible_dialog()),
            QStringLiteral("本软件未配置更新服务，无法检查更新；如需新版本，请联系软件提供方。"));
  // The user must not be sent to look for a network fault when the cause is the missing setup.
  EXPECT_FALSE(message_of(page.visible_dialog()).contains(QStringLiteral("网络")));
  testing::save_screenshot_over(page.window(), page.visible_dialog(), QStringLiteral("update_not_configured_680x560"));
}

TEST(SettingsHelpPage, EveryOutcomeEndsInItsDialogAndButtonText) {
  struct Case {
    const char* label;
    QByteArray body;  // empty: the server never answers
    bool refused;
    const char* button;
    const char* title;
    QString message;
    QStringList actions;
  };
  const QString mismatch = QStringLiteral("收到的更新信息与当前软件不匹配，本次未打开任何下载地址。");
  const QString bad_url = QStringLiteral("更新服务器返回的下载地址无效，本次未打开任何下载地址。");
  const QString network = QStringLiteral("暂时无法连接更新服务器，请检查网络后重试。");
  const QStringList ok = {QStringLiteral("知道了")};
  // The expectations rest on a running version of 1.1.0: 1.1.1 and v1.2 are newer and 1.1.0 is
  // equal. Raising the product version means adapting these rows. The two bad addresses differ in
  // one point each: plain http on the trusted host, and https on a host outside the trusted list.
  // The "other product" row is newer by number but still fails, so the product code counts before
  // the version.
  const Case cases[] = {
      {"other product", manifest("other", "1.2.0", ""), false, "检查失败", "检查更新失败", mismatch, ok},
      {"plain http", manifest("tessaly", "1.2.0", "http://download.example.com/a.exe"), false, "检查失败",
       "检查更新失败", bad_url, ok},
      {"untrusted host", manifest("tessaly", "1.2.0", "https://evil.example.net/a.exe"), false, "检查失败",
       "检查更新失败", bad_url, ok},
      {"newer with address", manifest("tessaly", "1.2.0", "https://download.example.com/a.exe"), false, "发现新版",
       "发现新版本", QStringLiteral("最新版本：V1.2.0\n\n修复若干问题\n\n是否打开下载地址？"),
       {QStringLiteral("暂不下载"), QStringLiteral("打开下载页")}},
      {"newer without address, no notes", manifest("tessaly", "1.1.1", "", ""), false, "发现新版", "发现新版本",
       QStringLiteral("最新版本：V1.1.1\n\n发现可用的新版本。\n\n下载地址暂未开放。"), ok},
      {"leading v", manifest("tessaly", "v1.2", ""), false, "发现新版", "发现新版本",
       QStringLiteral("最新版本：V1.2\n\n修复若干问题\n\n下载地址暂未开放。"), ok},
      {"same version", manifest("tessaly", "1.1.0", ""), false, "已是最新", "已是最新版本",
       QStringLiteral("当前版本 V1.1.0 已是最新版本。"), ok},
      {"refused connection", {}, true, "检查失败", "检查更新失败", network, ok},
      {"time-out", {}, false, "检查失败", "检查更新失败", network, ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PageSetup setup;
    // In the refused case this server is not contacted, but it already holds its port, so
    // closed_port_url() cannot hand out the same one.
    UpdateServer server(c.body);
    SettingsHelpPage page(setup.options(c.refused ? closed_port_url() : server.url()));
    page.show();
    ASSERT_NE(page.update_controller(), nullptr);
    QTest::mouseClick(page.update_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for_text(page, QString::fromUtf8(c.button))) << page.update_button->text().toStdString();
    dialogs::UnifiedDialog* dialog = page.visible_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(message_of(dialog), c.message);
    QStringList actions;
    for (QPushButton* button : dialog->action_buttons()) actions << button->text();
    EXPECT_EQ(actions, c.actions);
    // A newer version alone opens nothing; the user has to choose it in the dialog.
    EXPECT_TRUE(setup.opened.empty());
    // The outcome text goes back to the idle text after the reset.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.update_button->text() == QStringLiteral("检查更新"); }, 3000));
    EXPECT_TRUE(page.shutdown_updates());
  }
}

TEST(SettingsHelpPage, TheDownloadPageOpensOnlyWhenAsked) {
  // One server serves all three cases with one check each, which stays below its limit of four
  // connections; more cases need a server of their own or a higher limit.
  UpdateServer server(manifest("tessaly", "1.2.0", "https://download.example.com/setup.exe"));
  struct Case {
    const char* label;
    const char* choice;
    bool desktop_accepts;
    int opened;
    const char* follow_up;  // the title of the dialog after the choice, or none
  };
  const Case cases[] = {
      {"declined", "暂不下载", true, 0, nullptr},
      {"opened", "打开下载页", true, 1, nullptr},
      {"desktop refuses", "打开下载页", false, 1, "无法打开下载页"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PageSetup setup;
    setup.desktop_accepts = c.desktop_accepts;
    SettingsHelpPage page(setup.options(server.url()));
    page.show();
    QTest::mouseClick(page.update_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for_text(page, QStringLiteral("发现新版")));
    ASSERT_NE(page.visible_dialog(), nullptr);
    QTest::mouseClick(action(page.visible_dialog(), QString::fromUtf8(c.choice)), Qt::LeftButton);
    // Checked without waiting, so the page has to call open_url within the click itself.
    ASSERT_EQ(static_cast<int>(setup.opened.size()), c.opened);
    if (c.opened) {
      EXPECT_EQ(setup.opened[0], QUrl(QStringLiteral("https://download.example.com/setup.exe")));
    }
    if (c.follow_up) {
      ASSERT_NE(page.visible_dialog(), nullptr);
      EXPECT_EQ(page.visible_dialog()->windowTitle(), QString::fromUtf8(c.follow_up));
      EXPECT_EQ(message_of(page.visible_dialog()), QStringLiteral("系统未能打开下载页面，请稍后重试。"));
    } else {
      // When the user declines or the page opens, the dialog closes and no other takes its place.
      EXPECT_EQ(page.visible_dialog(), nullptr);
    }
  }
}

TEST(SettingsHelpPage, ABusyCheckIgnoresClicksAndItsOutcomeReplacesTheOpenDialog) {
  PageSetup setup;
  UpdateServer server({});  // never answers: the check ends by its one-second time-out
  SettingsHelpPage page(setup.options(server.url()));
  page.resize(900, 760);
  page.show();
  QTest::mouseClick(page.update_button, Qt::LeftButton);
  // The disabled button is the sign that the check has begun; the steps below have to fit into the
  // second before it times out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.update_button->isEnabled(); }, 3000));
  EXPECT_EQ(page.update_button->text(), QStringLiteral("检查中…"));
  // Both ways to start a second check are tried while the first is running: a click on the button
  // and a direct call, which returns false.
  QTest::mouseClick(page.update_button, Qt::LeftButton);
  EXPECT_FALSE(page.update_controller()->check_async());

  // Other buttons keep working during a check, so a dialog can already be open when the outcome
  // arrives.
  QTest::mouseClick(page.release_notes_button, Qt::LeftButton);
  // A guarded pointer, because the outcome may delete this dialog; it then turns null instead of
  // dangling.
  QPointer<dialogs::UnifiedDialog> notes = page.visible_dialog();
  ASSERT_FALSE(notes.isNull());
  EXPECT_EQ(notes->windowTitle(),
            QString::fromStdString(product_info::PRODUCT_DISPLAY_VERSION()) + QStringLiteral(" 更新日志"));
  EXPECT_TRUE(message_of(notes).startsWith(QStringLiteral("1. 完善页面与表格格式检查")));
  EXPECT_TRUE(message_of(notes).contains(QStringLiteral("\n5. 优化页眉页脚页码")));
  testing::save_screenshot_over(&page, notes, QStringLiteral("release_notes"));

  ASSERT_TRUE(wait_for_text(page, QStringLiteral("检查失败")));
  ASSERT_NE(page.visible_dialog(), nullptr);
  EXPECT_EQ(page.visible_dialog()->windowTitle(), QStringLiteral("检查更新失败"));
  // Hiding and deleting are both accepted; what matters is that the two dialogs are not visible
  // together.
  EXPECT_TRUE(notes.isNull() || !notes->isVisible());
  // Proves that neither the second click nor the direct call reached the server.
  EXPECT_EQ(server.requests(), 1);
  testing::save_screenshot_over(&page, page.visible_dialog(), QStringLiteral("update_failed"));
}

TEST(SettingsHelpPage, FailureTextsMapToFourMessages) {
  // The text after the prefix decides, not the prefix: ValueError leads to three different
  // messages. A network failure is recognised by its code, by an English word or by Chinese
  // phrases. Unknown or empty text gives the general message, and its raw content, such as the
  // markup in the last row, is not shown to the user.
  const std::pair<const char*, const char*> cases[] = {
      {"ServiceClientError: x (NETWORK_ERROR)", "暂时无法连接更新服务器，请检查网络后重试。"},
      {"OSError: read timeout", "暂时无法连接更新服务器，请检查网络后重试。"},
      {"ServiceClientError: 请求超时", "暂时无法连接更新服务器，请检查网络后重试。"},
      {"ServiceClientError: 无法连接服务", "暂时无法连接更新服务器，请检查网络后重试。"},
      {"ValueError: 更新信息与当前软件不匹配", "收到的更新信息与当前软件不匹配，本次未打开任何下载地址。"},
      {"ValueError: 下载地址无效", "更新服务器返回的下载地址无效，本次未打开任何下载地址。"},
      {"", "暂时无法完成更新检查，请稍后重试。"},
      {"ValueError: <b>bad</b>", "暂时无法完成更新检查，请稍后重试。"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(settings_help_page::update_failure_message(QString::fromUtf8(text)), QString::fromUtf8(message)) << text;
  }
}

TEST(SettingsHelpPage, FeedbackIsCutToFiveHundredCodePointsKeepingTheCursor) {
  PageSetup setup;
  SettingsHelpPage page(setup.options(""));
  page.show();
  page.message_input->setPlainText(QString(490, u'a'));
  QTextCursor cursor = page.message_input->textCursor();
  cursor.setPosition(5);
  page.message_input->setTextCursor(cursor);
  QString emoji;
  for (int i = 0; i < 20; ++i) emoji += QString::fromUtf8("😀");
  page.message_input->insertPlainText(emoji);  // 510 code points, 530 UTF-16 units
  const QString text = page.message_input->toPlainText();
  EXPECT_EQ(settings_help_page::code_point_count(text), 500);
  // The cut is taken from the end of the text, not from the inserted part: of the 485 letters
  // behind the cursor the last 10 go, leaving 5 + 20 + 475 = 500 code points.
  EXPECT_EQ(text, QString(5, u'a') + emoji + QString(475, u'a'));
  // Cursor positions count UTF-16 units, so 5 letters and 20 emoji of two units each give 45.
  EXPECT_EQ(page.message_input->textCursor().position(), 45);
  EXPECT_EQ(page.message_count->text(), QStringLiteral("500/500"));

  // A paste that ends in the middle of a pair at the limit keeps the whole pair out.
  QString pasted(499, u'b');
  pasted += emoji;
  page.message_input->setPlainText(pasted);
  EXPECT_EQ(page.message_input->toPlainText(), QString(499, u'b') + QString::fromUtf8("😀"));
  EXPECT_EQ(page.message_count->text(), QStringLiteral("500/500"));
}

TEST(SettingsHelpPage, SubmittingKeepsTheFeedbackInTheUsersFolderOrSaysItWasNotKept) {
  PageSetup setup;
  SettingsHelpPage page(setup.options(""));
  testing::TempDir folder;
  // The subfolder does not exist yet, so the page has to create it on the first save; its name
  // also covers a path outside ASCII.
  const std::filesystem::path file = folder / "设置" / "feedback.jsonl";
  page.set_feedback_file(file);
  page.resize(900, 760);
  page.show();
  // Only the eight leading characters are compared, so the number behind them may change freely.
  EXPECT_EQ(page.support_line->text().left(8), QStringLiteral("技术支持：QQ "));

  // Text of blanks alone counts as empty: it is refused, stays in the box and leaves no record.
  page.message_input->setPlainText(QStringLiteral("   \n  "));
  QTest::mouseClick(page.submit_button, Qt::LeftButton);
  EXPECT_EQ(page.feedback_status->text(), QStringLiteral("请先填写问题说明后再提交。"));
  EXPECT_EQ(page.message_input->toPlainText(), QStringLiteral("   \n  "));
  EXPECT_FALSE(page.last_feedback_record().has_value());

  page.issue_type_group->button(2)->click();
  // The blanks at both ends are trimmed from the record, while the markup stays as literal text.
  page.message_input->setPlainText(QStringLiteral("  第3页<b>表格</b>位置偏移  "));
  QTest::mouseClick(page.submit_button, Qt::LeftButton);
  ASSERT_TRUE(page.last_feedback_record().has_value());
  EXPECT_EQ(page.last_feedback_record()->issue_type, QStringLiteral("位置不准"));
  EXPECT_EQ(page.last_feedback_record()->description, QStringLiteral("第3页<b>表格</b>位置偏移"));
  EXPECT_TRUE(page.message_input->toPlainText().isEmpty());
  EXPECT_EQ(page.message_count->text(), QStringLiteral("0/500"));
  EXPECT_EQ(page.feedback_status->text(),
            QStringLiteral("已在本机记录。本次不会上传文档；如需人工处理，请按正式交付资料联系软件提供方。"));
  // Sending clears the text but keeps the chosen kind for the next message.
  EXPECT_EQ(page.issue_type_group->checkedId(), 2);

  // Without a chosen kind the record says "其他".
  page.issue_type_group->setExclusive(false);
  page.issue_type_group->button(2)->setChecked(false);
  page.message_input->setPlainText(QStringLiteral("第二条"));
  QTest::mouseClick(page.submit_button, Qt::LeftButton);
  EXPECT_EQ(page.last_feedback_record()->issue_type, QStringLiteral("其他"));
  EXPECT_EQ(page.last_feedback_record()->description, QStringLiteral("第二条"));

  // Both are in the file, one line each, and only its owner may read it.
  QFile kept(QString::fromStdString(file.string()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = kept.readAll().split('\n');
  ASSERT_EQ(lines.size(), 3);  // two lines and the empty text after the last line end
  const json::Value first = json::loads(lines[0].toStdString());
  EXPECT_EQ(first["issue_type"], "位置不准");
  EXPECT_EQ(first["description"], "第3页<b>表格</b>位置偏移");
  EXPECT_EQ(json::loads(lines[1].toStdString())["description"], "第二条");
  // The mask picks out the group and other bits, and none of them may be set.
  EXPECT_EQ(kept.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                  QFileDevice::WriteOther),
            QFileDevice::Permissions());

  // A folder that cannot be made: nothing is said to be kept, and the text stays in the box.
  std::ofstream(folder / "文件") << "x";
  page.set_feedback_file(folder / "文件" / "feedback.jsonl");
  page.message_input->setPlainText(QStringLiteral("第三条"));
  QTest::mouseClick(page.submit_button, Qt::LeftButton);
  EXPECT_TRUE(page.feedback_status->text().startsWith(QStringLiteral("反馈未能保存到本机：")))
      << page.feedback_status->text().toStdString();
  EXPECT_EQ(page.message_input->toPlainText(), QStringLiteral("第三条"));
  // The last record changes only after a successful save, so it still holds the second message.
  EXPECT_EQ(page.last_feedback_record()->description, QStringLiteral("第二条"));
}

TEST(SettingsHelpPage, NarrowAndShortBreakpoints) {
  PageSetup setup;
  SettingsHelpPage page(setup.options(""));
  page.show();
  struct Case {
    int width;
    int height;
    QMargins margins;
    int input_height;
    bool card_fixed;
    const char* screenshot;
  };
  // The rows sit on both sides of each limit: narrow starts below a width of 700, short below a
  // height of 650. The two are independent, so 600x600 takes the narrow margins together with the
  // short input height of 101, not 104. The last row follows two short ones on the same page,
  // which shows that the fixed card height is released again.
  const Case cases[] = {
      {699, 800, QMargins(16, 16, 16, 20), 104, false, "narrow"},
      {700, 800, QMargins(28, 20, 28, 20), 108, false, nullptr},
      {1000, 760, QMargins(28, 20, 28, 20), 108, false, "wide"},
      {1000, 649, QMargins(28, 20, 28, 20), 101, true, "short"},
      {600, 600, QMargins(16, 16, 16, 20), 101, true, nullptr},
      {1000, 650, QMargins(28, 20, 28, 20), 108, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    page.resize(c.width, c.height);
    // Lets pending resize and layout events run before the sizes are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.layout()->contentsMargins(), c.margins);
    EXPECT_EQ(page.message_input->height(), c.input_height);
    // Equal minimum and maximum heights mean that the card has a fixed height.
    EXPECT_EQ(page.feedback_card->minimumHeight() == page.feedback_card->maximumHeight(), c.card_fixed);
    // The column may not shrink below what its layout asks for, whatever the size of the page.
    EXPECT_EQ(page.card_column->minimumHeight(), page.card_column->layout()->sizeHint().height());
    if (c.screenshot) testing::save_screenshot(&page, QString::fromLatin1(c.screenshot));
  }
}

}  // namespace
}  // namespace tessaly
