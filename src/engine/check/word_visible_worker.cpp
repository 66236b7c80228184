#include "engine/check/word_visible_worker.h"

#include <algorithm>
#include <csignal>
#include <exception>
#include <mutex>
#include <ostream>
#include <system_error>
#include <utility>

#include "engine/app/user_paths.h"
#include "engine/base/child_process.h"
#include "engine/base/numbers.h"
#include "engine/base/text.h"
#include "engine/layout/office_instance.h"
#include "engine/layout/soffice_support.h"

namespace tessaly::word_visible_worker {

namespace fs = std::filesystem;

// The office's own ending (up to its polite shut-down's grace) fits before the parent's wait ends.
static_assert(OFFICE_TIMEOUT + std::chrono::seconds(15) <= WORKER_TIMEOUT);

namespace {

constexpr std::string_view NO_NAME = "文本框";

std::mutex settings_mutex;
WorkerSettings current_settings;

}  // namespace

void set_worker_settings(WorkerSettings settings) {
  std::lock_guard lock(settings_mutex);
  current_settings = std::move(settings);
}

WorkerSettings worker_settings() {
  std::lock_guard lock(settings_mutex);
  return current_settings;
}

std::optional<json::Value> word_visible_text_runs(const std::string& path, std::stop_token stop) {
  const WorkerSettings settings = worker_settings();
  const fs::path& program = settings.executable;
  if (program.empty()) return std::nullopt;
  std::error_code error;
  fs::path document = fs::absolute(fs::path(path), error);
  if (error) return std::nullopt;
  child_process::ChildOutcome outcome;
  try {
    outcome = child_process::run_child(
        {.args = {program.string(), "--word-visible-worker", document.string()},
         .env = std::nullopt,
         .log = {},
         .timeout = settings.timeout,
         .stop = std::move(stop)});
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (outcome.timed_out || outcome.cancelled || outcome.exit_status != 0) return std::nullopt;
  // The answer is ASCII; anything else is no answer of the worker.
  json::Value answer;
  try {
    answer = json::loads(outcome.output);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!answer.is_object()) return std::nullopt;
  auto ok = answer.find("ok");
  auto runs = answer.find("runs");
  if (ok == answer.end() || !ok->is_boolean() || !ok->get<bool>()) return std::nullopt;
  if (runs == answer.end() || !runs->is_array()) return std::nullopt;
  return std::move(*runs);
}

std::string answer_text(bool ok, const json::Value& runs) {
  json::Value answer = json::Value::object();
  answer["ok"] = ok;
  answer["runs"] = runs.is_array() ? runs : json::Value::array();
  return answer.dump(-1, ' ', true, json::Value::error_handler_t::replace);
}

int main(const std::vector<std::string>& args, std::ostream& out, const RunReader& reader) {
  if (args.size() != 1) return 2;
  // The worker talks to its office over a local socket. An office that goes away while a call is
  // written (one that could not open the document, on a busy machine) must end in an error that
  // the worker answers and cleans up after, not in SIGPIPE killing the worker before it has
  // answered and ended its office, which would then be left running.
  std::signal(SIGPIPE, SIG_IGN);
  std::optional<json::Value> runs;
  try {
    runs = reader ? reader(args[0]) : word_visible_text_runs_in_process(args[0]);
  } catch (const std::exception&) {
    runs.reset();
  }
  const bool ok = runs.has_value() && runs->is_array();
  out << answer_text(ok, ok ? *runs : json::Value::array()) << '\n';
  out.flush();
  return ok ? 0 : 3;
}

json::Value shape_runs(const std::vector<layout::ShapeText>& shapes) {
  json::Value runs = json::Value::array();
  for (const auto& shape : shapes) {
    const std::string object_id = shape.name.empty() ? std::string(NO_NAME) : shape.name;
    const json::Value page = shape.page && *shape.page > 0 ? json::Value(*shape.page) : json::Value(nullptr);
    json::Value run;  // the run being extended; null when none is open
    auto close = [&] {
      if (!run.is_null()) runs.push_back(std::move(run));
      run = nullptr;
    };
    for (const auto& span : shape.spans) {
      json::Value fonts = json::Value::array();
      // Word names the East Asian, the ASCII and the other (high ANSI) font of a character; the
      // office keeps one western font for the last two, and the complex-script font is none of them.
      for (const std::string* name : {&span.font_asian, &span.font_western}) {
        std::string font = text::strip(*name);
        if (!font.empty() && std::find(fonts.begin(), fonts.end(), font) == fonts.end()) fonts.push_back(std::move(font));
      }
      const double size = numbers::round_half_even(span.height, 2);
      const json::Value sizes = size > 0 ? json::Value::array({size}) : json::Value::array();
      // The marks that end a run are ASCII, so the text splits on their bytes.
      std::size_t start = 0;
      while (start <= span.text.size()) {
        const std::size_t end = span.text.find_first_of("\a\n\r", start);
        const std::string piece = span.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) {
          if (!run.is_null() && run["fonts"] == fonts && run["sizes"] == sizes) {
            run["text"] = run["text"].get<std::string>() + piece;
          } else {
            close();
            run = json::Value::object();
            run["text"] = piece;
            run["fonts"] = fonts;
            run["sizes"] = sizes;
            run["object_id"] = object_id;
            run["page"] = page;
          }
        }
        if (end == std::string::npos) break;
        close();
        start = end + 1;
      }
    }
    close();
  }
  return runs;
}

std::optional<json::Value> word_visible_text_runs_in_process(const std::string& path) {
  try {
    const auto soffice = layout::soffice_support::find_soffice({});
    if (!soffice) return std::nullopt;
    std::error_code error;
    const fs::path document = fs::absolute(fs::path(path), error);
    if (error || !fs::is_regular_file(document, error)) return std::nullopt;
    layout::OfficeSettings settings;
    settings.soffice = *soffice;
    settings.fonts_conf = layout::soffice_support::find_fonts_conf({});
    // Beside the program's own office profile, which a running program holds.
    settings.profile_folder = user_paths::build_user_data_paths().temp().parent_path() / "libreoffice_worker_profile";
    // Destroying the instance ends the office before the answer is written.
    layout::OfficeInstance office(std::move(settings));
    return shape_runs(office.read_shape_texts(document, OFFICE_TIMEOUT));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tessaly::word_visible_worker
