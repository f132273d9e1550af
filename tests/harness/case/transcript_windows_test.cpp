// A failed case's transcript on Windows: its lines are for a POSIX shell
// (Git Bash, MSYS2), which its first line says, and every Windows path in
// them is quoted so that such a shell reads its backslashes as they are.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/case/case.hpp"
#include "harness/run/entry.hpp"
#include "harness/system/host.hpp"
#include "harness/text/path_text.hpp"
#include "harness/text/text.hpp"
#include "process/environment.hpp"
#include "windows_run.hpp"

namespace {

using harness_test::named;

constexpr std::string_view heading =
    "# the case's tool runs, as POSIX sh lines (Git Bash, MSYS2): paste them into such a shell "
    "to make the home and repeat the runs\n";

void fails_after_a_run(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  context.print("home: " + harness::path_text(home.path()) + "\n");
  frame::make_directories(home, home.path() / "a b");
  frame::run_tool(frame::vesk_cmd(home).arg("args").arg("one two"));
  harness::fail("failed on purpose");
}

const std::array table{named("fails_after_a_run", fails_after_a_run)};

// Whether a shell line holds a backslash outside single quotes, which a
// POSIX shell would take for an escape (but for the `'\''` that puts a
// quote inside a quoted word).
bool backslash_outside_quotes(std::string_view line) {
  bool quoted = false;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line[at] == '\'') {
      quoted = !quoted;
    } else if (line[at] == '\\' && !quoted) {
      if (at + 1 >= line.size() || line[at + 1] != '\'') return true;
      ++at;
    }
  }
  return false;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(TranscriptOnWindows, NamesItsShellAndQuotesEveryWindowsPath) {
  std::ostringstream out;
  std::ostringstream err;
  harness::IoContext io{out, err, [](std::string_view) { return std::nullopt; }};
  const std::string tool = harness_test::windows_fake_tool();
  io.tool = tool;
  io.environment = process::Environment(harness::own_environment());
  const std::vector<std::string> args{"--test-threads", "1"};
  const int status = harness::run_harness(args, table, io);
  const std::string report = out.str();
  EXPECT_EQ(status, harness::exit_failure) << report << err.str();

  const std::string home_mark = "---- fails_after_a_run stdout ----\nhome: ";
  const auto home_at = report.find(home_mark);
  ASSERT_NE(home_at, std::string::npos) << report;
  const auto home_end = report.find('\n', home_at + home_mark.size());
  const std::string home =
      report.substr(home_at + home_mark.size(), home_end - home_at - home_mark.size());
  // A Windows path, so the quoting below is put to the test.
  ASSERT_NE(home.find('\\'), std::string::npos) << home;

  const auto transcript_at = home_end + 1;
  EXPECT_EQ(report.compare(transcript_at, heading.size(), heading), 0) << report;
  const auto message_at = report.find("thread 'fails_after_a_run' failed at ", transcript_at);
  ASSERT_NE(message_at, std::string::npos) << report;
  const std::string transcript = report.substr(transcript_at, message_at - transcript_at);

  const std::string q = "'" + home;
  for (const std::string& line :
       {"mkdir -p " + q + "\\.halvo'\n", " > " + q + "\\.halvo\\settings.json'\n",
        "mkdir -p " + q + "\\a b'\n",
        "export HOME=" + q + "' USERPROFILE=" + q + "' ZEM_HOME=" + q + "\\.zem'; ",
        "  '" + tool + "' args 'one two' </dev/null\n",
        "# the lines above made the home " + home + "; rm -rf " + q + "' removes it\n"}) {
    EXPECT_NE(transcript.find(line), std::string::npos) << line << "\nin:\n" << transcript;
  }
  for (const std::string& line : lines_of(transcript)) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '#') continue;
    EXPECT_FALSE(backslash_outside_quotes(line)) << line;
  }
}

}  // namespace
