/*
 * Checks the transcript a case keeps of its runs: the command, how it ended, what it wrote, and
 * the shell lines that rebuild the case's home. Most run tests go through transcript_of, which
 * runs a fake tool as a clean-up run and then reads the text out of the case resources that the
 * run's context shares. Quoting is first compared with fixed strings. Two tests then feed
 * generated script to /bin/sh, since the text is only right if a real shell turns it back into the
 * same words and files.
 */
#include "frame/run_record.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_tools.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/case/case_context.hpp"
#include "process/child.hpp"
#include "tests/common/own_environment.hpp"
#include "tests/common/holds.hpp"

namespace {

using test_common::fake_tool;

using test_common::holds;

// The context of a case that owns `resources`; its text goes to standard
// output.
harness::CaseContext case_context(std::shared_ptr<harness::CaseResources> resources) {
  return harness::CaseContext(std::string(test_common::test_tool_path),
                              test_common::own_environment(), std::move(resources), nullptr);
}

// A pasted transcript gets the session variable the runs started from,
// whatever this process's own environment holds.
TEST(ReplayEnvironment, FollowsTheEnvironmentTheRunsStartFrom) {
  const auto own = test_common::own_environment();
  // The value holds a space so that the expected line shows quoting too: s 1 comes out as 's 1'.
  const harness::CaseContext with_session(
      std::string(test_common::test_tool_path),
      process::Environment(own.with({{"VESK_SESSION_ID", "s 1"}}, {})));
  const frame::SandboxHome in_session = frame::make_home(with_session);
  EXPECT_TRUE(holds(frame::replay_environment(in_session), "; export VESK_SESSION_ID='s 1'\n"))
      << frame::replay_environment(in_session);

  // The second list of with() names variables to drop, so this half holds even when the tests
  // themselves run inside a session. The transcript must then say unset, because the shell it is
  // pasted into may have a session of its own.
  const harness::CaseContext without_session(
      std::string(test_common::test_tool_path),
      process::Environment(own.with({}, {"VESK_SESSION_ID"})));
  const frame::SandboxHome outside = frame::make_home(without_session);
  EXPECT_TRUE(holds(frame::replay_environment(outside), "; unset VESK_SESSION_ID\n"))
      << frame::replay_environment(outside);
}

// Runs `invocation` as a clean-up run of a case and gives the case's
// transcript.
std::string transcript_of(frame::ToolInvocation invocation) {
  // Shared with the run's context, so that what the run records can be read here afterwards.
  auto resources = std::make_shared<harness::CaseResources>();
  invocation.context = case_context(resources);
  // A clean-up run ignores its outcome, so a tool that cannot start or is killed still leaves a
  // transcript here instead of throwing a case failure.
  frame::run_tool_cleanup(invocation);
  resources->end_groups();
  return resources->transcript()->text();
}

// Leaves the context unset: transcript_of fills it in, and the replay_command test needs none.
frame::ToolInvocation tool(std::string_view name) {
  frame::ToolInvocation invocation;
  invocation.executable = fake_tool(name);
  return invocation;
}

// One way for a run to end. `label` becomes the test's name, so it must be unique and hold only
// letters, digits and underscores. Each text in `shown` is looked for on its own, so a row does
// not check their order.
struct EndRow {
  std::string_view label;
  std::string_view tool;
  std::vector<std::string_view> shown;
};

// The rows run as the suite Ends/TranscriptOfRun, so the plain tests named TranscriptOfRun below
// stay apart from it and take no parameter.
class TranscriptOfRun : public testing::TestWithParam<EndRow> {};

TEST_P(TranscriptOfRun, ShowsHowItEnded) {
  const std::string text = transcript_of(tool(GetParam().tool));
  ASSERT_TRUE(text.starts_with("  " + frame::shell_quote(fake_tool(GetParam().tool)))) << text;
  for (const std::string_view shown : GetParam().shown) EXPECT_TRUE(holds(text, shown)) << text;
}

// The times differ from run to run, so the rows hold only the fixed text around them, such as "#
// at +" and " s: started". In the mib row the heading counts all 1048576 bytes though only the
// first 4096 are shown.
INSTANTIATE_TEST_SUITE_P(
    Ends, TranscriptOfRun,
    testing::Values(
        EndRow{"not_started", "not_executable.sh", {"# could not start: ", "Permission denied"}},
        EndRow{"signal",
               "killed_by_signal.sh",
               {"    # at +", " s: started\n", " s: killed by signal: 9 (SIGKILL)\n"}},
        EndRow{"mib",
               "both_streams_mib.sh",
               {" s: started\n", " s: exit code 0\n",
                "# stdout (1048576 bytes, the first 4096 shown):\n",
                "# stderr (1048576 bytes, the first 4096 shown):\n"}},
        EndRow{
            "exit", "echo_input.sh", {" s: started\n", " s: exit code 0\n", "# stdout: empty\n"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TranscriptOfRun, CutsEachStreamAfterItsLimit) {
  const std::string text = transcript_of(tool("both_streams_mib.sh"));
  // The two checks pin the cut to the byte: a row of exactly the limit is found, and a row one
  // longer is not.
  EXPECT_TRUE(holds(text, std::string(frame::transcript_output_limit, 'o'))) << text.size();
  EXPECT_FALSE(holds(text, std::string(frame::transcript_output_limit + 1, 'o')));
  // Two streams cut at the limit take up two limits, which leaves two more for the command, the
  // times and the headings. A stream kept whole would go far beyond that.
  EXPECT_LT(text.size(), 4 * frame::transcript_output_limit);
}

// Every line of the block is the command or a comment, whatever the tool wrote.
TEST(TranscriptOfRun, TerminalCodesAndInvalidBytesCannotBreakItsLines) {
  const std::string text = transcript_of(tool("terminal_codes.sh"));
  for (const char c : text) {
    // Plain char may be signed. Without the cast 0xff would be -1, which counts as below 0x20 and
    // never equals 0xff.
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_FALSE(byte < 0x20 && c != '\n') << "control byte " << int(byte) << " in " << text;
    EXPECT_NE(byte, 0xff);
  }
  EXPECT_TRUE(holds(text, "#   before\\u{1b}[2J\\u{1b}]0;owned\\u{7}\\rafter \xEF\xBF\xBD end\n"))
      << text;
}

TEST(TranscriptOfRun, ShowsTheInputAsAPrintfLineCutAfterItsLimit) {
  auto short_input = tool("echo_input.sh");
  short_input.input("it's 100%\nsaid \\o/\n");
  // The input stands as printf's format inside single quotes, so two readers must be satisfied.
  // For printf, % is doubled, a backslash is doubled and a newline becomes \n. For the shell, the
  // quote in it's closes the word, adds \' and opens it again.
  EXPECT_TRUE(transcript_of(short_input)
                  .starts_with("  printf 'it'\\''s 100%%\\nsaid \\\\o/\\n' | " +
                               fake_tool("echo_input.sh") + "\n"));

  auto long_input = tool("echo_input.sh");
  long_input.input(std::string(3000, 'x'));
  const std::string text = transcript_of(long_input);
  // The closing quote right after the last x shows that nothing beyond the limit slipped in. Only
  // the transcript is cut: the tool echoes all 3000 bytes, as the stdout heading below confirms.
  EXPECT_TRUE(holds(text, "printf '" + std::string(frame::transcript_input_limit, 'x') + "' | "));
  EXPECT_TRUE(holds(text, "# standard input cut after 1024 of 3000 bytes\n")) << text;
  EXPECT_TRUE(holds(text, "# stdout (3000 bytes")) << text;
}

TEST(TranscriptOfRun, NamesRemovedAndAddedVariables) {
  auto invocation = tool("env_probe.sh");
  invocation.env_add = {{"HOME", "/h"}, {"EXTRA", "a b"}};
  invocation.remove_env("VESK_SESSION_ID");
  // HOME is added as well but must not show up here; the transcript exports it once with the home,
  // as the last test checks. With no input set the command reads /dev/null, so a pasted run cannot
  // swallow the lines that follow it.
  EXPECT_EQ(frame::replay_command(invocation),
            "env -u VESK_SESSION_ID EXTRA='a b' " + fake_tool("env_probe.sh") + " </dev/null");
}

TEST(ShellQuote, QuotesOnlyWhatAShellWouldRead) {
  EXPECT_EQ(frame::shell_quote("recvr"), "recvr");
  EXPECT_EQ(frame::shell_quote("/tmp/.tmpAb3/.zem"), "/tmp/.tmpAb3/.zem");
  // An empty word needs its quotes, or the argument would vanish from the command line.
  EXPECT_EQ(frame::shell_quote(""), "''");
  EXPECT_EQ(frame::shell_quote("a b"), "'a b'");
  EXPECT_EQ(frame::shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(frame::shell_quote("$HOME;rm"), "'$HOME;rm'");
  // Windows paths, as a transcript made on Windows shows them to Git Bash:
  // a backslash is quoted, or the shell would take it for an escape.
  EXPECT_EQ(frame::shell_quote("C:\\Users\\ana\\.zem"), "'C:\\Users\\ana\\.zem'");
  EXPECT_EQ(frame::shell_quote("C:/Users/ana/.zem"), "C:/Users/ana/.zem");
}

// What a POSIX shell makes of a quoted word is the word, byte for byte.
TEST(ShellQuote, AShellReadsTheWordBack) {
  // Between them the words hold what a shell would act on: backslashes, a single quote, $,
  // backticks, a space and glob characters, plus a UTF-8 letter and a leading dash.
  const std::vector<std::string> words{"C:\\Users\\Ana Lu\\AppData\\Local\\Temp\\.tmpAb3\\.zem",
                                       "D:\\it's\\$HOME\\`x`\\\\server\\share",
                                       "caf\xc3\xa9 \\n*?[a]", "-n"};
  std::string script;
  // The word is an argument to %s and not the format, so printf leaves its backslashes alone and
  // whatever changes is the quoting's doing.
  for (const std::string& word : words)
    script += "printf '%s\\n' " + frame::shell_quote(word) + '\n';
  process::SpawnRequest launch;
  launch.environment = test_common::own_environment();
  launch.program = "/bin/sh";
  auto sh = process::Child::spawn(launch);
  // Only guards against a hang.
  const auto read = sh.communicate(script, {.limit = std::chrono::seconds(60)});
  std::string expected;
  for (const std::string& word : words) expected += word + '\n';
  EXPECT_EQ(read.status.code, 0) << read.stderr_bytes;
  EXPECT_EQ(read.stdout_bytes, expected) << script;
}

// A file that cannot be opened gives an empty string, just as an empty file does, so a caller that
// cares must check that the file exists.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The transcript makes the case's home again before its runs: every
// directory and file the case wrote, in the order written, so that sh makes
// them byte for byte once the home is gone.
TEST(TranscriptOfHome, MakesTheFixturesAgainFromNothing) {
  // The length is given because the literal holds a NUL: without it the string would stop after 21
  // of its 25 bytes.
  const std::string tricky = std::string("-x 100% \\n 'q' \"d\"\n\x01\xff\0end", 25);
  auto resources = std::make_shared<harness::CaseResources>();
  std::filesystem::path home;
  {
    // The home is made for a case, so its directory stays when `made` goes out of scope and is
    // removed through the resources below.
    const frame::SandboxHome made = frame::make_home(case_context(resources));
    home = made.path();
    frame::make_directories(made, home / "a b/c");
    frame::write_file(made, home / "a b/c/tricky", tricky);
    frame::write_file(made, home / "a b/c/empty", "");
  }
  resources->end_groups();
  // Read before the directories go, as the bytes the replay has to match.
  const std::string settings = file_bytes(home / ".halvo/settings.json");
  ASSERT_FALSE(settings.empty());
  resources->remove_directories();
  ASSERT_FALSE(std::filesystem::exists(home));
  const std::string transcript = resources->transcript()->text();

  const std::string q = frame::shell_quote(home.string());
  // Each search gives the place of one step in the transcript. The order matters to the shell: a
  // redirection into a directory fails unless its mkdir came earlier.
  const std::size_t halvo = transcript.find("mkdir -p " + q + "/.halvo\n");
  const std::size_t host = transcript.find("printf '{\"env\":");
  const std::size_t ids = transcript.find(" > " + q + "/.halvo/LIVE_AGENT_IDS.json\n");
  const std::size_t env = transcript.find("export HOME=");
  const std::size_t dir = transcript.find("mkdir -p '" + home.string() + "/a b/c'\n");
  const std::size_t file = transcript.find(" > '" + home.string() + "/a b/c/tricky'\n");
  for (const std::size_t at : {halvo, host, ids, env, dir, file}) {
    ASSERT_NE(at, std::string::npos) << transcript;
  }
  EXPECT_TRUE(halvo < host && host < ids && ids < env && env < dir && dir < file) << transcript;

  // Nothing is left at the home's path now, so whatever is found there after this run was made by
  // sh from the transcript alone.
  process::SpawnRequest launch;
  launch.environment = test_common::own_environment();
  launch.program = "/bin/sh";
  auto sh = process::Child::spawn(launch);
  // Only guards against a hang.
  const auto replayed = sh.communicate(transcript, {.limit = std::chrono::seconds(60)});
  EXPECT_EQ(replayed.status.code, 0) << replayed.stderr_bytes << transcript;
  EXPECT_EQ(file_bytes(home / ".halvo/settings.json"), settings);
  EXPECT_EQ(file_bytes(home / ".halvo/LIVE_AGENT_IDS.json"), frame::live_agent_ids_record);
  EXPECT_EQ(file_bytes(home / "a b/c/tricky"), tricky);
  // Needed beside the next check, since file_bytes gives "" for a missing file too.
  EXPECT_TRUE(std::filesystem::is_regular_file(home / "a b/c/empty"));
  EXPECT_EQ(file_bytes(home / "a b/c/empty"), "");
  // The case has already removed its directories, so the home that sh made again is left to this
  // test. Failing to remove it does not fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

}  // namespace
