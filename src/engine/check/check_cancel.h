#pragma once
// The error that ends a check run on request. The run's cancel, progress and result callbacks
// raise it; every stage of the engine lets it through unchanged (the phase runner contains every
// other failure), and the check-run service logs it as a warning and passes it on.
#include <string_view>

#include "engine/base/errors.h"

namespace tessaly::check_cancel {

// The one message of a cancelled check.
inline constexpr std::string_view CHECK_CANCELLED_MESSAGE = "检查已取消。";

class CheckCancelled : public errors::RuntimeError {
 public:
  CheckCancelled() : RuntimeError("CheckCancelled", std::string(CHECK_CANCELLED_MESSAGE)) {}
};

}  // namespace tessaly::check_cancel
