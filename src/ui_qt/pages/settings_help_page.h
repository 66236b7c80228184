#pragma once
// The settings and help page: the software version with the update check and the notes of the
// current release, and the feedback form (kept in memory on this machine only) with the support
// contact. The update check is the program's only network use; every outcome ends in a dialog.
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui_qt/dialogs/unified_dialogs.h"

class QButtonGroup;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QUrl;
class QVBoxLayout;

namespace tessaly::update_controller {
class UpdateController;
}
namespace tessaly::update_service {
class UpdateCheckResult;
}

namespace tessaly::settings_help_page {

inline constexpr std::array<const char*, 5> CURRENT_RELEASE_NOTES = {
    "完善页面与表格格式检查，包括总页数、每页行数、表格字体、字号、行距、边框及对齐方式。",
    "完善自动编号、混合多级编号及图片、文本框、线条和组合图形格式检查。",
    "检查结果明确显示实际字体、字号、行距等具体情况，并区分“不符合”和“需人工复核”。",
    "优化结果详情、Excel明细和问题标注Word，保持问题位置及检查结果一致。",
    "优化页眉页脚页码、脚注尾注定位、规则设置和文档整理流程的稳定性。",
};
// The kinds of problem, ids 0 to 3.
inline constexpr std::array<const char*, 4> FEEDBACK_ISSUE_TYPES = {"漏报", "误报", "位置不准", "其他"};
// The longest feedback text, in code points.
inline constexpr int FEEDBACK_MAX_CHARACTERS = 500;
inline constexpr int UPDATE_BUTTON_RESET_MS = 1800;
// Below these the page is narrow or short.
inline constexpr int NARROW_WIDTH = 700;
inline constexpr int SHORT_HEIGHT = 650;

// The support contact: the `technical_support_qq` setting of the program's runtime
// configuration (read once), empty when it is missing.
const QString& TECHNICAL_SUPPORT_QQ();
QString read_technical_support_qq(const std::filesystem::path& config_path);

// One of the four fixed messages for a failure text of the update controller.
QString update_failure_message(const QString& failure_text);

// Whether a service address names a real update service: false for a host under a name kept
// for examples and tests, which never resolves ("example", "invalid", "test" and
// "example.com/.net/.org"): such an address stands where no service has been configured.
bool names_update_service(const std::string& service_url);

// The text cut to its first `limit` code points (a surrogate pair is never split).
QString first_code_points(const QString& text, int limit);
int code_point_count(const QString& text);

struct FeedbackRecord {
  QString issue_type;
  QString description;
};

// The file the feedback is kept in: "feedback.jsonl" in the per-user settings folder, one JSON
// object a line ("time", "issue_type", "description"), readable and writable by its owner only.
std::filesystem::path feedback_file_path();
// Appends one record to `file` (creating it, and its folder, for the owner only). Throws
// errors::OSError with the system's reason when it cannot.
void keep_feedback(const FeedbackRecord& record, const std::filesystem::path& file);


// Where the page takes its update service from; the defaults are the program's own.
struct SettingsHelpOptions {
  std::optional<std::filesystem::path> runtime_config_path;
  std::optional<bool> frozen;
  std::optional<std::vector<std::string>> trusted_download_hosts;
  int reset_interval_ms = UPDATE_BUTTON_RESET_MS;
  // Opens a download address; the desktop's handler when empty. False when it refused.
  std::function<bool(const QUrl&)> open_url;
};

class SettingsHelpPage : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsHelpPage(QWidget* parent = nullptr);
  explicit SettingsHelpPage(SettingsHelpOptions options, QWidget* parent = nullptr);
  ~SettingsHelpPage() override;

  // True without an update controller; otherwise whether the running check's thread stopped
  // within the time-out.
  bool shutdown_updates(int timeout_ms = 10000);

  update_controller::UpdateController* update_controller() const { return controller_; }
  const std::optional<FeedbackRecord>& last_feedback_record() const { return last_feedback_record_; }
  void set_feedback_file(std::filesystem::path file) { feedback_file_ = std::move(file); }
  // The page's dialog while it is open, else null.
  dialogs::UnifiedDialog* visible_dialog() const;

  // The controls the user works with.
  QPushButton* update_button = nullptr;
  QPushButton* release_notes_button = nullptr;
  QButtonGroup* issue_type_group = nullptr;
  QPlainTextEdit* message_input = nullptr;
  QLabel* message_count = nullptr;
  QPushButton* submit_button = nullptr;
  QLabel* feedback_status = nullptr;
  QLabel* support_line = nullptr;
  QFrame* feedback_card = nullptr;
  QWidget* card_column = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build_update_controller();
  void build_page();
  QFrame* build_version_card();
  QFrame* build_feedback_card();
  void apply_breakpoints();

  void on_update_clicked();
  void on_busy_changed(bool busy);
  void on_check_completed(const update_service::UpdateCheckResult& result);
  void on_check_failed(const QString& text);
  void set_pending_text(const QString& text);
  void apply_pending_text();
  void on_reset_timeout();
  void show_release_notes();

  void on_message_changed();
  void submit_feedback();

  void show_dialog(const QString& tone, const QString& title, const QString& message,
                   const std::vector<std::pair<QString, QString>>& actions = {},
                   std::function<void()> on_accept = {});

  SettingsHelpOptions options_;
  update_controller::UpdateController* controller_ = nullptr;
  // The configuration names no update service (a placeholder address).
  bool service_unconfigured_ = false;
  bool checking_ = false;
  QString pending_text_;
  QTimer reset_timer_;
  dialogs::DialogSlot<dialogs::UnifiedDialog> last_dialog_;
  std::optional<FeedbackRecord> last_feedback_record_;
  // Where the feedback goes (tests choose it); none: feedback_file_path().
  std::optional<std::filesystem::path> feedback_file_;
  QVBoxLayout* outer_layout_ = nullptr;
};

}  // namespace tessaly::settings_help_page
