/*
 * Runs small cases through the whole harness and checks what the report says of the tool runs they
 * recorded, and how failure messages, rerun lines and kept directories are shown. The cases write
 * to their context's transcript, which may be absent. Most tests go through run_harness_on, whose
 * output is returned as text, while rerun_output enters through harness::run and has to redirect
 * the process's own stdout. The case that makes a directory passes its path to the test through a
 * shared static. The last tests of text escaping call the text functions directly.
 */
#include "harness/case/case_context.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/case/case_context.hpp"
#include "harness/harness.hpp"
#include "harness/text/text.hpp"
#include "harness_run.hpp"

namespace {

using test_common::named_case;
using harness_test::run_harness_on;
using harness_test::RunSetup;

constexpr std::string_view heading =
    "# the case's tool runs (paste the lines into sh to run them again):\n";

// Does nothing when the context has no transcript, so the same case bodies serve runs with
// recording on and off.
void record(const harness::CaseContext& context, std::string_view text) {
  if (harness::Transcript* transcript = context.transcript()) {
    transcript->add(std::string(text));
  }
}

void runs_then_passes(const harness::CaseContext& context) {
  context.print("said before\n");
  record(context, "  vesk setup a\n");
}

// Appends to the poll block only after the deliver block was added, so a report in order shows
// that the text joined its own block rather than the end of the transcript.
void runs_then_fails(const harness::CaseContext& context) {
  context.print("said before\n");
  record(context, "  vesk setup a\n");
  harness::Transcript* transcript = context.transcript();
  // The 0 is never used as a block: the append below is guarded by the same null check.
  const std::size_t block = transcript ? transcript->add("  vesk poll a &\n") : 0;
  record(context, "  vesk deliver a b\n");
  if (transcript) transcript->append(block, "    # ended\n");
  harness::fail("deliver broke \x1b]0;title\x07 here");
}

void fails_without_runs(const harness::CaseContext&) { harness::fail("no runs at all"); }

// Holds the path last made by makes_home_then_fails, for the test to look at once the run is over.
std::filesystem::path& made_directory() {
  static std::filesystem::path path;
  return path;
}

void remove_directory(const std::filesystem::path& path) { std::filesystem::remove_all(path); }

// Makes a directory for the case to own, then fails.
void makes_home_then_fails(const harness::CaseContext& context) {
  // The process id keeps concurrent test processes apart, but each run within one process gets the
  // same path, so a directory left by one run would be met by the next.
  const auto path = std::filesystem::temp_directory_path() /
                    ("transcript-test-" + std::to_string(::getpid()));
  std::filesystem::create_directory(path);
  made_directory() = path;
  // When the resources do not take the directory, the case still owns it and removes it itself.
  if (!context.resources()->add_directory(path, remove_directory)) remove_directory(path);
  harness::fail("home made");
}

std::string output_of(std::string_view name, harness::CaseBody body, const RunSetup& setup) {
  const harness::CaseDesc table[] = {named_case(name, body)};
  return run_harness_on(table, setup).out;
}

TEST(Transcript, AFailedCaseShowsItsRunsBeforeTheFailureInOrder) {
  const std::string out = output_of("fails", runs_then_fails, {});
  // The "# ended" line is expected under the poll line although it was recorded after the deliver
  // line.
  const std::string expected = "said before\n" + std::string(heading) +
                               "  vesk setup a\n  vesk poll a &\n    # ended\n"
                               "  vesk deliver a b\nthread 'fails' failed at ";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
}

TEST(Transcript, APassingCasesReportIsUnchanged) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--show-output"}}) {
    const std::string with_runs = output_of("passes", runs_then_passes, {.args = args});
    // Has the same name and printed text as the other case, so the recorded run is the only
    // difference that could show.
    const std::string without = output_of("passes",
                                          [](const harness::CaseContext& context) {
                                            context.print("said before\n");
                                          },
                                          {.args = args});
    EXPECT_EQ(harness_test::mask_duration(with_runs), harness_test::mask_duration(without));
  }
}

TEST(Transcript, AFailureWithoutRunsHasNoHeading) {
  const std::string out = output_of("bare", fails_without_runs, {});
  EXPECT_EQ(out.find(heading), std::string::npos) << out;
}

TEST(Transcript, RecordingOffLeavesOnlyTheFailure) {
  const std::string out = output_of("fails", runs_then_fails, {.record_transcripts = false});
  EXPECT_EQ(out.find("vesk setup a"), std::string::npos) << out;
  EXPECT_NE(out.find("deliver broke"), std::string::npos) << out;
}

