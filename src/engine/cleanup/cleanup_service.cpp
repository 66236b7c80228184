/*
 * Runs a chosen list of cleanup actions over one DOCX file and publishes the result under a new
 * name, writing nothing to the source. CleanupService::run drives it: validate the request, copy
 * the source to a backup and to a hidden working file, let each action turn the working file into
 * a candidate that replaces it, then check the working file and rename it to the output. An action
 * that throws becomes a failed result and the run goes on; a failure elsewhere ends the run. The
 * phase string, the results and the scratch paths are shared by the steps, the lambdas and the
 * catch blocks.
 */
#include "engine/docx/part_names.h"
#include "engine/cleanup/cleanup_service.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <thread>
#include <system_error>

#include "engine/app/app_logging.h"
#include "engine/app/temp_sweep.h"
#include "engine/app/user_paths.h"
#include "engine/base/errors.h"
#include "engine/base/numbers.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/base/zip_archive.h"
#include "engine/docx/package.h"
#include "engine/cleanup/cleanup_inventory.h"
#include "engine/cleanup/conservative_cleanup.h"
#include "engine/reading/word_utils.h"
#include "engine/rules/rule_library.h"

namespace tessaly::cleanup_service {

namespace fs = std::filesystem;
namespace ca = cleanup_actions;

// ---- Records ----------------------------------------------------------------------------------

CleanupProgressEvent::CleanupProgressEvent(Fields fields) : f_(std::move(fields)) {
  // Both ends are allowed, since run finishes with 100. A throw here surfaces inside run's report
  // and ends the run, so percentages computed there must stay in range.
  if (f_.percent < 0 || f_.percent > 100) throw errors::ValueError("整理进度必须在0到100之间");
  if (f_.completed_count < 0 || f_.pending_count < 0 || f_.failed_count < 0 || f_.processed_count < 0)
    throw errors::ValueError("整理进度计数不能为负数");
}

CleanupActionResult::CleanupActionResult(Fields fields) : f_(std::move(fields)) {
  // The count and the details must agree: details with quantities 2 and 3 need a processed_count
  // of 5, and a changed result without details needs 0.
  long long sum = 0;
  for (const auto& d : f_.details) sum += d.quantity();
  if (f_.changed && f_.processed_count != sum) throw errors::ValueError("整理结果数量必须等于逐条明细数量");
  // Skipped and failed results therefore carry no count and no details, so totals taken over a
  // mixed list are not inflated by them.
  if (!f_.changed && (f_.processed_count != 0 || !f_.details.empty()))
    throw errors::ValueError("未修改项目不能包含处理数量或明细");
}

CleanupActionResult CleanupActionResult::with_details(std::vector<cleanup_actions::CleanupChangeDetail> details) const {
  // Goes through the constructor so that the count check runs again: details whose quantities add
  // up to another sum throw, and this object stays as it was.
  Fields copy = f_;
  copy.details = std::move(details);
  return CleanupActionResult(std::move(copy));
}

namespace {
long long count_status(const std::vector<CleanupActionResult>& results, std::string_view status) {
  long long n = 0;
  for (const auto& r : results) n += r.status() == status ? 1 : 0;
  return n;
}
}  // namespace

long long CleanupOutcome::succeeded_count() const { return count_status(action_results, STATUS_DONE); }
long long CleanupOutcome::failed_count() const { return count_status(action_results, STATUS_FAILED); }
long long CleanupOutcome::skipped_count() const { return count_status(action_results, STATUS_SKIPPED); }

long long CleanupOutcome::changed_action_count() const {
  long long n = 0;
  for (const auto& r : action_results) n += r.changed() ? 1 : 0;
  return n;
}

// Adds up quantities, not actions: two done actions that processed 4 and 1 give 5 here, while
// changed_action_count gives 2.
long long CleanupOutcome::fixed_problem_count() const {
  long long n = 0;
  for (const auto& r : action_results)
    if (r.status() == STATUS_DONE) n += r.processed_count();
  return n;
}

std::vector<ComparisonRow> CleanupOutcome::comparison_rows() const {
  std::vector<ComparisonRow> rows;
  for (const auto& r : action_results) {
    // Skipped and failed actions get no row, nor does a changed one that has no details to
    // compare.
    if (!r.changed() || r.details().empty()) continue;
    const auto& f = r.fields();
    rows.push_back({f.name, f.before.empty() ? "—" : f.before, f.after.empty() ? "—" : f.after,
                    f.status == STATUS_DONE ? "已处理" : f.status});
  }
  return rows;
}

// ---- Automation ----------------------------------------------------------------------------------

namespace {

// Stands in where no automation is installed: every refresh fails as an unreachable Word does.
class UnavailableAutomation : public ca::CleanupAutomation {
 public:
  long long update_toc(const fs::path&) override { fail(); }
  long long update_heading_numbering(const fs::path&) override { fail(); }

