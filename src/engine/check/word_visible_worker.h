#pragma once
// The visible-text worker: a child process of the program (started with "--word-visible-worker"
// and one document path) that reads the text of the document's drawing shapes as the office
// program lays it out (fonts and sizes as applied, the shape's name, the page of its anchor) and
// answers with one JSON object on standard output, ASCII only:
//   {"ok":true,"runs":[{"text":...,"fonts":[...],"sizes":[...],"object_id":...,"page":...}]}
// Exit codes: 0 read (also with no runs), 2 not exactly one argument (nothing written), 3 the
// office program could not be used ("ok" false, no runs).
//
// The parent side (word_visible_text_runs) runs the worker under a time-out and gives up on any
// answer it cannot use; the checks then judge the package XML.
#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/json.h"

namespace tessaly::word_visible_worker {

// The program the parent starts and how long it waits for it.
struct WorkerSettings {
  // The program's own path, set by its launcher; empty (a library user, a test program): no
  // worker is started and the checks judge the XML.
  std::filesystem::path executable{};
  std::chrono::milliseconds timeout{90'000};
};
void set_worker_settings(WorkerSettings settings);
WorkerSettings worker_settings();

// The runs the worker read from the document at `path` (made absolute), or nullopt when it could
// not be started, failed, ran past the time-out or gave no object with "ok" true and a "runs"
// array.
std::optional<json::Value> word_visible_text_runs(const std::string& path);

// Reads the runs of a document in this process: an array (empty when no shape holds text), or
// nullopt when the office program cannot be used.
using RunReader = std::function<std::optional<json::Value>(const std::string& path)>;
// The reader through the program's office layer.
std::optional<json::Value> word_visible_text_runs_in_process(const std::string& path);

// The worker's answer as written: compact, every non-ASCII character escaped.
std::string answer_text(bool ok, const json::Value& runs);

// The worker's entry with the arguments after the switch: writes the answer to `out` (flushed)
// and returns the exit code. The reader defaults to word_visible_text_runs_in_process.
int main(const std::vector<std::string>& args, std::ostream& out, const RunReader& reader = {});

}  // namespace tessaly::word_visible_worker
