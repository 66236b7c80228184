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
//
// The worker reads through an office of its own (layout/office_instance, with a profile of its
// own beside the program's), so that a document that brings the office down or hangs it costs the
// check only its fonts and sizes. That office runs in a process group of its own, which stopping
// the worker's group does not reach: the worker's office time-out is kept below the parent's wait,
// so the worker always ends its office itself before the parent would stop the worker.
#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/base/json.h"

namespace tessaly::layout {
struct ShapeText;
}

namespace tessaly::word_visible_worker {

// How long the parent waits for the worker.
inline constexpr std::chrono::milliseconds WORKER_TIMEOUT{90'000};
// How long the worker's office may take for the document, its start included.
inline constexpr std::chrono::milliseconds OFFICE_TIMEOUT{70'000};

// The program the parent starts and how long it waits for it.
struct WorkerSettings {
  // The program's own path, set by its launcher; empty (a library user, a test program): no
  // worker is started and the checks judge the XML.
  std::filesystem::path executable{};
  std::chrono::milliseconds timeout = WORKER_TIMEOUT;
};
void set_worker_settings(WorkerSettings settings);
WorkerSettings worker_settings();

// The runs the worker read from the document at `path` (made absolute), or nullopt when it could
// not be started, failed, ran past the time-out, was stopped through `stop` (its process group
// killed) or gave no object with "ok" true and a "runs" array.
std::optional<json::Value> word_visible_text_runs(const std::string& path, std::stop_token stop = {});

// Reads the runs of a document in this process: an array (empty when no shape holds text), or
// nullopt when the office program cannot be used.
using RunReader = std::function<std::optional<json::Value>(const std::string& path)>;
// The reader through an office started for the purpose (nullopt: no office installed, the
// document cannot be read, or the office failed or ran past OFFICE_TIMEOUT).
std::optional<json::Value> word_visible_text_runs_in_process(const std::string& path);

// The shapes' text as runs: per shape, consecutive characters with the same font names (East
// Asian, then western, which stands for Word's ASCII and high-ANSI fonts; the complex-script font is
// not among them; trimmed, empty ones and repeats left out) and the same height (rounded
// to 2 places; no size when it is not above 0). A paragraph end, a line break or a cell end ends a
// run and belongs to none. Each run: "text", "fonts", "sizes", "object_id" (the shape's name, or
// "文本框"), "page" (a positive page, else null).
json::Value shape_runs(const std::vector<layout::ShapeText>& shapes);

// The worker's answer as written: compact, every non-ASCII character escaped.
std::string answer_text(bool ok, const json::Value& runs);

// The worker's entry with the arguments after the switch: writes the answer to `out` (flushed)
// and returns the exit code. The reader defaults to word_visible_text_runs_in_process.
int main(const std::vector<std::string>& args, std::ostream& out, const RunReader& reader = {});

}  // namespace tessaly::word_visible_worker
