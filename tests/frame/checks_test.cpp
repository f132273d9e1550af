/*
 * Exercises the checks a test case calls and the text helpers behind their messages, comparing the
 * exact wording each one produces. A failing check throws harness::CaseFailure, so the tests run
 * it inside a wrapper that catches the exception and hands its text back for comparison. One
 * wrapper serves checks that need no case; the other builds a case context with its own resources,
 * runs a body in it, ends it as a case ends and returns the transcript as well. The rest feed
 * fixed inputs straight to the helpers that describe errors, repair UTF-8, quote needles and fill
 * braces.
 */
#include "frame/checks.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "fake_tools.hpp"
#include "own_environment.hpp"
#include "frame/sandbox_home.hpp"
#include "harness/case/case.hpp"
#include "harness/case/case_context.hpp"
#include "harness/text/text.hpp"

namespace {

// The message a failing check ends the case with; "" when it passes.
std::string failure_of(const std::function<void()>& check) {
  // Only a check's own failure becomes a return value; any other exception passes through to gtest
  // and fails the test.
  try {
    check();
  } catch (const harness::CaseFailure& failure) {
    return failure.what();
  }
  return "";
}

// Builds an output by hand, with nothing set but the exit status, so the exit checks can be tested
// without starting a tool. A signalled end has a signal and no code.
frame::ToolOutput ended(std::optional<int> code, std::optional<int> signal) {
  frame::ToolOutput output;
  output.status.code = code;
  output.status.signal = signal;
  return output;
}

// These two have static storage, which is why the table's lambdas can use them without capturing
// them.
const frame::ToolOutput exited_3 = ended(3, std::nullopt);
const frame::ToolOutput signalled = ended(std::nullopt, 9);

TEST(CheckExit, MessageForms) {
  // In the expected text left is the actual code and right the wanted one. A run ended by a signal
  // has no code and counts as -1, so it passes against -1 and shows "left: -1" against 0. The
  // "filled" row puts "boom {}" into the message and expects those inner braces to survive.
  // Without a message the colon after "failed" goes too.
  const struct {
    std::string_view name;
    std::function<void()> check;
    std::string expected;
  } rows[] = {
      {"passes", [] { frame::check_exit(exited_3, 3, "exit 3"); }, ""},
      {"signalled_passes_as_minus_one", [] { frame::check_exit(signalled, -1); }, ""},
      {"with_message", [] { frame::check_exit(exited_3, 0, "deliver should exit 0"); },
       "assertion `left == right` failed: deliver should exit 0\n  left: 3\n right: 0"},
      {"filled", [] { frame::check_exit(exited_3, 0, "send failed: {}", "boom {}"); },
       "assertion `left == right` failed: send failed: boom {}\n  left: 3\n right: 0"},
      {"no_message", [] { frame::check_exit(signalled, 0); },
       "assertion `left == right` failed\n  left: -1\n right: 0"},
  };
  for (const auto& row : rows) EXPECT_EQ(failure_of(row.check), row.expected) << row.name;
}

TEST(CheckContains, FailureShowsTheWholeTextUnchanged) {
  // The quotes, tab and line feeds must reach the message raw, unlike the needle in the compared
  // line, which is escaped.
  const std::string text = "line \"one\"\n\tREADY:other\n";
  const std::string message = "setup stderr should contain 'READY:testid', got: {}";
  EXPECT_EQ(failure_of([&] { frame::check_contains(text, "READY:testid", message); }),
            "setup stderr should contain 'READY:testid', got: " + text);
  EXPECT_EQ(failure_of([&] { frame::check_contains(text, "READY:other", message); }), "");
  // The search is case-sensitive, so "ready:other" is not found in "READY:other". The message
  // still names READY:testid because it is the caller's fixed text: only the searched text is
  // filled in, never the needle.
  EXPECT_EQ(failure_of([&] { frame::check_contains(text, "ready:other", message); }),
            "setup stderr should contain 'READY:testid', got: " + text);
}

TEST(CheckNotContains, FailsWhenTheNeedleIsThere) {
  EXPECT_EQ(failure_of([] { frame::check_not_contains("has Usage: x", "Usage:", "[{}]"); }),
            "[has Usage: x]");
  EXPECT_EQ(failure_of([] { frame::check_not_contains("has usage: x", "Usage:", "[{}]"); }), "");
}

TEST(Check, MessageStandsAsIs) {
  // This check takes no value to fill in, so braces in its message are ordinary characters.
  EXPECT_EQ(failure_of([] { frame::check(false, "assertion failed: {} stays"); }),
            "assertion failed: {} stays");
  EXPECT_EQ(failure_of([] { frame::check(true, "unused"); }), "");
}

TEST(Check, ReportsTheCallersPosition) {
  // The check has to stay exactly two lines below this one, since its line number is worked out
  // from here; a line added between them breaks the test.
  const unsigned line = __LINE__ + 2;
  try {
    frame::check(false, "x");
    ADD_FAILURE();
  } catch (const harness::CaseFailure& failure) {
    EXPECT_EQ(failure.where().line(), line);
    EXPECT_NE(std::string_view(failure.where().file_name()).find("checks_test.cpp"),
              std::string_view::npos);
  }
}

TEST(FailedCheck, LineNamesTheNeedleQuotedAndWhereItWasSearched) {
  // The found flag says which check failed: false for a needle that was wanted and missing, true
  // for one that was present and unwanted. An empty origin reads as "the text".
  const struct {
    std::string_view needle;
    std::string_view origin;
    bool found;
    std::string_view expected;
  } rows[] = {
      {"vesk send", "the stderr of `vesk deliver targetid`", false,
       "looked for \"vesk send\" in the stderr of `vesk deliver targetid`: not found"},
      {"Usage:", "the stdout of `vesk list`", true,
       "looked for \"Usage:\" in the stdout of `vesk list`: found, where it must not be"},
      {"a \"b\"\n", "", false, "looked for \"a \\\"b\\\"\\n\" in the text: not found"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(frame::looked_for_line(row.needle, row.origin, row.found), row.expected);
  }
  EXPECT_EQ(frame::exit_code_line("vesk setup testid"),
            "compared the exit code of `vesk setup testid`");
}

struct CaseEnd {
  std::string message;
  std::string compared;
  std::string transcript;
};

// Runs `body` as a case whose transcript is recorded; gives the failure
// message and what the check compared ("" when it passed) and the transcript.
CaseEnd run_as_case(const std::function<void(const harness::CaseContext&)>& body) {
  // Held here as well as handed to the context, because the groups, directories and transcript are
  // still needed after the context is gone.
  auto resources = std::make_shared<harness::CaseResources>();
  CaseEnd end;
  {
    const harness::CaseContext context(std::string(test_common::test_tool_path),
                                       test_common::own_environment(), resources, nullptr);
    try {
      body(context);
    } catch (const harness::CaseFailure& failure) {
      end.message = failure.what();
      end.compared = failure.compared();
    }
  }
  // Process groups end before directories are removed, so that no process left by a tool is still
  // using a home while it is deleted. The transcript is read last, once the case is fully over.
  resources->end_groups();
  resources->remove_directories();
  end.transcript = resources->transcript()->text();
  return end;
}

frame::ToolOutput run_echo_input(const frame::SandboxHome& home) {
  // The vesk invocation supplies the arguments and only its executable is swapped for the script,
  // which is why the expected lines name the run `echo_input.sh deliver recvr`. The rows below
  // rely on its standard output being "hello\n" and its standard error "echo_input\n", 11 bytes.
  frame::ToolInvocation invocation = frame::vesk_cmd(home).arg("deliver").arg("recvr");
  invocation.executable = test_common::fake_tool("echo_input.sh");
  return frame::run_tool(invocation.input("hello\n"));
}

// The stream and the run travel with the text and the output, so the line
// names them; it travels with the failure, for the report to show after the
// message, which stays the check's own, and the transcript stays a record of
// runs alone.
TEST(FailedCheck, HandsWhatItComparedWithTheFailure) {
  const struct {
    std::string_view label;
    std::function<void(const frame::ToolOutput&)> check;
    std::string expected_message;
    std::string expected_line;
  } rows[] = {
      {"contains",
       [](const frame::ToolOutput& out) {
         frame::check_contains(frame::stderr_text(out), "SENT:recvr", "got: {}");
       },
       "got: echo_input\n",
       "looked for \"SENT:recvr\" in the stderr of `echo_input.sh deliver recvr`: not found"},
      {"not_contains_kept_in_a_variable",
       [](const frame::ToolOutput& out) {
         // With auto the variable keeps the type that carries the stream and the run, so the
         // compared line can still name both.
         const auto listed = frame::stdout_text(out);
         frame::check_not_contains(listed, "hello", "[{}]");
       },
       "[hello\n]",
       "looked for \"hello\" in the stdout of `echo_input.sh deliver recvr`: found, where "
       "it must not be"},
      {"exit", [](const frame::ToolOutput& out) { frame::check_exit(out, 1, "should exit 1"); },
       "assertion `left == right` failed: should exit 1\n  left: 0\n right: 1",
       "compared the exit code of `echo_input.sh deliver recvr`"},
      {"plain_string",
       [](const frame::ToolOutput& out) {
         // Converting to a plain std::string drops the origin, so the same kind of check can only
         // say "in the text".
         const std::string err = frame::stderr_text(out);
         frame::check_contains(err, "SENT:", "got: {}");
       },
       "got: echo_input\n", "looked for \"SENT:\" in the text: not found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const CaseEnd end = run_as_case([&](const harness::CaseContext& context) {
      const frame::SandboxHome home = frame::make_home(context);
      row.check(run_echo_input(home));
    });
    EXPECT_EQ(end.message, row.expected_message);
    EXPECT_EQ(end.compared, row.expected_line);
    // The run's block is the last before the line that names the home.
    EXPECT_NE(end.transcript.find("    # stderr (11 bytes):\n    #   echo_input\n"
                                  "# the lines above made the home "),
              std::string::npos)
        << end.transcript;
  }
}

// A needle with a line feed or a terminal code still makes one plain line,
// so that the line keeps its place after the message.
TEST(FailedCheck, TheComparedLineIsOneLineWhateverTheNeedle) {
  const CaseEnd end = run_as_case([](const harness::CaseContext&) {
    // The message keeps the raw line feed and escape byte, while the compared line shows the
    // needle as a backslash and an n.
    frame::check_not_contains(std::string_view("a\nb\x1b[2J"), "\n", "[{}]");
  });
  EXPECT_EQ(end.message, "[a\nb\x1b[2J]");
  EXPECT_EQ(end.compared, "looked for \"\\n\" in the text: found, where it must not be");
  const CaseEnd escaped = run_as_case([](const harness::CaseContext&) {
    frame::check_contains(std::string_view("x"), "\x1b[2J", "{}");
  });
  EXPECT_EQ(escaped.compared.find('\x1b'), std::string::npos) << escaped.compared;
}

TEST(FailedCheck, PassingChecksAddNothing) {
  const CaseEnd end = run_as_case([](const harness::CaseContext& context) {
    const frame::SandboxHome home = frame::make_home(context);
    const frame::ToolOutput out = run_echo_input(home);
    frame::check_exit(out, 0, "exit");
    frame::check_contains(frame::stderr_text(out), "echo_input", "{}");
    frame::check_not_contains(frame::stdout_text(out), "SENT:", "{}");
  });
  EXPECT_EQ(end.message, "");
  EXPECT_EQ(end.compared, "");
  // The compared field is filled only when a failure is caught, so it is empty here in any event;
  // these two searches are what would notice a passing check writing to the transcript.
  EXPECT_EQ(end.transcript.find("# looked for"), std::string::npos) << end.transcript;
  EXPECT_EQ(end.transcript.find("# compared"), std::string::npos) << end.transcript;
}

TEST(DescribeError, ShowsCodeKindAndSystemMessage) {
  // The numbers and messages are those Linux and its C library give. EDOM stands for the codes
  // without a kind of their own, which are shown as Other.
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
  // The context given to the exception must come first, followed by the described code in place of
  // the plain system message. With no context there is no prefix, and an exception that is not a
  // system error gives just its what() text.
  const std::system_error with_context(ENOENT, std::system_category(), "failed to start x");
  EXPECT_EQ(
      frame::describe_exception(with_context),
      R"(failed to start x: Os { code: 2, kind: NotFound, message: "No such file or directory" })");
  const std::system_error bare(std::error_code(EEXIST, std::system_category()));
  EXPECT_EQ(frame::describe_exception(bare),
            R"(Os { code: 17, kind: AlreadyExists, message: "File exists" })");
  EXPECT_EQ(frame::describe_exception(std::runtime_error("boom")), "boom");
}

// U+FFFD, the replacement character, in UTF-8.
constexpr std::string_view fffd = "\xEF\xBF\xBD";

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int index = 0; index < times; ++index) out += text;
  return out;
}

