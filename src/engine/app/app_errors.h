#pragma once
// Operation failures that carry a short machine code beside the message the user sees.
// Whoever shows one shows user_message() unchanged and logs technical_message().
#include <string>

#include "engine/base/errors.h"

namespace tessaly::app_errors {

class AppOperationError : public errors::Error {
 public:
  // code: lower snake case, chosen by the raiser ("file_in_use", "save_failed", ...).
  // user_message: the Chinese text shown to the user; also the exception's own message.
  // technical_message: detail for the log; an empty one stands for user_message.
  AppOperationError(std::string code, const std::string& user_message, std::string technical_message = "")
      : AppOperationError("AppOperationError", std::move(code), user_message, std::move(technical_message)) {}

  const std::string& code() const noexcept { return code_; }
  std::string user_message() const { return what(); }
  const std::string& technical_message() const noexcept { return technical_message_; }

 protected:
  // For subclasses: the type name shown in failure texts.
  AppOperationError(std::string type_name, std::string code, const std::string& user_message,
                    std::string technical_message);

 private:
  std::string code_;
  std::string technical_message_;
};

#define TESSALY_DEFINE_OPERATION_ERROR(Name)                                                              \
  class Name : public AppOperationError {                                                                 \
   public:                                                                                                \
    Name(std::string code, const std::string& user_message, std::string technical_message = "")          \
        : AppOperationError(#Name, std::move(code), user_message, std::move(technical_message)) {}        \
                                                                                                          \
   protected:                                                                                             \
    Name(std::string type_name, std::string code, const std::string& user_message,                       \
         std::string technical_message)                                                                   \
        : AppOperationError(std::move(type_name), std::move(code), user_message,                         \
                            std::move(technical_message)) {}                                              \
  };

// The input file is unusable (the clean-up derives its own input error from this one).
TESSALY_DEFINE_OPERATION_ERROR(InputFileError)
// Reading or writing stored data failed.
TESSALY_DEFINE_OPERATION_ERROR(StorageOperationError)
// Microsoft Word (or the layout backend that stands in for it) could not be automated.
TESSALY_DEFINE_OPERATION_ERROR(WordAutomationError)

#undef TESSALY_DEFINE_OPERATION_ERROR

}  // namespace tessaly::app_errors