 private:
  // Marked noreturn so that the two overrides can end with this call although they are declared to
  // return a count.
  [[noreturn]] static void fail() {
    throw app_errors::WordAutomationError("com_unavailable", "当前电脑无法调用 Microsoft Word。",
                                          "no document automation is installed");
  }
};

// The lock guards the factory, which may be replaced by one thread while another is constructing a
// service.
struct FactorySlot {
  std::mutex lock;
  AutomationFactory factory;
};
// A function-local static is built on first use, and thread-safely, so a factory may be installed
// even from another unit's static initialisation.
FactorySlot& factory_slot() {
  static FactorySlot slot;
  return slot;
}

}  // namespace

std::shared_ptr<ca::CleanupAutomation> default_cleanup_automation() {
  // The factory is copied under the lock and called after it is released: the mutex is not
  // recursive, so a factory that itself calls set_default_automation_factory would otherwise
  // deadlock.
  AutomationFactory factory;
  {
    std::lock_guard guard(factory_slot().lock);
    factory = factory_slot().factory;
  }
  if (factory)
    if (auto automation = factory()) return automation;
  return std::make_shared<UnavailableAutomation>();
}

void set_default_automation_factory(AutomationFactory factory) {
  std::lock_guard guard(factory_slot().lock);
  factory_slot().factory = std::move(factory);
}

// ---- Files ------------------------------------------------------------------------------------------

namespace {

// Size of one read, so that hashing needs the same memory for a small and a large document.
constexpr std::size_t HASH_CHUNK = 1048576;

// 32 hex digits without braces or hyphens, which keeps the scratch names of parallel runs in one
// folder apart.
std::string uuid_hex() { return QUuid::createUuid().toString(QUuid::Id128).toStdString(); }

std::string sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A failed stream open need not set errno; EIO then stands in, as an error code of 0 would mean
  // success.
  if (!in) throw fs::filesystem_error("cannot open for hashing", path, std::error_code(errno ? errno : EIO, std::generic_category()));
  QCryptographicHash hash(QCryptographicHash::Sha256);
  std::string chunk(HASH_CHUNK, '\0');
  // The last read usually comes up short and ends the loop, but its bytes still count through
  // gcount: 1,500,000 bytes are hashed as 1,048,576 and then 451,424. An empty file adds nothing
  // and gives the hash of no data.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (in.gcount() > 0) hash.addData(QByteArrayView(chunk.data(), static_cast<qsizetype>(in.gcount())));
  }
  // Tells a real read error from the normal end of file; without it a partly read file would yield
  // a plausible hash of its beginning.
  if (in.bad()) throw fs::filesystem_error("read failed while hashing", path, std::error_code(EIO, std::generic_category()));
  return hash.result().toHex().toStdString();
}

CleanupArtifact artifact(const fs::path& path) {
  // Throws when the file does not exist, so an artifact can only describe a file that is on disk.
  const fs::path resolved = fs::canonical(path);
  return {resolved, static_cast<long long>(fs::file_size(resolved)), sha256(resolved)};
}

// A copy with the source's modification time and mode.
void copy_with_attributes(const fs::path& source, const fs::path& target) {
  // The content has to go first: writing it after the time was set would move the modification
  // time again.
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::status(source).permissions(), fs::perm_options::replace);
  fs::last_write_time(target, fs::last_write_time(source));
}

// Deletes a run's own file: made readable and writable for its owner first (copies keep a
// read-only mode); failures are ignored.
void unlink_working_file(const fs::path& path) {
  // Empty means that the run holds no such file at the moment, for instance a candidate before the
  // first action. The catch blocks of run can therefore call this without checking.
  if (path.empty()) return;
  std::error_code ignored;
  // symlink_status looks at the entry itself, so a link whose target is gone still counts as
  // present and is removed.
  if (!fs::exists(fs::symlink_status(path, ignored))) return;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ignored);
  fs::remove(path, ignored);
}

// Notes a scratch file of the run before it is made (see temp_sweep::ScratchJournal).
using ScratchNote = std::function<void(const fs::path&)>;

// Copies through a hidden temporary in the target's folder and renames it over the target.
void atomic_copy(const fs::path& source, const fs::path& target, const ScratchNote& note) {
  // The temporary must lie in the target's folder: a rename within one file system replaces the
  // target in a single step, so no reader sees a half-written copy.
  const fs::path temporary = target.parent_path() / (".~vlm_cleanup_copy_" + uuid_hex() + target.extension().string());
  note(temporary);
  try {
    copy_with_attributes(source, temporary);
    fs::rename(temporary, target);
  } catch (...) {
    unlink_working_file(temporary);
    throw;
  }
  unlink_working_file(temporary);
}

// Moves `from` to `to` unless `to` exists; false when it does. Never replaces: renameat2 with
// RENAME_NOREPLACE, or a hard link and an unlink where the file system refuses that flag.
bool publish_no_replace(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
  // The test for an existing target and the move are one step in the kernel. An exists check
  // followed by a plain rename would overwrite a file created between the two.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // These three codes say that the kernel or the file system does not support the call or its
  // flag, and lead to the hard link below. Any other code is a real failure.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    throw fs::filesystem_error("publish failed", from, to, std::error_code(errno, std::generic_category()));
#endif
  // link also refuses an existing name in one step, so this way gives the same guarantee. For a
  // moment both names refer to the same file.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw fs::filesystem_error("publish failed", from, to, std::error_code(errno, std::generic_category()));
  }
  ::unlink(from.c_str());
  return true;
}

