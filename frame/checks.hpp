#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

#include "frame/tool_run.hpp"
#include "harness/case/source_location.hpp"
#include "harness/text/text.hpp"

namespace frame {

// How a case fails: the checks on a run's exit code and streams, and the
// failures of steps that could not be made, with the operating system's
// error described.

// Every check that fails hands the harness, beside its message, one line
// that names what it compared (harness::CaseFailure::compared): the run
// whose exit code it read, or the needle it looked for and the stream of the
// run it searched. The failure message itself is only the check's own.

/// The run's exit code (-1 when it has none) must equal `expected`. Otherwise
/// the case fails with the equality report: `message`, the code got and the
/// code expected. A "{}" in `message` is replaced by `fill`.
void check_exit(const ToolOutput& output, int expected, std::string_view message,
                harness::SourceLocation where = harness::SourceLocation::current());
void check_exit(const ToolOutput& output, int expected, std::string_view message,
                std::string_view fill,
                harness::SourceLocation where = harness::SourceLocation::current());
/// The same with no message of its own: the report shows the two values alone.
void check_exit(const ToolOutput& output, int expected,
                harness::SourceLocation where = harness::SourceLocation::current());

/// `text` must contain `needle` (case-sensitive). Otherwise the case fails
/// with `message`, its "{}" replaced by the whole text, unchanged.
void check_contains(std::string_view text, std::string_view needle, std::string_view message,
                    harness::SourceLocation where = harness::SourceLocation::current());
/// The same for a stream of a run, which the failure output names.
void check_contains(const StreamText& text, std::string_view needle, std::string_view message,
                    harness::SourceLocation where = harness::SourceLocation::current());

/// `text` must not contain `needle`; the failure message is formed as for
/// check_contains.
void check_not_contains(std::string_view text, std::string_view needle, std::string_view message,
                        harness::SourceLocation where = harness::SourceLocation::current());
/// The same for a stream of a run, which the failure output names.
void check_not_contains(const StreamText& text, std::string_view needle, std::string_view message,
                        harness::SourceLocation where = harness::SourceLocation::current());

/// The line a failed text check adds to the failure output: `needle`
/// quoted, where it was searched (`origin`, or "the text" when empty), and
/// whether it was missing or, for a check that it is absent, found.
std::string looked_for_line(std::string_view needle, std::string_view origin, bool found);

/// The line a failed check_exit adds: the run whose exit code it read.
std::string exit_code_line(std::string_view run);

/// `condition` must hold. Otherwise the case fails with `message` as it
/// stands (no braces are filled).
void check(bool condition, std::string_view message,
           harness::SourceLocation where = harness::SourceLocation::current());

/// Ends the running case as failed with `context`, ": " and the error's
/// description: for a step that could not be made (starting or waiting for a
/// process, starting a thread, writing a fixture).
[[noreturn]] void fail_with_error(
    std::string_view context, const std::error_code& error,
    harness::SourceLocation where = harness::SourceLocation::current());

/// The same with the generic message for an unexpected error as context.
[[noreturn]] void fail_unexpected(
    const std::error_code& error,
    harness::SourceLocation where = harness::SourceLocation::current());

/// The generic message for an unexpected error, put before ": " and the
/// error's description when no context message was given.
inline constexpr std::string_view unexpected_error_message = "unexpected error";

/// Describes an error for a failure message. An operating-system error shows
/// its code, kind and the system's message:
/// `Os { code: 2, kind: NotFound, message: "No such file or directory" }`.
std::string describe_error(const std::error_code& error);

/// Describes `error` for a failure message: a std::system_error as above,
/// after the context its what() gives; any other exception by its what().
std::string describe_exception(const std::exception& error);

/// `text` in double quotes, with '"' and '\\' escaped and control characters
/// written as escapes (\n, \r, \t, \u{1b}, ...), for failure messages that
/// show captured output quoted.
using harness::quoted;

/// `message` with its first "{}" replaced by `fill` (unchanged when it holds
/// no "{}").
std::string fill_braces(std::string_view message, std::string_view fill);

}  // namespace frame
