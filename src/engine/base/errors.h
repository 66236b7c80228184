#pragma once
// The error vocabulary shared by every module. Each error carries the type name that user-facing
// failure texts show ("TypeName：message") beside its message.
#include <stdexcept>
#include <string>

namespace tessaly::errors {

class Error : public std::runtime_error {
 public:
  Error(std::string type_name, const std::string& message)
      : std::runtime_error(message), type_name_(std::move(type_name)) {}
  const std::string& type_name() const noexcept { return type_name_; }
  std::string message() const { return what(); }
  // "TypeName：message", with a full-width colon.
  std::string display() const { return type_name_ + "\xEF\xBC\x9A" + what(); }

 private:
  std::string type_name_;
};

#define TESSALY_DEFINE_ERROR(Name)                                               \
  class Name : public Error {                                                    \
   public:                                                                       \
    explicit Name(const std::string& message) : Error(#Name, message) {}         \
                                                                                 \
   protected:                                                                    \
    Name(std::string type_name, const std::string& message)                      \
        : Error(std::move(type_name), message) {}                                \
  };

TESSALY_DEFINE_ERROR(ValueError)
TESSALY_DEFINE_ERROR(TypeError)
TESSALY_DEFINE_ERROR(KeyError)
TESSALY_DEFINE_ERROR(OSError)
TESSALY_DEFINE_ERROR(RuntimeError)

#undef TESSALY_DEFINE_ERROR

// The type name of any exception: ours carry one, others are named by their C++ family.
std::string type_name_of(const std::exception& error);
// "TypeName：message" for any exception.
std::string describe(const std::exception& error);

}  // namespace tessaly::errors
