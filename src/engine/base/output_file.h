#pragma once
// Writing a finished output (a report, a marked copy) to the path the user chose: the output is
// made as a new file in the target's folder and renamed over the target, so the rename replaces
// the folder entry itself and never writes through a symbolic link; a target that is a link or
// anything but a regular file is refused before any work.
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/base/errors.h"

namespace tessaly::output_file {

inline constexpr std::string_view LINK_TARGET_MESSAGE = "保存位置是一个符号链接，为避免改写它指向的文件，已拒绝保存：";
inline constexpr std::string_view NOT_REGULAR_TARGET_MESSAGE = "保存位置已被文件夹或其他非普通文件占用，无法保存：";

// A short Chinese reason for an operating-system error number ("磁盘空间不足", ...).
std::string reason_of(int error_number);

// "无法保存文件（{reason}）：{path}"
std::string save_failure(int error_number, const std::filesystem::path& path);

// A failed save: save_failure's text, with the error number kept so that a caller that wrote
// through a temporary can name its own target instead.
class SaveFailure : public errors::OSError {
 public:
  SaveFailure(int error_number, const std::filesystem::path& path)
      : errors::OSError(save_failure(error_number, path)), error_number_(error_number) {}
  int error_number() const noexcept { return error_number_; }

 private:
  int error_number_;
};

// `stem` + `tail` within `limit` bytes (a file name's limit on the usual file systems): the stem
// is shortened, at a character boundary, as far as needed; the tail stays whole.
inline constexpr std::size_t FILE_NAME_LIMIT = 255;
std::string fit_file_name(std::string_view stem, std::string_view tail, std::size_t limit = FILE_NAME_LIMIT);

// The path with the home directory ("~") expanded, made absolute, its folder's links resolved
// and its last name kept as written (a link there is not followed).
std::filesystem::path resolve_target(const std::filesystem::path& path);

// Throws errors::OSError (one of the messages above, then the path) when `target` exists and is
// a symbolic link, dangling or not, or anything but a regular file.
void refuse_unsafe_target(const std::filesystem::path& target);

// Moves `temporary` (a file in the target's folder) to `target` by one rename, after
// refuse_unsafe_target. Throws errors::OSError (SaveFailure where the system refused) on failure; `temporary` is then left to the caller.
void publish(const std::filesystem::path& temporary, const std::filesystem::path& target);

}  // namespace tessaly::output_file