TEST(FailureMessage, ControlsAreEscapedOnlyOnATerminal) {
  const std::string piped = output_of("fails", runs_then_fails, {});
  EXPECT_NE(piped.find("deliver broke \x1b]0;title\x07 here\n"), std::string::npos) << piped;
  // Colours are off so that the harness's own colour codes cannot put an escape byte in the
  // output, which the last check searches as a whole.
  const std::string shown = output_of("fails", runs_then_fails, {.args = {"--color", "never"}, .terminal = true});
  EXPECT_NE(shown.find("deliver broke \\u{1b}]0;title\\u{7} here\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
}

// Through the process's own entry, so that argv[0] is what names the suite.
std::string rerun_output(std::string program) {
  const harness::CaseDesc table[] = {named_case("bare", fails_without_runs)};
  std::string threads = "--test-threads=1";
  char* argv[] = {program.data(), threads.data(), nullptr};
  // The run writes through the process's stdout descriptor itself.
  std::FILE* const captured = std::tmpfile();
  EXPECT_NE(captured, nullptr);
  if (captured == nullptr) return {};
  // Flushed before each switch of the descriptor: text buffered earlier must not land in the file,
  // and the run's text must not miss it.
  std::cout.flush();
  const int saved = ::dup(STDOUT_FILENO);
  EXPECT_EQ(::dup2(::fileno(captured), STDOUT_FILENO), STDOUT_FILENO);
  const int status = harness::run(2, argv, table, {}, true, harness::no_guardian);
  std::cout.flush();
  EXPECT_EQ(::dup2(saved, STDOUT_FILENO), STDOUT_FILENO);
  ::close(saved);
  EXPECT_EQ(status, 101);
  std::string text;
  // The duplicated descriptor shares its file offset with this stream, so after the run the
  // position is at the end of what was written.
  std::rewind(captured);
  for (int byte; (byte = std::fgetc(captured)) != EOF;) text += static_cast<char>(byte);
  std::fclose(captured);
  return text;
}

TEST(FailureMessage, RerunNamesTheSuiteAsItWasStarted) {
  const std::string renamed = rerun_output("./out/suite-by-another-name");
  EXPECT_NE(renamed.find("rerun: ./out/suite-by-another-name bare --exact\n"), std::string::npos)
      << renamed;
  // With an empty argv[0] the rerun line falls back to a fixed name.
  const std::string unnamed = rerun_output("");
  EXPECT_NE(unnamed.find("rerun: native_vesk bare --exact\n"), std::string::npos) << unnamed;
  // No byte of the name runs when the line is pasted.
  const std::string hostile = rerun_output("./out dir/it's $(touch x);");
  // Inside single quotes a shell expands nothing; the name's own quote is written by closing the
  // quotes, escaping one quote and opening them again.
  EXPECT_NE(hostile.find("rerun: './out dir/it'\\''s $(touch x);' bare --exact\n"),
            std::string::npos)
      << hostile;
}

// A comment or a note keeps what it names on its one line.
TEST(CommentText, EscapesEveryControlLineFeedsAndTabsIncluded) {
  EXPECT_EQ(harness::comment_text("/tmp/a\nrm -rf x\tb\r\x1b[0m \xc3\xa9 $(touch y)"),
            "/tmp/a\\nrm -rf x\\tb\\r\\u{1b}[0m \xc3\xa9 $(touch y)");
}

// The literal is split after \x9b because the hex escape would otherwise take in the 1 that
// follows. The bytes c2 9b are the control U+009B and get escaped, c3 a9 is a letter and stays,
// and the lone ff and the cut-off e2 82 become one U+FFFD each.
TEST(VisibleText, EscapesControlsButLineFeedsTabsAndText) {
  // `\r` as quoted() writes it; bytes that are not UTF-8 as every report shows them.
  EXPECT_EQ(harness::visible_text("a\tb\nc\rd\x1b[0m\x7f\xc2\x9b" "1m \xc3\xa9 \xff \xe2\x82"),
            "a\tb\nc\\rd\\u{1b}[0m\\u{7f}\\u{9b}1m \xc3\xa9 \xef\xbf\xbd \xef\xbf\xbd");
}

// One way of asking, or not asking, for homes to be kept; `kept` decides the directory, the report
// line and the note on the error stream alike.
struct KeepRow {
  std::string_view label;
  RunSetup setup;
  bool kept;
};

class KeepHomes : public testing::TestWithParam<KeepRow> {};

TEST_P(KeepHomes, KeepsAFailedCasesHomeOnlyWhenAsked) {
  const harness::CaseDesc table[] = {named_case("homed", makes_home_then_fails)};
  const auto run = run_harness_on(table, GetParam().setup);
  const std::string& out = run.out;
  const auto path = made_directory();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(std::filesystem::exists(path), GetParam().kept) << out;
  EXPECT_EQ(out.find("# home kept: " + path.string() + "\n") != std::string::npos,
            GetParam().kept)
      << out;
  // Also where a log view that folds the report still shows it.
  EXPECT_EQ(run.err, GetParam().kept ? "note: 1 home kept: " + path.string() + "\n" : "");
  // Clears what a keeping row left behind, since the next row in this process uses the same path.
  std::filesystem::remove_all(path);
}

// The variable set to 0 counts as not asked. Labels become part of the test names, so they hold
// only letters and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeepHomes,
    testing::Values(KeepRow{"default", {}, false},
                    KeepRow{"switch", {.args = {"-Z", "unstable-options", "--keep-homes"}}, true},
                    KeepRow{"variable", {.env = {{"NATIVE_VESK_KEEP_HOMES", "1"}}}, true},
                    KeepRow{"variable_off", {.env = {{"NATIVE_VESK_KEEP_HOMES", "0"}}}, false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
