/*
 * Throws the application's errors from a table and catches them through their common base
 * AppOperationError, then compares the accessors, the type name and the description with the
 * expected texts. The handler sees a base reference, so the checks also show that the concrete
 * type survives the catch.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/app/app_errors.h"

namespace tessaly {

using namespace app_errors;

namespace {
// The clean-up's own input error derives from InputFileError and keeps its fields.
class CleanupInputError : public InputFileError {
 public:
  // Passes its own name up to the base as text; type_name_of is expected to give this name back,
  // not "InputFileError".
  CleanupInputError(std::string code, const std::string& user_message, std::string technical_message = "")
      : InputFileError("CleanupInputError", std::move(code), user_message, std::move(technical_message)) {}
};
}  // namespace

TEST(AppErrors, CarryCodeMessagesAndTypeName) {
  struct Case {
    // A function that throws keeps the concrete type; an error stored in the table as
    // AppOperationError would be sliced to the base.
    std::function<void()> raise;
    std::string type_name;
    std::string code;
    std::string user_message;
    std::string technical_message;
    bool is_input_error;
  } cases[] = {
      {[] { throw AppOperationError("save_failed", "保存失败。", "disk full"); }, "AppOperationError",
       "save_failed", "保存失败。", "disk full", false},
      // An empty technical message stands for the user's message.
      {[] { throw AppOperationError("cleanup_failed", "清理失败。"); }, "AppOperationError", "cleanup_failed",
       "清理失败。", "清理失败。", false},
      {[] { throw InputFileError("file_in_use", "文件被占用。", ""); }, "InputFileError", "file_in_use",
       "文件被占用。", "文件被占用。", true},
      {[] { throw StorageOperationError("permission_denied", "没有权限。", "EACCES"); },
       "StorageOperationError", "permission_denied", "没有权限。", "EACCES", false},
      {[] { throw WordAutomationError("word_unavailable", "无法启动 Word。", "soffice missing"); },
       "WordAutomationError", "word_unavailable", "无法启动 Word。", "soffice missing", false},
      {[] { throw CleanupInputError("bad_input", "输入无效。", "zip"); }, "CleanupInputError", "bad_input",
       "输入无效。", "zip", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type_name + " " + c.code);
    // Stays false when raise returns without throwing, which would otherwise skip the checks
    // unnoticed.
    bool caught = false;
    try {
      c.raise();
    } catch (const AppOperationError& e) {
      caught = true;
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.user_message(), c.user_message);
      EXPECT_EQ(std::string(e.what()), c.user_message);
      EXPECT_EQ(e.technical_message(), c.technical_message);
      EXPECT_EQ(errors::type_name_of(e), c.type_name);
      // The separator is the full-width colon, as in "AppOperationError：保存失败。".
      EXPECT_EQ(errors::describe(e), c.type_name + "：" + c.user_message);
      // The cast succeeds for InputFileError and for classes derived from it, so the
      // CleanupInputError row expects true as well.
      EXPECT_EQ(dynamic_cast<const InputFileError*>(&e) != nullptr, c.is_input_error);
      // Callers that only know the standard family still see the user's message.
      EXPECT_NE(dynamic_cast<const std::runtime_error*>(&e), nullptr);
    }
    EXPECT_TRUE(caught);
  }
}

}  // namespace tessaly
