#pragma once
// The rule library's opening at start: what the window is told once, and whether it may use the
// library (module rule_library; rule_library.cpp).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::rule_library {

// What the window is told once at start about the library, and whether it may use it.
struct RuleLibraryStartup {
  bool available = true;             // false: held by another program (or newer, or not upgradable)
  std::string notice{};              // empty when the library opened as it should
  std::optional<std::filesystem::path> kept_damaged{};  // where a damaged library was kept
};
// Told at start when another program holds the library ({path} the library).
inline constexpr std::string_view LOCKED_AT_START_NOTICE =
    "本地规则库正被其他程序占用。检查可以照常进行，当前使用默认规则；在它释放之前，规则不会保存，也无法载入已保存的规则。";
// Told at start when the library could not be read and was set aside ({kept} its new name).
inline constexpr std::string_view DAMAGED_AT_START_NOTICE =
    "本地规则库已损坏，无法读取。原文件已保留为：{kept}\n已新建空的规则库，之前保存的规则不再显示。";
// The message of every operation while another program holds the library.
inline constexpr std::string_view LOCKED_MESSAGE = "本地规则库正被其他程序占用，规则暂时无法保存或读取，请稍后重试。";

// Opens the library once at start without waiting long for a lock: a library another program
// holds is left alone (unavailable, with LOCKED_AT_START_NOTICE); one SQLite cannot read, one
// whose integrity check fails, or anything else standing at its path is moved aside under a dated
// name (sqlite_db::set_aside_damaged) and a new, empty library is made (DAMAGED_AT_START_NOTICE);
// a newer or not upgradable one stays unavailable with its own message. Never throws.
RuleLibraryStartup open_rule_library_at_start(const std::optional<std::filesystem::path>& db_path = std::nullopt);

}  // namespace tessaly::rule_library
