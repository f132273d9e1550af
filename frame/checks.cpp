#include "frame/checks.hpp"

#include <string>

#include "frame/os_error.hpp"
#include "frame/text.hpp"
#include "harness/case.hpp"

namespace frame {
namespace {

std::string equality_report(std::string_view message, int got, int expected) {
  std::string report = "assertion `left == right` failed";
  if (!message.empty()) {
    report += ": ";
    report += message;
  }
  report += "\n  left: " + std::to_string(got);
  report += "\n right: " + std::to_string(expected);
  return report;
}

}  // namespace

void check_exit(const RunOutput& output, int expected, std::string_view message,
                harness::SourceLocation where) {
  const int got = output.status.code_or_minus_one();
  if (got != expected) harness::fail(equality_report(message, got, expected), where);
}

void check_exit(const RunOutput& output, int expected, std::string_view message,
                std::string_view fill, harness::SourceLocation where) {
  const int got = output.status.code_or_minus_one();
  if (got != expected) {
    harness::fail(equality_report(fill_braces(message, fill), got, expected), where);
  }
}

void check_exit(const RunOutput& output, int expected, harness::SourceLocation where) {
  check_exit(output, expected, std::string_view(), where);
}

void check_contains(std::string_view text, std::string_view needle, std::string_view message,
                    harness::SourceLocation where) {
  if (text.find(needle) == std::string_view::npos) {
    harness::fail(fill_braces(message, text), where);
  }
}

void check_not_contains(std::string_view text, std::string_view needle,
                        std::string_view message, harness::SourceLocation where) {
  if (text.find(needle) != std::string_view::npos) {
    harness::fail(fill_braces(message, text), where);
  }
}

void check(bool condition, std::string_view message, harness::SourceLocation where) {
  if (!condition) harness::fail(std::string(message), where);
}

void fail_with_error(std::string_view context, const std::error_code& error,
                     harness::SourceLocation where) {
  harness::fail(std::string(context) + ": " + describe_error(error), where);
}

void fail_unexpected(const std::error_code& error, harness::SourceLocation where) {
  fail_with_error(unexpected_error_message, error, where);
}

}  // namespace frame