struct LossyCase {
  std::string_view name;
  std::string input;
  std::string expected;
};

// gtest finds this overload when it prints a parameter, so a failure shows the row's name and not
// its invalid bytes.
void PrintTo(const LossyCase& row, std::ostream* out) { *out << row.name; }

class Utf8Lossy : public testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, ReplacesEachMaximalSubpart) {
  const LossyCase& row = GetParam();
  EXPECT_EQ(harness::utf8_lossy(row.input), row.expected);
  // Text is valid exactly when the repair leaves it unchanged. That holds even for input that
  // already contains U+FFFD, which is why the table has such a row.
  EXPECT_EQ(harness::is_valid_utf8(row.input), row.input == row.expected);
}

// One replacement covers the longest prefix that could still have become a character. F0 9F 98 is
// a good start cut short, so it gives one. F0 80 80 gives three: after F0 the second byte must be
// at least 90, so F0 stands alone and each 80 is then a stray. ED A0 and F4 90 break at the second
// byte in the same way. The NUL row passes a length of 3, as the literal would otherwise end at
// the NUL. Row names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Lossy,
    testing::Values(LossyCase{"ascii", "SENT:recvr\n", "SENT:recvr\n"},
                    LossyCase{"multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                              "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                    LossyCase{"replacement_itself", std::string(fffd), std::string(fffd)},
                    LossyCase{"stray_byte",
                              "a\xFF"
                              "b",
                              std::string("a").append(fffd).append("b")},
                    LossyCase{"overlong_four", "\xF0\x80\x80", repeat(fffd, 3)},
                    LossyCase{"truncated_four", "\xF0\x9F\x98", repeat(fffd, 1)},
                    LossyCase{"truncated_then_text", "\xE2\x82x", std::string(fffd) + "x"},
                    LossyCase{"surrogate", "\xED\xA0\x80", repeat(fffd, 3)},
                    LossyCase{"overlong_two", "\xC0\xAF", repeat(fffd, 2)},
                    LossyCase{"above_max", "\xF4\x90\x80\x80", repeat(fffd, 4)},
                    LossyCase{"lone_continuations", "\x80\xBF", repeat(fffd, 2)},
                    LossyCase{"nul_is_valid", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Quoted, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(frame::quoted("plain"), "\"plain\"");
  EXPECT_EQ(frame::quoted("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(frame::quoted("l1\r\nt\t"), R"("l1\r\nt\t")");
  EXPECT_EQ(frame::quoted("\x1b[0m\x7f"), R"("\u{1b}[0m\u{7f}")");
  EXPECT_EQ(frame::quoted(std::string("\0", 1)), R"("\u{0}")");
  // C2 85 is the control character U+0085 and is escaped although it takes two bytes; C3 A9 is a
  // printable letter and stays as it is.
  EXPECT_EQ(frame::quoted("\xC2\x85\xC3\xA9"), "\"\\u{85}\xC3\xA9\"");
}

TEST(FillBraces, ReplacesTheFirstPairOnly) {
  // The inserted value is not scanned again, so its own braces stay, and so does the second pair
  // in the template.
  EXPECT_EQ(frame::fill_braces("got: {} and {}", "X{}"), "got: X{} and {}");
  EXPECT_EQ(frame::fill_braces("no braces", "X"), "no braces");
  EXPECT_EQ(frame::fill_braces("{}", ""), "");
}

}  // namespace
