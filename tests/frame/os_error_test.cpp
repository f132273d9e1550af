/*
 * Pins the exact text that frame code gives for system error codes and for caught exceptions,
 * comparing whole strings.
 */
#include "frame/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace {

TEST(DescribeError, ShowsCodeKindAndSystemMessage) {
  // EDOM shows the fallback: a code with no kind of its own reads Other but keeps its number, 33.
  // Messages must match the C library's wording.
  const struct {
    int errno_value;
    std::string expected;
  } rows[] = {
      {ENOENT, R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })"},
      {EACCES, R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })"},
      {EPIPE, R"(Os { code: 32, kind: BrokenPipe, message: "Broken pipe" })"},
      {EDOM, R"(Os { code: 33, kind: Other, message: "Numerical argument out of domain" })"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(frame::describe_error(std::error_code(row.errno_value, std::system_category())),
              row.expected);
  }
}

TEST(DescribeException, KeepsTheContextOfASystemError) {
  // what() here already ends in the system's message, so the description must put the Os form in
  // its place, not after it.
  const std::system_error with_context(ENOENT, std::system_category(), "failed to start x");
  EXPECT_EQ(frame::describe_exception(with_context),
            R"(failed to start x: Os { code: 2, kind: NotFound, message: "No such file or directory" })");
  // Without context, no prefix or colon may appear.
  const std::system_error bare(std::error_code(EEXIST, std::system_category()));
  EXPECT_EQ(frame::describe_exception(bare),
            R"(Os { code: 17, kind: AlreadyExists, message: "File exists" })");
  // An exception that carries no error code yields its what() unchanged.
  EXPECT_EQ(frame::describe_exception(std::runtime_error("boom")), "boom");
}

}  // namespace
