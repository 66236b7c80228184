#pragma once
// The progress view of a similarity run: a one-line status (state, files, pairs, elapsed time)
// above a progress bar and the percentage.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QVBoxLayout;
class QTimer;

namespace tessaly::duplicate_service {
class DuplicateProgressEvent;
}

namespace tessaly::duplicate_progress_page {

// Milliseconds on a monotonic clock.
using Clock = std::function<std::int64_t()>;

// "01:15" for 75 s; minutes are not folded into hours ("100:00" for 6,000 s).
QString elapsed_text(std::int64_t seconds);

class DuplicateProgressPage : public QWidget {
  Q_OBJECT

 public:
  // Only the embedded form exists; its cancel callback is kept and never called (the similarity
  // page's start button cancels).
  explicit DuplicateProgressPage(std::function<void()> on_cancel = {}, QWidget* parent = nullptr, bool embedded = true);
  ~DuplicateProgressPage() override;

  // Before a run: the number of files and the total pairs; the names are not shown.
  void set_context(const QStringList& file_names, long long total_pairs, const QString& template_name = {});
  // Starts a run: zero progress, the clock restarted, the 1,000 ms timer running.
  void begin();
  void update_progress(const duplicate_service::DuplicateProgressEvent& event);
  // A finished run shown again (a stored result): its files, pairs and time, at 100 %.
  void show_finished(long long file_count, long long total_pairs, std::int64_t seconds);

  // The low layout of a low page (the similarity page decides): the card closes up around its
  // lines and the percentage is smaller.
  void set_low_layout(bool low);
  bool low_layout() const { return low_; }

  // Replaces the monotonic clock (tests drive time with it).
  void set_clock(Clock clock);
  // What a timer tick does: the elapsed time and the status line refreshed.
  void tick();

  const QString& elapsed() const { return elapsed_text_; }
  int percent() const { return percent_; }

  QLabel* status_label = nullptr;
  QProgressBar* progress_bar = nullptr;
  QLabel* percent_label = nullptr;
  QTimer* timer = nullptr;

 private:
  void refresh_status();

  std::function<void()> on_cancel_;
  QVBoxLayout* card_layout_ = nullptr;
  bool low_ = false;
  Clock clock_;
  std::optional<std::int64_t> started_ms_;
  int percent_ = 0;
  long long file_count_ = 0;
  long long total_pairs_ = 0;
  long long completed_pairs_ = 0;
  QString elapsed_text_ = QStringLiteral("00:00");
};

}  // namespace tessaly::duplicate_progress_page
