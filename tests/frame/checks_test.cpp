#include "frame/checks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "fake_tools.hpp"
#include "frame/sandbox_home.hpp"
#include "harness/case.hpp"
#include "harness/capture.hpp"
#include "harness/case_resources.hpp"

namespace {

// The message a failing check ends the case with; "" when it passes.
std::string failure_of(const std::function<void()>& check) {
  try {
    check();
  } catch (const harness::CaseFailure& failure) {
    return failure.what();
  }
  return "";
}

frame::RunOutput ended(std::optional<int> code, std::optional<int> signal) {
  frame::RunOutput output;
  output.status.code = code;
  output.status.signal = signal;
  return output;
}

const frame::RunOutput exited_3 = ended(3, std::nullopt);
const frame::RunOutput signalled = ended(std::nullopt, 9);

TEST(CheckExit, MessageForms) {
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
  const std::string text = "line \"one\"\n\tREADY:other\n";
  const std::string message = "setup stderr should contain 'READY:testid', got: {}";
  EXPECT_EQ(failure_of([&] { frame::check_contains(text, "READY:testid", message); }),
            "setup stderr should contain 'READY:testid', got: " + text);
  EXPECT_EQ(failure_of([&] { frame::check_contains(text, "READY:other", message); }), "");
  EXPECT_EQ(failure_of([&] { frame::check_contains(text, "ready:other", message); }),
            "setup stderr should contain 'READY:testid', got: " + text);
}

TEST(CheckNotContains, FailsWhenTheNeedleIsThere) {
  EXPECT_EQ(failure_of([] { frame::check_not_contains("has Usage: x", "Usage:", "[{}]"); }),
            "[has Usage: x]");
  EXPECT_EQ(failure_of([] { frame::check_not_contains("has usage: x", "Usage:", "[{}]"); }), "");
}

TEST(Check, MessageStandsAsIs) {
  EXPECT_EQ(failure_of([] { frame::check(false, "assertion failed: {} stays"); }),
            "assertion failed: {} stays");
  EXPECT_EQ(failure_of([] { frame::check(true, "unused"); }), "");
}

TEST(Check, ReportsTheCallersPosition) {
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

// Runs `body` as a case whose transcript is recorded; gives the failure
// message ("" when it passed) and the transcript.
std::pair<std::string, std::string> run_as_case(const std::function<void()>& body) {
  auto resources = std::make_shared<harness::CaseResources>();
  std::string message;
  {
    harness::ScopedResources scope(resources);
    message = failure_of(body);
  }
  resources->end_groups();
  resources->remove_directories();
  return {message, resources->transcript().text()};
}

frame::RunOutput run_echo_input(const frame::SandboxHome& home) {
  frame::ToolInvocation invocation = frame::vesk_cmd(home).arg("deliver").arg("recvr");
  invocation.executable = frame_test::fake_tool("echo_input.sh");
  return frame::run_tool(invocation.input("hello\n"));
}

// The stream and the run travel with the text and the output, so the line
// names them; it stands last in the transcript, right above the message,
// which stays the check's own.
TEST(FailedCheck, AddsWhatItComparedLastToTheTranscript) {
  const struct {
    std::string_view label;
    std::function<void(const frame::RunOutput&)> check;
    std::string expected_message;
    std::string expected_line;
  } rows[] = {
      {"contains",
       [](const frame::RunOutput& out) {
         frame::check_contains(frame::stderr_text(out), "SENT:recvr", "got: {}");
       },
       "got: echo_input\n",
       "# looked for \"SENT:recvr\" in the stderr of `echo_input.sh deliver recvr`: not found\n"},
      {"not_contains_kept_in_a_variable",
       [](const frame::RunOutput& out) {
         const auto listed = frame::stdout_text(out);
         frame::check_not_contains(listed, "hello", "[{}]");
       },
       "[hello\n]",
       "# looked for \"hello\" in the stdout of `echo_input.sh deliver recvr`: found, where "
       "it must not be\n"},
      {"exit", [](const frame::RunOutput& out) { frame::check_exit(out, 1, "should exit 1"); },
       "assertion `left == right` failed: should exit 1\n  left: 0\n right: 1",
       "# compared the exit code of `echo_input.sh deliver recvr`\n"},
      {"plain_string",
       [](const frame::RunOutput& out) {
         const std::string err = frame::stderr_text(out);
         frame::check_contains(err, "SENT:", "got: {}");
       },
       "got: echo_input\n", "# looked for \"SENT:\" in the text: not found\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const auto [message, transcript] = run_as_case([&] {
      const frame::SandboxHome home = frame::make_home();
      row.check(run_echo_input(home));
    });
    EXPECT_EQ(message, row.expected_message);
    EXPECT_TRUE(transcript.ends_with("    # stderr (11 bytes):\n    #   echo_input\n" +
                                     row.expected_line))
        << transcript;
  }
}

// With no transcript recorded, the line still reaches the case's output.
TEST(FailedCheck, WithoutATranscriptTheLineGoesToTheCaseOutput) {
  auto output = std::make_shared<harness::CaseOutput>();
  std::string message;
  {
    harness::ScopedOutput bound{harness::OutputBinding(output)};
    message = failure_of(
        [] { frame::check_not_contains(std::string_view("a\nb"), "\n", "[{}]"); });
  }
  EXPECT_EQ(message, "[a\nb]");
  EXPECT_EQ(output->close(), "# looked for \"\\n\" in the text: found, where it must not be\n");
}

TEST(FailedCheck, PassingChecksAddNothing) {
  const auto [message, transcript] = run_as_case([] {
    const frame::SandboxHome home = frame::make_home();
    const frame::RunOutput out = run_echo_input(home);
    frame::check_exit(out, 0, "exit");
    frame::check_contains(frame::stderr_text(out), "echo_input", "{}");
    frame::check_not_contains(frame::stdout_text(out), "SENT:", "{}");
  });
  EXPECT_EQ(message, "");
  EXPECT_EQ(transcript.find("# looked for"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("# compared"), std::string::npos) << transcript;
}

}  // namespace