// Gives validate comparable paths, so that a link or a ".." cannot hide that the output is the
// source. It does not throw for an unresolvable path but falls back to a purely textual clean-up.
fs::path resolve_user_path(const fs::path& path) {
  std::string text = path.string();
  // Only the caller's own home is expanded: with HOME=/home/u, "~/a.docx" becomes
  // "/home/u/a.docx", as substr(1) drops just the tilde. A form such as "~name/a.docx" stays
  // literal.
  if (text == "~" || text.starts_with("~/")) {
    if (const char* home = std::getenv("HOME"); home && *home) text = std::string(home) + text.substr(1);
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(text), ec);
  if (ec) absolute = fs::path(text);
  // The weak form resolves the part of the path that exists and keeps the rest, which the output
  // needs because its file is not there yet.
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : resolved;
}

// Has a resolution of one second, so two runs within the same second get the same stamp;
// unique_backup_path tells them apart by a number.
std::string local_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d_%H%M%S", &local);
  return buffer;
}

}  // namespace

// With stem "a" and stamp S the names tried are "a_原始备份_S.docx", then "a_原始备份_S_2.docx",
// "a_原始备份_S_3.docx" and so on until one is free. The tail goes to fit_file_name separately from
// the stem, and a dangling link counts as a taken name.
fs::path unique_backup_path(const fs::path& folder, const fs::path& source, std::string_view stamp) {
  const std::string stem = source.stem().string();
  const std::string tail = "_原始备份_" + std::string(stamp);
  const std::string extension = source.extension().string();
  fs::path candidate = folder / fit_file_name(stem, tail + extension);
  for (int n = 2; fs::exists(fs::symlink_status(candidate)); ++n)
    candidate = folder / fit_file_name(stem, tail + "_" + std::to_string(n) + extension);
  return candidate;
}

// ---- Failures -----------------------------------------------------------------------------------------

app_errors::AppOperationError classify_cleanup_exception(const std::exception_ptr& failure, std::string_view phase) {
  // Turns any exception into one with a code and a message for the user. The first match wins: an
  // operation error passes as it is, then the system's error code decides, then the phase, then
  // the type.
  try {
    std::rethrow_exception(failure);
  } catch (const app_errors::AppOperationError& error) {
    return error;
  } catch (const std::exception& error) {
    int code = 0;
    bool os_error = false;
    // std::filesystem errors derive from std::system_error, so failures of the file helpers above
    // arrive here with their errno value.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
      os_error = true;
      code = system->code().value();
    } else if (const auto* archive = dynamic_cast<const zip_archive::ArchiveOpenError*>(&error)) {
      os_error = true;
      code = archive->error_code();
    } else if (dynamic_cast<const errors::OSError*>(&error)) {
      // This type supplies no code here, so the code stays 0 and only the phase can give such an
      // error a more exact class.
      os_error = true;
    }
    const std::string technical = error.what();
    // Tested before the phase, so a refused write is permission_denied even in the phase
    // "temporary", and a full disk is disk_full even in the phase "output".
    if (os_error && (code == EACCES || code == EPERM))
      return app_errors::AppOperationError("permission_denied", "没有读取或保存该文件的权限。", technical);
    if (os_error && code == ENOSPC)
      return app_errors::AppOperationError("disk_full", "磁盘剩余空间不足，无法完成文档整理。", technical);
    if (os_error && phase == "temporary")
      return app_errors::AppOperationError("temporary_file_error", "整理临时文件异常，未生成正式输出。", technical);
    if (os_error && (phase == "save" || phase == "output"))
      return app_errors::AppOperationError("save_failed", "整理后文件保存失败。", technical);
    if (dynamic_cast<const zip_archive::BadZipFile*>(&error))
      return app_errors::AppOperationError("invalid_word", "Word文件已损坏或不是有效DOCX文件。", technical);
    // The user's sentence is the same for everything that gets this far, so the type name goes
    // into the technical text to tell the cases apart.
    return app_errors::AppOperationError("cleanup_failed", "文档整理发生异常，未修改原文件。",
                                         errors::type_name_of(error) + ": " + technical);
  } catch (...) {
    return app_errors::AppOperationError("cleanup_failed", "文档整理发生异常，未修改原文件。", "unknown: 未知异常");
  }
}

// ---- The service ----------------------------------------------------------------------------------------

