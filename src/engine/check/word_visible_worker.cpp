#include "engine/check/word_visible_worker.h"

#include <exception>
#include <mutex>
#include <ostream>
#include <system_error>
#include <utility>

#include "engine/base/child_process.h"

namespace tessaly::word_visible_worker {

namespace fs = std::filesystem;

namespace {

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

std::optional<json::Value> word_visible_text_runs(const std::string& path) {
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
         .timeout = settings.timeout});
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (outcome.timed_out || outcome.exit_status != 0) return std::nullopt;
  // The answer is ASCII; anything else is no answer of the worker.
  json::Value answer = json::Value::parse(outcome.output, nullptr, false);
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

std::optional<json::Value> word_visible_text_runs_in_process(const std::string&) {
  // No reading of drawing shapes through the office layer yet: the caller judges the XML.
  return std::nullopt;
}

}  // namespace tessaly::word_visible_worker
