// A stdout whose reader has gone ends the run at once on Windows, as SIGPIPE
// does on POSIX: a write there fails with ERROR_NO_DATA (or
// ERROR_BROKEN_PIPE), which the C runtime calls EINVAL. The probe suite runs
// a case that waits on a tool that never ends: only the closed stdout can
// end the run, and the test's hang guard fails it if nothing does.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "probe_suite_windows.hpp"
#include "tests/common/scratch.hpp"

namespace {

using namespace std::chrono_literals;
using harness_test::ProbeChild;
using harness_test::ProbeEnd;
using harness_test::ProbeStdout;
using test_common::Scratch;

constexpr auto hang_guard = 120s;
constexpr const char* interrupted = "error: test run interrupted by a closed stdout; ";

void ended_as_sigpipe(const ProbeEnd& end) {
  ASSERT_TRUE(end.ended) << "the run went on with no reader on its stdout\n" << end.err;
  EXPECT_EQ(end.status, 141U) << end.err;
  EXPECT_NE(end.err.find(interrupted), std::string::npos) << end.err;
  // The closed stdout is the run's SIGPIPE, not a failed write.
  EXPECT_EQ(end.err.find("cannot write the report to stdout"), std::string::npos) << end.err;
}

// As `suite | head -c 16`: the reader goes once it has what it wanted, while
// one case waits on its tool and another's line is yet to come.
TEST(ClosedStdoutOnWindows, ReaderThatGoesEndsTheRunAtOnce) {
  const Scratch scratch("closed-stdout");
  const auto go = scratch.path() / "go";
  const auto junit = scratch.path() / "report.xml";
  ProbeChild probe(
      scratch.path(),
      {L"--test-threads", L"2", L"-Zunstable-options", L"--junit-path", junit.wstring(), L"--exact",
       L"hangs_in_a_run", L"waits_for_go"},
      {{L"PROBE_RECORD", (scratch.path() / "record").wstring()}, {L"PROBE_GO", go.wstring()}},
      ProbeStdout::pipe);
  const std::string head = probe.read_stdout_until("running 2 tests\n");
  ASSERT_NE(head.find("running 2 tests\n"), std::string::npos) << head;
  probe.close_stdout();
  test_common::write_file(go, "");
  const ProbeEnd end = probe.finish(hang_guard);
  ended_as_sigpipe(end);
  EXPECT_NE(end.err.find("cases that did not finish: hangs_in_a_run\n"), std::string::npos)
      << end.err;
  const std::string document = test_common::read_file(junit);
  EXPECT_TRUE(document.ends_with("  </testsuite>\n</testsuites>\n")) << document;
  EXPECT_NE(document.find("name=\"hangs_in_a_run\" time=\"0.000\"><error message=\"interrupted "
                          "by a closed stdout\" type=\"unfinished\"/>"),
            std::string::npos)
      << document;
}

// A reader gone before the run began: its first line ends it, whichever way
// the system says the reader is gone.
class ReaderGoneFromTheStart : public testing::TestWithParam<ProbeStdout> {};

TEST_P(ReaderGoneFromTheStart, EndsTheRunAtOnce) {
  const Scratch scratch("closed-stdout");
  ProbeChild probe(scratch.path(), {L"--test-threads", L"1"},
                   {{L"PROBE_RECORD", (scratch.path() / "record").wstring()}}, GetParam());
  ended_as_sigpipe(probe.finish(hang_guard));
}

INSTANTIATE_TEST_SUITE_P(Pipes, ReaderGoneFromTheStart,
                         testing::Values(ProbeStdout::closed_pipe, ProbeStdout::disconnected_pipe),
                         [](const testing::TestParamInfo<ProbeStdout>& info) {
                           return info.param == ProbeStdout::closed_pipe ? "ReaderClosed"
                                                                         : "ServerDisconnected";
                         });

}  // namespace
