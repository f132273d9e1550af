#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "harness/case/case_context.hpp"
#include "harness/case/source_location.hpp"

namespace harness {

/// A case: passes by returning, fails by throwing (see `fail`).
using CaseBody = void (*)(const CaseContext&);

/// What a case must do to pass: return (none), fail in any way, or fail with
/// a message that contains `CaseDesc::expected_message`.
enum class ExpectedFailure { none, any, with_message };

/// One row of a case table: a named case, where it is written, and its body.
/// Fixed at build time and never changed while the harness runs.
struct CaseDesc {
  std::string_view name;
  bool ignored = false;
  std::optional<std::string_view> ignore_reason;
  /// Path of the defining source file, relative to the project root.
  std::string_view source_file;
  /// Where the case's function name stands in `source_file`: one line; the
  /// end column is one past the name's last character. All 1-based.
  unsigned start_line = 0;
  unsigned start_column = 0;
  unsigned end_line = 0;
  unsigned end_column = 0;
  ExpectedFailure expected_failure = ExpectedFailure::none;
  std::string_view expected_message;
  CaseBody body = nullptr;
};

/// Thrown to end the running case as failed. The harness reports
/// `message()`, every byte of it (a NUL too, where `what()` would stop), the
/// source position of the check that failed and, after the message, what
/// the check compared when it says. It carries when it was raised, which
/// tells a check that failed first from one that failed because the run had
/// ended the case's processes.
class CaseFailure : public std::runtime_error {
 public:
  CaseFailure(std::string message, harness::SourceLocation where, std::string compared = {})
      : std::runtime_error(message),
        message_(std::move(message)),
        where_(where),
        compared_(std::move(compared)) {}

  /// The failure message, whole.
  const std::string& message() const noexcept { return message_; }
  const harness::SourceLocation& where() const noexcept { return where_; }
  /// One line that names what the failed check compared; empty when the
  /// failure does not say.
  const std::string& compared() const noexcept { return compared_; }
  /// When the check failed.
  std::chrono::steady_clock::time_point raised() const noexcept { return raised_; }

 private:
  std::string message_;
  harness::SourceLocation where_;
  std::string compared_;
  std::chrono::steady_clock::time_point raised_ = std::chrono::steady_clock::now();
};

/// Ends the running case at once as failed with `message`; `where` is the
/// check that failed, shown in the report as file:line:column.
[[noreturn]] inline void fail(std::string message,
                              harness::SourceLocation where = harness::SourceLocation::current()) {
  throw CaseFailure(std::move(message), where);
}

/// The same, with one line that names what the failed check compared, which
/// the report shows after `message` without changing it.
[[noreturn]] inline void fail_comparing(
    std::string message, std::string compared,
    harness::SourceLocation where = harness::SourceLocation::current()) {
  throw CaseFailure(std::move(message), where, std::move(compared));
}

}  // namespace harness
