// How well the main window answers while it checks a document.
//
//   bench_window_responsiveness DOCUMENT.docx [RULES.json] [--export-marked-copy] [--scripted-layout]
//                               [--size WIDTHxHEIGHT]
//
// Opens the real main window offscreen (per-user folders in a temporary folder, so the history
// and the rule library start empty), loads the rule set (every check on when none is given),
// chooses the document through the check page's chooser and clicks "开始检查": the check runs with
// page location through the page's own flow, up to the saved history record. A 10 ms timer ticks
// on the GUI thread all the while; the longest gap between two ticks is the longest time the
// window did not answer. With --export-marked-copy the marked copy is exported after the check
// (into the temporary folder) and its export counts too.
//
// Prints the longest stall, the number of stalls over 100 ms, the five longest with the progress
// message shown when each ended, the run's wall time and the peak resident memory of the process.
// With --scripted-layout pages come from the scripted layout backend (paging by explicit breaks)
// instead of LibreOffice, so that documents far larger than an office lays out in reasonable time
// can be run through the window. With --size the window is resized before the check (680x560 runs
// the check page's low layout).
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/json.h"
#include "engine/layout/scripted_backend.h"
#include "engine/rules/rule_library.h"
#include "support/rule_sets.h"
#include "ui_qt/app/icons.h"
#include "ui_qt/app/main_window.h"
#include "ui_qt/app/theme.h"
#include "ui_qt/pages/document_check_page.h"
#include "ui_qt/services/rule_controller.h"

namespace {

namespace fs = std::filesystem;
using tessaly::json::Value;

struct Stall {
  qint64 at_ms;
  qint64 length_ms;
  QString message;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  bool export_marked_copy = false;
  bool scripted_layout = false;
  int window_width = 0;
  int window_height = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &window_width, &window_height) != 2 || window_width <= 0 || window_height <= 0) {
        std::fprintf(stderr, "--size takes WIDTHxHEIGHT, such as 680x560\n");
        return 2;
      }
    } else if (arg == "--export-marked-copy") {
      export_marked_copy = true;
    } else if (arg == "--scripted-layout") {
      scripted_layout = true;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty() || positional.size() > 2) {
    std::fprintf(stderr,
                 "usage: bench_window_responsiveness DOCUMENT.docx [RULES.json] [--export-marked-copy] "
                 "[--scripted-layout] [--size WIDTHxHEIGHT]\n");
    return 2;
  }
  const fs::path document = fs::absolute(positional[0]);
  if (scripted_layout) tessaly::layout::set_default_backend(std::make_shared<tessaly::layout::ScriptedBackend>());

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir folders;
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "VLM_DOCUMENTS_DIR"}) {
    qputenv(name, QDir(folders.path()).filePath(QString::fromLatin1(name)).toUtf8());
  }
  QApplication app(argc, argv);
  tessaly::icons::set_resource_directory(QStringLiteral(TESSALY_SOURCE_DIR "/src/ui_qt/resources"));

  const Value rules = positional.size() == 2 ? Value::parse(read_text(positional[1])) : tessaly::testing::all_checks_on_rules();
  QSettings settings(QDir(folders.path()).filePath(QStringLiteral("window_state.ini")), QSettings::IniFormat);
  tessaly::main_window::MainWindowOptions options;
  options.window_settings = &settings;
  tessaly::main_window::MainWindow window(std::move(options));
  window.setStyleSheet(tessaly::theme::application_stylesheet());
  // The rule set goes into the (empty) rule library and is loaded from there, as a user would.
  window.rule_controller().load(tessaly::rule_library::create_rule(std::string("基准规则"), rules).rule_id());
  window.show();
  if (window_width > 0) window.resize(window_width, window_height);
  QApplication::processEvents();

  QElapsedTimer clock;
  std::vector<Stall> stalls;
  qint64 last_tick = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    stalls.push_back({now, now - last_tick, window.document_check_page->progress_message()});
    last_tick = now;
  });

  bool ended = false;
  QString ending;
  const auto end_with = [&](const QString& text) {
    ending = text;
    ended = true;
  };
  QObject::connect(&window, &tessaly::main_window::MainWindow::check_workflow_finished, [&] { end_with(QStringLiteral("completed")); });
  QObject::connect(&window, &tessaly::main_window::MainWindow::check_workflow_cancelled, [&] { end_with(QStringLiteral("cancelled")); });
  QObject::connect(&window, &tessaly::main_window::MainWindow::check_workflow_failed,
                   [&](const QString& text) { end_with(QStringLiteral("failed: ") + text); });

  clock.start();
  ticker.start();
  // The check page's own flow: choose the document, then click the start button.
  window.document_check_page->set_document_chooser([document](QWidget*) { return std::optional<fs::path>(document); });
  window.document_check_page->choose_document();
  // The card is read on a worker; the ticker keeps running meanwhile.
  while (window.document_check_page->is_reading_document()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  if (!window.document_check_page->selected_document_path()) {
    std::fprintf(stderr, "the check page refused the document\n");
    return 1;
  }
  window.document_check_page->start_button()->click();
  if (!window.check_task.is_running()) {
    std::fprintf(stderr, "the check did not start: %s\n", window.last_check_error.toUtf8().constData());
    return 1;
  }
  while (!ended) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const qint64 check_ms = clock.elapsed();

  qint64 export_ms = -1;
  if (export_marked_copy && ending == QLatin1String("completed")) {
    const QString target = QDir(folders.path()).filePath(QStringLiteral("marked.docx"));
    window.file_questions.save_file = [target](QWidget*, const QString&, const QString&, const QString&) { return target; };
    const qint64 from = clock.elapsed();
    window.document_check_page->export_marked_copy_button()->click();
    // The export has ended once its button is restored and a notice or warning is up.
    while (!window.document_check_page->export_marked_copy_button()->isEnabled() ||
           (!window.last_dialog.is_visible() && !window.last_warning)) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    export_ms = clock.elapsed() - from;
  }
  // Let late work (the history page's refresh) run under the ticker too.
  const qint64 settle_until = clock.elapsed() + 1000;
  while (clock.elapsed() < settle_until) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  ticker.stop();

  std::vector<Stall> longest = stalls;
  std::sort(longest.begin(), longest.end(), [](const Stall& a, const Stall& b) { return a.length_ms > b.length_ms; });
  const long over = std::count_if(stalls.begin(), stalls.end(), [](const Stall& s) { return s.length_ms > 100; });
  std::printf("document: %s\n", document.string().c_str());
  std::printf("run: %s, %.1f s to the end of the check flow\n", ending.toUtf8().constData(), check_ms / 1000.0);
  if (export_ms >= 0) std::printf("marked-copy export: %.1f s\n", export_ms / 1000.0);
  std::printf("ticks: %zu\n", stalls.size());
  std::printf("longest stall: %lld ms\n", static_cast<long long>(longest.empty() ? 0 : longest.front().length_ms));
  std::printf("stalls over 100 ms: %ld\n", over);
  for (std::size_t i = 0; i < std::min<std::size_t>(5, longest.size()); ++i) {
    std::printf("  %6lld ms ending at %7.2f s (%s)\n", static_cast<long long>(longest[i].length_ms),
                longest[i].at_ms / 1000.0, longest[i].message.toUtf8().constData());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return ending == QLatin1String("completed") ? 0 : 1;
}
