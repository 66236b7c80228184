#pragma once
// The error vocabulary shared by every module. Each error carries the type name that failure
// texts for the log show ("TypeName：message") beside its message, and may carry a technical
// detail (a library's own words) that only the log shows.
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
  // The technical text behind the message (a library's own words), for the log only; empty
  // when the message says everything.
  const std::string& detail() const noexcept { return detail_; }

 protected:
  void set_detail(std::string detail) { detail_ = std::move(detail); }

 private:
  std::string type_name_;
  std::string detail_;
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
// What the log keeps of a failure: describe(), and on the next line the error's detail when it
// has one.
std::string technical_text(const std::exception& error);

}  // namespace tessaly::errors
