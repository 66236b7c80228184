#pragma once
// The process entry: the command-line switches, the window start and the report of a failed start.
#include <QString>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::launcher {

// The exit code of the uninstall request: 0 no instance or it stopped within stop_timeout_ms,
// 2 refused, 3 accepted but still answering, 4 no valid answer.
int run_uninstall_request(const QString& server_name, int stop_timeout_ms = 15000);

// Writes the code as ASCII digits without a line end, over an existing file; whether it could.
bool write_result_file(const std::filesystem::path& path, int code);

// Writes the start-up failure to the operation log (the default one when none is given) and
// returns the text of the failure box: "启动失败：" + the message, then "\n\n错误日志：" and the
// log's path when the line was written.
QString startup_failure_text(const std::exception& error,
                             const std::optional<std::filesystem::path>& log_path = std::nullopt);

// Shows the failure box (no owner, titled with the product name); without a display the text
// goes to standard error.
void show_startup_failure(const QString& text);

// Dispatches on the first argument and returns the process's exit code.
int main(int argc, char** argv);

}  // namespace tessaly::launcher
