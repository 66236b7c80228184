/*
 * Prepares the path of an output and moves the finished file there. resolve_target makes the
 * user's path absolute without following a link in its last name, so that refuse_unsafe_target can
 * still see that link. publish repeats this check and then renames, turning a system error into
 * Chinese text through reason_of.
 */
#include "engine/base/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "engine/base/errors.h"

namespace tessaly::output_file {

namespace fs = std::filesystem;

std::string reason_of(int error_number) {
  switch (error_number) {
    case ENOSPC: return "磁盘空间不足";
    case EDQUOT: return "磁盘配额已用完";
    case EACCES:
    case EPERM: return "没有写入权限";
    case EROFS: return "磁盘为只读";
    case ENOENT:
    case ENOTDIR: return "保存文件夹不存在";
    case ENAMETOOLONG: return "文件名过长";
    case EIO: return "磁盘读写错误";
    case ENOMEM: return "内存不足";
    case EMFILE:
    case ENFILE: return "打开的文件过多";
    case EXDEV: return "临时文件与保存位置不在同一磁盘";
    default: return "系统错误 " + std::to_string(error_number);
  }
}

std::string fit_file_name(std::string_view stem, std::string_view tail, std::size_t limit) {
  std::size_t keep = stem.size();
  if (stem.size() + tail.size() > limit) {
    // With 300 bytes of three-byte characters, a 5-byte tail and limit 255, keep starts at 250,
    // inside a character, and steps back to 249. A tail that fills the limit alone leaves no stem.
    keep = tail.size() < limit ? limit - tail.size() : 0;
    // Back to the start of a character: a UTF-8 continuation byte is 10xxxxxx.
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
  }
  return std::string(stem.substr(0, keep)) + std::string(tail);
}

std::string save_failure(int error_number, const fs::path& path) {
  return "无法保存文件（" + reason_of(error_number) + "）：" + path.string();
}

fs::path resolve_target(const fs::path& path) {
  fs::path out = path;
  const std::string raw = path.string();
  if (!raw.empty() && raw[0] == '~' && (raw.size() == 1 || raw[1] == '/')) {
    // "~/a" skips two bytes, because a remainder starting with '/' would replace the home
    // directory when joined. A lone "~" has one byte, hence the min.
    if (const char* home = std::getenv("HOME")) out = fs::path(home) / raw.substr(std::min<std::size_t>(2, raw.size()));
  }
  out = fs::absolute(out).lexically_normal();
  if (!out.has_filename()) return fs::weakly_canonical(out);
  return fs::weakly_canonical(out.parent_path()) / out.filename();
}

void refuse_unsafe_target(const fs::path& target) {
  struct stat status {};
  // lstat describes a link itself, where stat would describe the file it points to.
  if (::lstat(target.c_str(), &status) != 0) return;  // nothing there yet (or not reachable: the write says why)
  if (S_ISLNK(status.st_mode)) throw errors::OSError(std::string(LINK_TARGET_MESSAGE) + target.string());
  if (!S_ISREG(status.st_mode)) throw errors::OSError(std::string(NOT_REGULAR_TARGET_MESSAGE) + target.string());
}

void publish(const fs::path& temporary, const fs::path& target) {
  refuse_unsafe_target(target);
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    // errno is saved first, since building the message could change it.
    const int error = errno;
    if (error == EISDIR || error == ENOTEMPTY || error == EEXIST)
      throw errors::OSError(std::string(NOT_REGULAR_TARGET_MESSAGE) + target.string());
    throw SaveFailure(error, target);
  }
}

}  // namespace tessaly::output_file