namespace {

constexpr std::string_view FAILED_NOTE = "该项目处理失败，已继续执行其他项目。";

// A failed refresh leaves what it would refresh as it was: its own note says so.
std::string_view failed_note(std::string_view action_id) {
  // An id without a descriptor, as an override may add, gets the general note.
  const ca::ActionDescriptor* action = ca::find_action(action_id);
  return action != nullptr && !action->failed_note.empty() ? action->failed_note : FAILED_NOTE;
}

// What the rest of run relies on: resolved paths, a checked rule payload, and action ids that are
// distinct, have a handler and stand in execution order.
struct ValidatedRequest {
  fs::path source;
  fs::path output;
  json::Value rules;
  std::vector<std::string> action_ids;
};

// An id missing from the order gets the position one past the end: with five listed ids the ranks
// are 0 to 4 and an unlisted one gets 5, so it runs after them.
std::size_t execution_rank(std::string_view id) {
  auto it = std::find(ca::ACTION_EXECUTION_ORDER.begin(), ca::ACTION_EXECUTION_ORDER.end(), id);
  return static_cast<std::size_t>(it - ca::ACTION_EXECUTION_ORDER.begin());
}

std::string action_name(std::string_view id) {
  const std::string_view label = ca::action_label(id);
  return std::string(label.empty() ? id : label);
}

// The Chinese words for a failure of the archive, XML or file layers, whose own texts are
// English (they go to the log); empty for any other failure, whose message stands.
std::string chinese_message(const std::exception& error) {
  // The readers' refusals of one part already name the cause and the part in Chinese; their
  // libraries' own words are the detail, for the log.
  const auto* own = dynamic_cast<const errors::Error*>(&error);
  // A non-empty detail marks a refusal raised by the readers, whose own message may be shown as it
  // stands.
  const bool refusal = own && !own->detail().empty();
  if (dynamic_cast<const zip_archive::EntryTooLarge*>(&error)) return refusal ? error.what() : "文档部件超过安全大小限制。";
  if (dynamic_cast<const zip_archive::BadZipFile*>(&error)) return refusal ? error.what() : "文档压缩数据已损坏，无法读取。";
  if (dynamic_cast<const zip_archive::ArchiveOpenError*>(&error)) return "无法打开Word文件。";
  if (dynamic_cast<const xml::XmlError*>(&error)) {
    // The size refusal is recognised by its text as well, so it keeps its message even without a
    // detail.
    if (refusal || text::contains(error.what(), xml::PART_TOO_LARGE)) return error.what();
    return "文档部件不是有效的XML，无法解析。";
  }
  if (dynamic_cast<const errors::KeyError*>(&error)) return "文档缺少必需的部件。";
  if (dynamic_cast<const std::system_error*>(&error) || dynamic_cast<const errors::OSError*>(&error))
    return "文件读写失败。";
  // Callers must handle the empty result: failure_reason falls back to the error's own message or
  // a general sentence, require_readable_parts to "无法读取。".
  return {};
}

// A failed action's reason as the user reads it: the failure's Chinese message, never the
// error's type name or a library's words (the log keeps those, technical_text).
std::string failure_reason(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const app_errors::AppOperationError& error) {
    return error.user_message();
  } catch (const std::exception& error) {
    std::string words = chinese_message(error);
    // Only errors of the program's own base type may show their text. Others, such as
    // std::bad_alloc, get the general sentence below.
    if (words.empty() && dynamic_cast<const errors::Error*>(&error)) words = error.what();
    return words.empty() ? "处理时发生意外错误。" : words;
  } catch (...) {
    return "处理时发生意外错误。";
  }
}

// What the log's error field keeps of a failed action: the error's type name, "：" and the reason.
std::string logged_reason(const std::exception_ptr& failure, const std::string& reason) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return errors::type_name_of(error) + "：" + reason;
  } catch (...) {
    return "unknown：" + reason;
  }
}

// The failure's own text for the log: its description and detail and, for an operation error,
// its technical message.
std::string technical_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const app_errors::AppOperationError& error) {
    std::string text = errors::technical_text(error);
    // Left out when it equals the user message, which would only repeat the sentence in the log.
    if (!error.technical_message().empty() && error.technical_message() != error.user_message())
      text += "\n" + error.technical_message();
    return text;
  } catch (const std::exception& error) {
    return errors::technical_text(error);
  } catch (...) {
    return "unknown：未知异常";
  }
}

// Whether the actions must parse this entry as XML to do their work.
bool must_parse(std::string_view name, const std::vector<std::string>& ids) {
  if (name == docx::parts::DOCUMENT) return true;
  // Collects what the selected actions parse as a set of bits. The main document is in it from the
  // start, and an id without a descriptor adds nothing.
  unsigned parsed = ca::MAIN_DOCUMENT;
  bool surgery = false;
  for (const std::string& id : ids) {
    if (const ca::ActionDescriptor* action = ca::find_action(id)) {
      parsed |= action->parses;
      surgery = surgery || action->kind == ca::ActionKind::PACKAGE_SURGERY;
    }
  }
  // Actions that operate on the package itself depend on the relationship parts and the content
  // types, wherever those relationship parts lie.
  if (surgery && (name.ends_with(".rels") || name == docx::parts::CONTENT_TYPES)) return true;
  if (name.starts_with("word/") && name.ends_with(".xml")) {
    if (parsed & ca::EVERY_WORD_PART) return true;
    // When the selected actions parse just styles and numbering, a damaged header part does not
    // block the run, while a damaged styles part does.
    if ((name == docx::parts::STYLES || name == docx::parts::NUMBERING) && (parsed & ca::STYLES_AND_NUMBERING))
      return true;
  }
  return (name == docx::parts::CORE_PROPERTIES || name == docx::parts::APP_PROPERTIES ||
          name == docx::parts::CUSTOM_PROPERTIES) &&
         (parsed & ca::PROPERTY_PARTS);
}

