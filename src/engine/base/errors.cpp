/*
 * Turns exceptions into failure texts: type_name_of picks a name by trying casts in turn, describe
 * joins it to the message, and technical_text appends the detail that only errors::Error carries.
 */
#include "engine/base/errors.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace tessaly::errors {

std::string type_name_of(const std::exception& error) {
  // Comes first because Error derives from std::runtime_error and would otherwise end up as the
  // generic name at the bottom.
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->type_name();
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "MemoryError";
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&error)) return "OSError";
  if (dynamic_cast<const std::system_error*>(&error)) return "OSError";
  if (dynamic_cast<const std::out_of_range*>(&error)) return "IndexError";
  if (dynamic_cast<const std::invalid_argument*>(&error)) return "ValueError";
  return "RuntimeError";
}

std::string describe(const std::exception& error) {
  return type_name_of(error) + "\xEF\xBC\x9A" + error.what();
}

std::string technical_text(const std::exception& error) {
  std::string text = describe(error);
  if (const auto* own = dynamic_cast<const Error*>(&error); own && !own->detail().empty()) text += "\n" + own->detail();
  return text;
}

}  // namespace tessaly::errors
