/*
 * Shows how far a similarity run has come: a bar, a percentage and a status line with the elapsed
 * time. begin stores the clock's reading in started_ms_ and starts a one-second timer; timer ticks
 * and progress events then work out the time since that start and rewrite the line. The timer
 * stops when an event reaches 100 percent or when show_finished presents a completed run.
 * refresh_status only reads the stored fields, so a method that changes them must do so before
 * calling it.
 */
#include "ui_qt/pages/duplicate_progress_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "engine/similarity/duplicate_service.h"
#include "ui_qt/app/theme.h"

namespace tessaly::duplicate_progress_page {

namespace {

const char* const STYLE = R"(
#duplicateProgressEmbedded { background: transparent; }
QFrame#duplicateProgressCard { background: #FFFFFF; border: 1px solid #DCE4EF; border-radius: 10px; }
QLabel#duplicateCompactStatus { color: #243247; font-size: 13px; font-weight: 600; }
QProgressBar#duplicateProgressBar { background: #E8EEF7; border: none; border-radius: 5px; }
QProgressBar#duplicateProgressBar::chunk { background: #1769E8; border-radius: 5px; }
QLabel#duplicateProgressPercent { color: #1769E8; font-size: 18px; font-weight: 700; }
QLabel#duplicateProgressPercent[lowHeight="true"] { font-size: 14px; }
)";

// A steady clock does not jump when the system time is set. Its zero point means nothing by
// itself; only differences between two readings are used.
std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

QString elapsed_text(std::int64_t seconds) {
  // Both parts are padded to two digits. The seconds must not be negative, as the remainder would
  // be negative too; tick and show_finished clamp them to zero first.
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

DuplicateProgressPage::DuplicateProgressPage(std::function<void()> on_cancel, QWidget* parent, bool embedded)
    : QWidget(parent), on_cancel_(std::move(on_cancel)), clock_(steady_ms) {
  (void)embedded;
  setObjectName(QStringLiteral("duplicateProgressEmbedded"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QString::fromLatin1(STYLE));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("duplicateProgressCard"));
  auto* card_layout = new QVBoxLayout(card);
  card_layout_ = card_layout;
  card_layout->setContentsMargins(16, 10, 16, 10);
  card_layout->setSpacing(8);
  status_label = new QLabel(card);
  status_label->setObjectName(QStringLiteral("duplicateCompactStatus"));
  status_label->setTextFormat(Qt::PlainText);
  card_layout->addWidget(status_label);
  auto* bar_row = new QHBoxLayout;
  progress_bar = new QProgressBar(card);
  progress_bar->setObjectName(QStringLiteral("duplicateProgressBar"));
  progress_bar->setRange(0, 100);
  progress_bar->setValue(0);
  progress_bar->setTextVisible(false);
  progress_bar->setFixedHeight(10);
  bar_row->addWidget(progress_bar, 1);
  percent_label = new QLabel(QStringLiteral("0%"), card);
  percent_label->setObjectName(QStringLiteral("duplicateProgressPercent"));
  percent_label->setMinimumWidth(58);
  percent_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bar_row->addWidget(percent_label);
  card_layout->addLayout(bar_row);
  layout->addWidget(card);

  timer = new QTimer(this);
  // The timer is only prepared here; it starts in begin, so a page that has not begun a run does
  // not tick.
  timer->setInterval(1000);
  connect(timer, &QTimer::timeout, this, &DuplicateProgressPage::tick);
  refresh_status();
}

DuplicateProgressPage::~DuplicateProgressPage() = default;

void DuplicateProgressPage::set_low_layout(bool low) {
  if (low == low_) return;
  low_ = low;
  card_layout_->setContentsMargins(16, low ? 5 : 10, 16, low ? 5 : 10);
  card_layout_->setSpacing(low ? 2 : 8);
  // The style sheet's rule for the smaller percentage matches this property, so the name must be
  // the same in both places.
  theme::set_style_property(percent_label, "lowHeight", low);
}

// An empty function falls back to the steady clock, since calling an empty std::function throws.
// Change the clock before begin: a start taken from one clock cannot be compared with a reading of
// another.
void DuplicateProgressPage::set_clock(Clock clock) { clock_ = clock ? std::move(clock) : Clock(steady_ms); }

void DuplicateProgressPage::set_context(const QStringList& file_names, long long total_pairs, const QString& template_name) {
  (void)template_name;
  // Only the counts and the time text change here; percent_, the bar and started_ms_ are left for
  // begin to reset.
  file_count_ = file_names.size();
  total_pairs_ = total_pairs;
  completed_pairs_ = 0;
  elapsed_text_ = QStringLiteral("00:00");
  refresh_status();
}

void DuplicateProgressPage::begin() {
  percent_ = 0;
  completed_pairs_ = 0;
  progress_bar->setValue(0);
  percent_label->setText(QStringLiteral("0%"));
  // The new start must be stored before tick, which would otherwise measure from the start of an
  // earlier run.
  started_ms_ = clock_();
  timer->start();
  tick();
}

void DuplicateProgressPage::update_progress(const duplicate_service::DuplicateProgressEvent& event) {
  percent_ = event.percent();
  total_pairs_ = event.total_pairs();
  completed_pairs_ = event.completed_pairs();
  progress_bar->setValue(percent_);
  percent_label->setText(QStringLiteral("%1%").arg(percent_));
  // The stop comes before the last tick, which still writes the final time up to this event.
  if (percent_ >= 100) timer->stop();
  tick();
}

void DuplicateProgressPage::show_finished(long long file_count, long long total_pairs, std::int64_t seconds) {
  timer->stop();
  // A finished run has no start on this clock. Its time comes from the argument, so refresh_status
  // is called and not tick, which would write "00:00" without a start.
  started_ms_.reset();
  file_count_ = file_count;
  total_pairs_ = total_pairs;
  completed_pairs_ = total_pairs;
  percent_ = 100;
  progress_bar->setValue(100);
  percent_label->setText(QStringLiteral("100%"));
  elapsed_text_ = elapsed_text(std::max<std::int64_t>(0, seconds));
  refresh_status();
}

void DuplicateProgressPage::tick() {
  // Whole seconds, rounded down: a start at 5,000 and a reading of 7,900 give 2,900 ms and so 2
  // seconds. A reading before the start counts as zero.
  const std::int64_t seconds = started_ms_ ? std::max<std::int64_t>(0, clock_() - *started_ms_) / 1000 : 0;
  elapsed_text_ = elapsed_text(seconds);
  refresh_status();
}

void DuplicateProgressPage::refresh_status() {
  status_label->setText(QStringLiteral("● %1 · %2份文件 · %3组组合 · 用时%4")
                            .arg(percent_ >= 100 ? QStringLiteral("检查完成") : QStringLiteral("正在检查"))
                            .arg(file_count_)
                            .arg(total_pairs_)
                            .arg(elapsed_text_));
}

}  // namespace tessaly::duplicate_progress_page