// Refuses, before anything is written, a package one of whose entries cannot be inflated (the
// run copies every entry into its output) or one of whose parts the actions must parse does not
// parse: the actions would pass over such a part and report success.
void require_readable_parts(const fs::path& source, const std::vector<std::string>& ids) {
  const auto package = docx::Package::open(source);
  for (const std::string& name : package->part_names()) {
    try {
      // Every entry is read, even an image, because reading is what proves that it can be
      // inflated. Parsing is limited to must_parse, and its tree is dropped since only a throw
      // matters.
      const std::string data = package->read(name);
      if (must_parse(name, ids)) (void)xml::Document::parse(data, name);
    } catch (const std::exception& error) {
      const auto* own = dynamic_cast<const errors::Error*>(&error);
      std::string words = chinese_message(error);
      // A refusal's own text names the cause and the part.
      if (own && !own->detail().empty() && !words.empty())
        throw CleanupInputError("unreadable_part", "Word文件部件无法读取，未进行整理：" + words, errors::technical_text(error));
      if (words.empty()) words = "无法读取。";
      // The sentence is about to go into brackets, so its full stop is cut off. The cut is counted
      // in bytes: in UTF-8 the mark takes 3, so "无法读取。" shrinks from 15 bytes to 12.
      if (words.ends_with("。")) words.resize(words.size() - std::string_view("。").size());
      throw CleanupInputError("unreadable_part", "Word文件部件无法读取，未进行整理：" + name + "（" + words + "）",
                              errors::technical_text(error));
    }
  }
}

bool starts_with_compound_file_signature(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  in.read(head, sizeof head);
  // The casts are needed where char is signed: the byte 0xD0 would be -48 and not match. A file
  // that is shorter than four bytes or cannot be opened gives false through gcount.
  return in.gcount() >= 4 && static_cast<unsigned char>(head[0]) == 0xD0 && static_cast<unsigned char>(head[1]) == 0xCF &&
         static_cast<unsigned char>(head[2]) == 0x11 && static_cast<unsigned char>(head[3]) == 0xE0;
}

// Runs the cheap checks first and the reading of the whole package last, and creates no file, so a
// refused request leaves nothing to undo. The first failed check decides the error.
ValidatedRequest validate(const CleanupRequest& request,
                          const std::map<std::string, ca::ActionHandler, std::less<>>& handlers, fs::path& resolved_source) {
  const fs::path source = resolve_user_path(request.source_path);
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) throw CleanupInputError("missing_file", "未找到需要整理的Word文件。");
  // Handed out before the remaining checks so that the log entry of a later refusal names the
  // file. For a missing source it stays empty.
  resolved_source = source;
  const fs::path output = resolve_user_path(request.output_path);
  if (output == source) throw CleanupInputError("same_output", "整理后文件不能覆盖原文件。");
  // An early answer that saves the user a whole run; the binding test is publish_no_replace at the
  // end, as the name may be taken in the meantime. A dangling link counts as existing.
  if (fs::exists(fs::symlink_status(output, ec))) throw CleanupInputError("output_exists", "指定的整理后文件已存在，请更换文件名。");
  if (text::lower(source.extension().string()) != ".docx")
    throw CleanupInputError("unsupported_word", "当前整理引擎仅支持DOCX文件。");
  // The gate's own words for such a file, so that every flow names the cause alike.
  if (starts_with_compound_file_signature(source))
    throw CleanupInputError("password_protected", "Word文件无效或已损坏：" + std::string(word_utils::COMPOUND_FILE_MESSAGE));
  // Has to stay after the signature test, which gives a compound file the more exact code
  // password_protected.
  if (auto issues = word_utils::validate_docx_file(source); !issues.empty())
    throw CleanupInputError("invalid_word", "Word文件无效或已损坏：" + text::join(issues, "；"));
  json::Value rules;
  try {
    rules = rule_library::validate_complete_rule_payload(json::Value(request.rules));
  } catch (const rule_library::RulePayloadError& error) {
    throw CleanupInputError("invalid_rules", "整理规则不完整：" + std::string(error.what()));
  }
  std::vector<std::string> ids;
  // Keeps the first of equal ids, so b, a, b becomes b, a. A repeated id would otherwise run its
  // action twice and count twice in the progress.
  for (const auto& id : request.action_ids)
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  if (ids.empty()) throw CleanupInputError("no_actions", "请至少选择一项整理内容。");
  for (const auto& id : ids)
    if (handlers.find(id) == handlers.end()) throw CleanupInputError("unsupported_action", "包含当前版本不支持的整理项目。");
  // The order of the request does not matter for listed actions. Ids outside the execution order
  // share one rank, and the stable sort keeps them as requested.
  std::stable_sort(ids.begin(), ids.end(),
                   [](const std::string& a, const std::string& b) { return execution_rank(a) < execution_rank(b); });
  // Needs the final ids, because they decide which parts have to parse.
  require_readable_parts(source, ids);
  return {source, output, std::move(rules), std::move(ids)};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Halves go to the even neighbour: 0.0625 s is 62.5 ms and becomes 62, while 0.1875 s is 187.5 ms
// and becomes 188.
double milliseconds(double seconds) { return numbers::round_half_even(seconds * 1000.0); }

// How often a run that refreshes the contents looks at its cancel event while the office works.
constexpr auto CANCEL_POLL = std::chrono::milliseconds(20);

// Tells the automation that the run that began its contents work ended, however it ended.
struct ContentsRun {
  ca::CleanupAutomation* automation;
  // Null when the contents refresh is not among the actions; the destructor then does nothing. The
  // pointer is borrowed from the service, which must outlive this object.
  explicit ContentsRun(ca::CleanupAutomation* given) : automation(given) {}
  ~ContentsRun() {
    if (automation) automation->end_contents_run();
  }
  // A copy would report the end of the same run a second time.
  ContentsRun(const ContentsRun&) = delete;
  ContentsRun& operator=(const ContentsRun&) = delete;
};

