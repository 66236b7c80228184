/*
 * Checks that errors::describe gives an exception a Python-style type name, and that DocxBuilder
 * writes a file that begins like a zip package.
 */
#include <gtest/gtest.h>

#include "engine/base/errors.h"
#include "support/docx_builder.h"

namespace tessaly {

TEST(Errors, DisplayUsesTypeNameAndFullWidthColon) {
  struct Case {
    // An exception_ptr lets one table hold unrelated exception types without slicing them.
    std::exception_ptr error;
    std::string expected;
  } cases[] = {
      {std::make_exception_ptr(errors::ValueError("坏值")), "ValueError：坏值"},
      {std::make_exception_ptr(errors::TypeError("t")), "TypeError：t"},
      {std::make_exception_ptr(errors::KeyError("k")), "KeyError：k"},
      {std::make_exception_ptr(errors::OSError("o")), "OSError：o"},
      {std::make_exception_ptr(std::runtime_error("r")), "RuntimeError：r"},
      {std::make_exception_ptr(std::bad_alloc()), std::string("MemoryError：") + std::bad_alloc().what()},
  };
  for (const auto& c : cases) {
    try {
      // Rethrowing keeps the real type behind the std::exception reference, which describe needs
      // to find the name.
      std::rethrow_exception(c.error);
    } catch (const std::exception& e) {
      EXPECT_EQ(errors::describe(e), c.expected);
    }
  }
}

TEST(DocxBuilder, WritesAReadablePackage) {
  testing::TempDir dir;
  auto path = testing::DocxBuilder().body(testing::paragraph("你好")).write(dir / "a.docx");
  auto bytes = testing::read_file(path);
  ASSERT_GT(bytes.size(), 100u);
  // A docx file is a zip archive, and those begin with PK.
  EXPECT_EQ(bytes.substr(0, 2), "PK");
}

}  // namespace tessaly
