/*
 * Constructs the application error, which adds a code and a technical message to the base error.
 */
#include "engine/app/app_errors.h"

namespace tessaly::app_errors {

// An empty technical message is replaced by the user message.
AppOperationError::AppOperationError(std::string type_name, std::string code, const std::string& user_message,
                                     std::string technical_message)
    : errors::Error(std::move(type_name), user_message),
      code_(std::move(code)),
      technical_message_(technical_message.empty() ? user_message : std::move(technical_message)) {}

}  // namespace tessaly::app_errors