// The action's output failed its check.
class ActionOutputInvalid : public errors::ValueError {
 public:
  explicit ActionOutputInvalid(const std::string& message) : ValueError(message) {}
};

}  // namespace

CleanupService::CleanupService(CleanupServiceOptions options)
    : logger_(std::make_unique<app_logging::ApplicationLogger>(options.log_path)),
      automation_(options.word_automation ? std::move(options.word_automation) : default_cleanup_automation()),
      handlers_(ca::default_action_handlers()),
      scratch_folder_(options.scratch_folder.empty() ? user_paths::build_user_data_paths().temp() : options.scratch_folder) {
  // An override replaces a default handler or adds a new id, and validate accepts whatever has an
  // entry here.
  for (auto& [id, handler] : options.action_overrides) handlers_[id] = std::move(handler);
}

// Defined here, where ApplicationLogger is a complete type, as destroying the owned logger
// requires.
CleanupService::~CleanupService() = default;

CleanupOutcome CleanupService::run(const CleanupRequest& request, const ProgressCallback& progress_callback,
                                   const CancelCheck& cancel_event) {
  // The steady clock measures the duration, so a change of the system time during the run cannot
  // distort it; the timestamp is only for display.
  const auto started = std::chrono::steady_clock::now();
  const std::string started_at = app_logging::local_timestamp();
  // Read by the catch blocks for the log operation and for classify_cleanup_exception, so it must
  // be set before the first statement of the step it stands for.
  std::string phase = "validate";
  fs::path log_file;       // the source once resolved
  fs::path working;        // the hidden working copy while it is ours
  fs::path candidate;      // the candidate of the action in hand
  fs::path made_backup;    // this run's backup, while no output is published
  std::vector<CleanupActionResult> results;
  std::size_t total = 0;
  // The scratch files beside the output, listed where the sweep finds them should the run be
  // killed; removed after them (declared first, so it goes last). A run that cannot keep the list
  // goes on without it.
  temp_sweep::ScratchJournal journal;
  bool journal_failed = false;
  const ScratchNote note = [&](const fs::path& path) {
    // After one failure the list is given up for the rest of the run and not retried for each
    // file.
    if (journal_failed) return;
    try {
      // Opened with the first scratch file, so a request refused by validate starts no journal.
      if (!journal.active()) journal = temp_sweep::ScratchJournal(scratch_folder_);
      journal.add(path);
    } catch (const std::exception&) {
      journal_failed = true;
    }
  };

  auto log = [&](std::string operation, bool success, double duration_seconds, std::string error, std::string trace,
                 std::optional<json::Value> details) {
    // A failed log line never decides the run.
    try {
      app_logging::LogEntry entry;
      entry.module = "cleanup";
      entry.operation = std::move(operation);
      if (!log_file.empty()) entry.file = log_file.string();
      entry.duration_ms = milliseconds(duration_seconds);
      entry.success = success;
      entry.error = std::move(error);
      entry.traceback_text = std::move(trace);
      entry.details = std::move(details);
      logger_->write(entry);
    } catch (...) {
    }
  };
  // Without a cancel callback this is false and the run cannot be cancelled here.
  auto cancelled = [&] { return cancel_event && cancel_event(); };
  // Derives the counts from results at the moment of the call. With 5 actions, 2 results of which
  // 1 failed, and one in hand, it sends completed 1, failed 1 and pending 2. Skipped actions count
  // as completed.
  auto report = [&](int percent, std::string_view event_phase, std::string message, std::string id, std::string name,
                    bool in_hand, std::string location, bool cancel_point) {
    long long failed = 0, processed = 0;
    for (const auto& r : results) {
      failed += r.status() == STATUS_FAILED ? 1 : 0;
      processed += r.changed() ? r.processed_count() : 0;
    }
    const long long pending = std::max<long long>(
        0, static_cast<long long>(total) - static_cast<long long>(results.size()) - (in_hand ? 1 : 0));
    CleanupProgressEvent event({.percent = percent,
                                .phase = std::string(event_phase),
                                .message = std::move(message),
                                .current_action_id = std::move(id),
                                .current_action_name = std::move(name),
                                .completed_count = static_cast<long long>(results.size()) - failed,
                                .pending_count = pending,
                                .failed_count = failed,
                                .processed_count = processed,
                                .current_location = std::move(location)});
    // The callback runs on the run's own thread and may throw; that ends the run through the catch
    // blocks like any other failure.
    if (progress_callback) progress_callback(event);
    // Comes after the callback, so the receiver has already seen this event when the run stops.
    if (cancel_point && cancelled()) throw CleanupCancelled();
  };

  try {
    // Validate.
    ValidatedRequest valid = validate(request, handlers_, log_file);
    total = valid.action_ids.size();
    // The contents refresh may start its office work on a copy of the source beside the backup,
    // the working copy and the actions before it; the run's cancel ends that work at once (polled
    // here, as an office job cannot poll).
    const auto refresh_at = std::find(valid.action_ids.begin(), valid.action_ids.end(), ca::UPDATE_TOC);
    // The order of these three locals matters. They are destroyed in reverse: the watcher is
    // stopped and joined first, then the automation is told of the end, then the stop source goes,
    // which the watcher refers to. All of it happens before a catch block below starts deleting
    // files.
    std::stop_source office_stop;
    ContentsRun contents_run(refresh_at != valid.action_ids.end() ? automation_.get() : nullptr);
    std::jthread cancel_watch;
    if (contents_run.automation) {
      if (cancel_event)
        cancel_watch = std::jthread([&cancel_event, &office_stop](std::stop_token own) {
          while (!own.stop_requested()) {
            if (cancel_event()) {
              office_stop.request_stop();
              return;
            }
            std::this_thread::sleep_for(CANCEL_POLL);
          }
        });
      try {
        // Passes the ids that run before the refresh: for a, UPDATE_TOC, b that is just a.
        contents_run.automation->begin_contents_run(valid.source, {valid.action_ids.begin(), refresh_at},
                                                    office_stop.get_token());
      } catch (const std::exception&) {
        // Work beside the actions is never needed: the refresh does it all in its turn.
      }
    }
    // The reference for the rest of the run: the backup must match this hash, and the source is
    // compared with it again just before publishing.
    const CleanupArtifact source = artifact(valid.source);
    // Backup, working copy and candidates all go into the output's folder, so every move between
    // them stays on one file system and is a plain rename.
    const fs::path folder = valid.output.parent_path();
    // Done before this run notes its first scratch file, so its own journal does not exist yet.
    temp_sweep::sweep_stale_run_files(scratch_folder_, logger_.get());  // what killed runs left
    fs::create_directories(folder);
    report(5, "validate", "正在校验原始Word文件…", "", "", false, "", true);

    // Back up.
    phase = "backup";
    const fs::path backup_path = unique_backup_path(folder, valid.source, local_stamp());
    atomic_copy(valid.source, backup_path, note);
    const CleanupArtifact backup = artifact(backup_path);
    // Catches a faulty copy and also a source that changed between its hash and the copy.
    if (backup.sha256 != source.sha256)
      throw app_errors::AppOperationError("backup_mismatch", "原文件备份校验失败，已停止整理。");
    made_backup = backup_path;
    report(12, "backup", "原始文件已完成备份。", "", "", false, "", true);

    // The working copy.
    phase = "temporary";
    working = folder / (".~vlm_cleanup_" + uuid_hex() + ".docx");
    note(working);
    std::vector<std::string> removed_entries;
    copy_with_attributes(valid.source, working);
    {
      // No entry of an unsafe name ("../", absolute, backslashes) reaches the output, whatever the
      // actions do.
      const fs::path safe = folder / (".~vlm_cleanup_" + uuid_hex() + ".docx");
      note(safe);
      removed_entries = conservative_cleanup::copy_without_unsafe_entries(working, safe);
      // Only a file that lost entries replaces the working copy. Otherwise the byte-for-byte copy
      // stays, which the idempotent test at the end depends on.
      if (!removed_entries.empty()) fs::rename(safe, working);
    }

    // The actions.
    phase = "action";
    const std::size_t n = valid.action_ids.size();
    // Built from the untouched source, before any action has changed the paragraphs of the working
    // copy.
    cleanup_inventory::SourceParagraphLabels source_labels(valid.source);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& id = valid.action_ids[i];
      const std::string name = action_name(id);
      if (cancelled()) throw CleanupCancelled();
      // The actions share the range from 15 to 87, in integer steps: with 5 actions, the one at i
      // = 2 starts at 15 + 144 / 5 = 43 and ends at 15 + 216 / 5 = 58, where the next one starts.
      report(15 + static_cast<int>(72 * i / n), "action", "正在执行：" + name, id, name, true, "", true);
      const auto action_started = std::chrono::steady_clock::now();
      candidate = folder / (".~vlm_cleanup_action_" + uuid_hex() + ".docx");
      note(candidate);
      std::optional<CleanupActionResult> result;
      std::exception_ptr failure;
      try {
        // The handler reads the working copy and writes the candidate, so a handler that throws
        // halfway leaves the last good state in place for the next action.
        const ca::ActionEffect effect = handlers_.at(id)(working, candidate, valid.rules, automation_.get());
        if (effect.changed()) {
          // Checked before the rename: an invalid candidate fails this action alone and does not
          // reach the working copy.
          if (auto issues = word_utils::validate_docx_file(candidate); !issues.empty())
            throw ActionOutputInvalid("动作输出无效：" + text::join(issues, "；"));
          fs::rename(candidate, working);
        } else {
          // An action without changes may still have written a candidate; it is dropped and the
          // next action starts from the same working copy.
          unlink_working_file(candidate);
        }
        const auto& f = effect.fields();
        result.emplace(CleanupActionResult::Fields{.action_id = id,
                                                   .name = name,
                                                   .status = std::string(effect.changed() ? STATUS_DONE : STATUS_SKIPPED),
                                                   .processed_count = f.processed_count,
                                                   .note = f.note,
                                                   .duration_seconds = seconds_since(action_started),
                                                   .changed = effect.changed(),
                                                   .before = f.before,
                                                   .after = f.after,
                                                   .details = source_labels.relabel(id, effect.changed(), f.details)});
      } catch (const CleanupCancelled&) {
        // Needs its own handler, or the one below would record the cancel as a failed action and
        // the run would go on.
        throw;
      } catch (...) {
        // Kept for after the try block, where the reason for the user and the texts for the log
        // are each drawn from it.
        failure = std::current_exception();
      }
      if (!result) unlink_working_file(candidate);
      // An office job ended by the cancel is no failure of the action.
      if (!result && cancelled()) throw CleanupCancelled();
      // The name is used up, either renamed, deleted or not created; clearing it leaves the catch
      // blocks nothing to delete between actions.
      candidate.clear();
      const int percent = 15 + static_cast<int>(72 * (i + 1) / n);
      if (result) {
        results.push_back(*result);
        const auto& details = result->details();
        // The place of the last detail serves as the current location; without details it is
        // empty.
        report(percent, "action", (result->changed() ? "已完成：" : "无需处理：") + name, id, name, false,
               details.empty() ? "" : details.back().fields().location, true);
        log(id, true, result->fields().duration_seconds, "", "",
            json::Value{{"status", result->status()}, {"processed_count", result->processed_count()}, {"changed", result->changed()}});
      } else {
        const std::string reason = failure_reason(failure);
        const double duration = seconds_since(action_started);
        results.push_back(CleanupActionResult({.action_id = id,
                                               .name = name,
                                               .status = std::string(STATUS_FAILED),
                                               .processed_count = 0,
                                               .note = std::string(failed_note(id)),
                                               .duration_seconds = duration,
                                               .changed = false,
                                               .failure_reason = reason}));
        report(percent, "action", "处理失败：" + name, id, name, false, "", true);
        log(id, false, duration, logged_reason(failure, reason),
            "cleanup_service::run action " + id + " failed\n" + technical_text(failure),
            std::nullopt);
      }
    }

    // Check and publish.
    phase = "output";
    report(90, "output", "正在校验整理后文件…", "", "", false, "", true);
    if (auto issues = word_utils::validate_docx_file(working); !issues.empty())
      throw app_errors::AppOperationError("invalid_output", "整理后文件校验失败：" + text::join(issues, "；"));
    // The backup and the working copy come from the content hashed at the start. If the source was
    // edited since, publishing would pass off a result of the old text as the current one.
    if (sha256(valid.source) != source.sha256)
      throw app_errors::AppOperationError("source_changed", "检测到原文件发生变化，已停止输出。");
    // The name was free in validate, but another program may have taken it during the actions;
    // this refuses instead of overwriting.
    if (!publish_no_replace(working, valid.output))
      throw CleanupInputError("output_exists", "保存前检测到同名整理后文件，已停止以保护该文件。");
    working.clear();  // it is the output now

    CleanupOutcome outcome;
    outcome.source = source;
    // Hashed anew from the published file, so the record describes what is really on disk under
    // the output name.
    outcome.output = artifact(valid.output);
    outcome.backup = backup;
    outcome.started_at = started_at;
    outcome.finished_at = app_logging::local_timestamp();
    outcome.duration_seconds = seconds_since(started);
    outcome.action_results = results;
    outcome.log_path = logger_->path();
    outcome.removed_entries = removed_entries;
    // Both conditions count: a run in which no action changed anything but an unsafe entry was
    // removed has other bytes than the source and is not idempotent.
    outcome.idempotent = outcome.output.sha256 == source.sha256 &&
                         std::none_of(results.begin(), results.end(), [](const auto& r) { return r.changed(); });
    // A published output is a completed run: no cancel point after this report.
    report(100, "complete", "文档整理完成。", "", "", false, "", false);
    log("cleanup_complete", true, outcome.duration_seconds, "", "",
        json::Value{{"output", outcome.output.path.filename().string()},
                    {"backup", outcome.backup.path.filename().string()},
                    {"succeeded", outcome.succeeded_count()},
                    {"failed", outcome.failed_count()},
                    {"skipped", outcome.skipped_count()},
                    {"idempotent", outcome.idempotent},
                    {"removed_entries", static_cast<long long>(outcome.removed_entries.size())}});
    return outcome;
  } catch (const CleanupCancelled& cancel) {
    unlink_working_file(candidate);
    unlink_working_file(working);
    // A cancelled run publishes nothing and the source stays as it was: its backup, a copy the
    // user never asked for, goes too (a failed run keeps it, for the user to compare).
    unlink_working_file(made_backup);
    const std::string text = errors::describe(cancel);
    log("cleanup_cancelled", false, seconds_since(started), text, "cleanup_service::run cancelled during " + phase + "\n" + text,
        std::nullopt);
    // Passes the cancel on unmapped, so that the caller can tell it from a failure.
    throw;
  } catch (...) {
    // Taken first, since the mapping, the log text and the rethrow below all need the original
    // exception.
    const std::exception_ptr failure = std::current_exception();
    unlink_working_file(candidate);
    unlink_working_file(working);
    const app_errors::AppOperationError mapped = classify_cleanup_exception(failure, phase);
    const std::string text = mapped.type_name() + "：" + mapped.user_message();
    // The phase becomes part of the operation name: a failure while copying the backup is logged
    // as cleanup_backup_failed.
    log("cleanup_" + phase + "_failed", false, seconds_since(started), text,
        "cleanup_service::run failed during " + phase + "\n" + technical_text(failure),
        json::Value{{"code", mapped.code()}, {"technical", mapped.technical_message()}});
    // An operation error is thrown on as the original object, which keeps its derived type; the
    // mapped copy is only of the base type. Everything else leaves as the mapped error.
    try {
      std::rethrow_exception(failure);
    } catch (const app_errors::AppOperationError&) {
      throw;
    } catch (...) {
    }
    throw mapped;
  }
}

}  // namespace tessaly::cleanup_service
