/*
 * Compares what a run yielded with what a case expects and turns a mismatch into the failure of
 * the case. The text checks meet in check_text and the exit code checks in fail_exit, which pass
 * the harness a message and a separate line naming what was compared. The other failures carry a
 * message alone. Errors are put into words by describe_error, which describe_exception builds on.
 */
#include "frame/checks.hpp"

#include <optional>
#include <string>
#include <utility>

#include "harness/case/case.hpp"
#include "process/error_kind.hpp"

namespace frame {
namespace {

// For the message "poll failed", got 1 and expected 0, the first line ends in "failed: poll
// failed", followed by "  left: 1" and " right: 0", padded so that the colons line up. An empty
// message leaves out its ": " as well.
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

// One line whatever the needle holds, so that the report keeps the line's
// place after the message and a terminal shows it as it is.
std::string one_line(std::string_view line) {
  std::string text;
  // Newlines that visible_text leaves in place are written here as a backslash and an n.
  for (const char c : harness::visible_text(line)) {
    if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return text;
}

void check_text(std::string_view text, std::string_view origin, std::string_view needle,
                bool wanted, std::string_view message, harness::SourceLocation where) {
  // An empty needle is found in any text, even an empty one: it passes when wanted and fails when
  // not.
  const bool found = text.find(needle) != std::string_view::npos;
  if (found == wanted) return;
  harness::fail_comparing(fill_braces(message, text),
                          one_line(looked_for_line(needle, origin, found)), where);
}

void fail_exit(const ToolOutput& output, std::string report, harness::SourceLocation where) {
  harness::fail_comparing(std::move(report), one_line(exit_code_line(output.run)), where);
}

}  // namespace

std::string looked_for_line(std::string_view needle, std::string_view origin, bool found) {
  std::string line = "looked for " + quoted(needle) + " in ";
  line += origin.empty() ? std::string_view("the text") : origin;
  // Meant for a check that has already failed, so a needle that was found is by that fact one that
  // must be absent.
  line += found ? ": found, where it must not be" : ": not found";
  return line;
}

std::string exit_code_line(std::string_view run) {
  if (run.empty()) return "compared the exit code of the run";
  return "compared the exit code of `" + std::string(run) + '`';
}

void check_exit(const ToolOutput& output, int expected, std::string_view message,
                harness::SourceLocation where) {
  // A run without an exit code counts as -1 and so fails a check that expects 0 or more.
  const int got = output.status.code_or_minus_one();
  if (got != expected) fail_exit(output, equality_report(message, got, expected), where);
}

void check_exit(const ToolOutput& output, int expected, std::string_view message,
                std::string_view fill, harness::SourceLocation where) {
  const int got = output.status.code_or_minus_one();
  if (got != expected) {
    fail_exit(output, equality_report(fill_braces(message, fill), got, expected), where);
  }
}

void check_exit(const ToolOutput& output, int expected, harness::SourceLocation where) {
  // The explicit empty message selects the overload above, and the report then goes straight from
  // its first line to the two values.
  check_exit(output, expected, std::string_view(), where);
}

void check_contains(std::string_view text, std::string_view needle, std::string_view message,
                    harness::SourceLocation where) {
  // No origin is known for a plain view, so the report says "the text".
  check_text(text, {}, needle, true, message, where);
}

void check_contains(const StreamText& text, std::string_view needle, std::string_view message,
                    harness::SourceLocation where) {
  check_text(text, text.origin(), needle, true, message, where);
}

void check_not_contains(std::string_view text, std::string_view needle, std::string_view message,
                        harness::SourceLocation where) {
  check_text(text, {}, needle, false, message, where);
}

void check_not_contains(const StreamText& text, std::string_view needle, std::string_view message,
                        harness::SourceLocation where) {
  check_text(text, text.origin(), needle, false, message, where);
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

std::string describe_error(const std::error_code& error) {
  const std::optional<std::string_view> kind = process::os_error_kind(error);
  // An error without a known kind is described by its message alone, without its code.
  if (!kind) return error.message();
  return "Os { code: " + std::to_string(error.value()) + ", kind: " + std::string(*kind) +
         ", message: \"" + error.message() + "\" }";
}

std::string describe_exception(const std::exception& error) {
  // The pointer form of the cast gives null for other exceptions instead of throwing. It looks at
  // the object's dynamic type, so callers must catch by reference: a sliced copy would lose the
  // code.
  const auto* system_error = dynamic_cast<const std::system_error*>(&error);
  if (system_error == nullptr) return error.what();
  // std::system_error's what() is "<context>: <message>"; keep the context
  // and put the structured description in place of the bare message.
  const std::string_view what = system_error->what();
  const std::string message = system_error->code().message();
  const std::string description = describe_error(system_error->code());
  // There is no context in front of the message, so the description stands alone.
  if (what == message) return description;
  const std::string suffix = ": " + message;
  // With what() "open: No such file or directory", the suffix from the colon on is cut and "open"
  // is joined to the full description. The size test keeps the context from being empty.
  if (what.size() > suffix.size() && what.ends_with(suffix)) {
    return std::string(what.substr(0, what.size() - suffix.size())) + ": " + description;
  }
  // A what() of another shape is kept whole, so nothing it says is lost.
  return std::string(what) + ": " + description;
}

std::string fill_braces(std::string_view message, std::string_view fill) {
  // Only the first pair is filled: "got {} of {}" with "3" gives "got 3 of {}". The fill itself is
  // not searched, so braces in captured output come through unchanged.
  const std::size_t at = message.find("{}");
  if (at == std::string_view::npos) return std::string(message);
  std::string out;
  out.reserve(message.size() + fill.size());
  out.append(message.substr(0, at));
  out.append(fill);
  out.append(message.substr(at + 2));
  return out;
}

}  // namespace frame
