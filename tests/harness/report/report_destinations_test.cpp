// Report paths are written as what they are: a new or regular file is
// replaced whole and keeps its mode, a link is followed and stays a link, a
// FIFO or a pipe is written straight into, and a path the run cannot write,
// or one that two options share, is refused before any file is touched.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "fake_cases.hpp"
#include "harness_run.hpp"
#include "read_to_end.hpp"
#include "scratch.hpp"

namespace harness_test {
namespace {

namespace fs = std::filesystem;

// The test's own folder.
struct Scratch {
  test_common::Scratch dir{"report-destinations"};
  const fs::path root = dir.path();
};

using test_common::read_file;

void write_file(const fs::path& path, const std::string& text, fs::perms mode) {
  std::ofstream(path) << text;
  fs::permissions(path, mode);
}

// Everything written into `fd` until its last writer closes it.
std::string drain(int fd) {
  std::string text = test_common::read_to_end(fd);
  ::close(fd);
  return text;
}

fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

// The start of what each option's report holds.
struct OptionRow {
  const char* option;
  const char* begins;
};
constexpr OptionRow options[] = {{"--logfile", "ok alpha_passes\n"},
                                 {"--junit-path", "<?xml version=\"1.0\""},
                                 {"--json-path", "{ \"type\": \"suite\", \"event\": \"started\""}};

class Destination : public testing::TestWithParam<OptionRow> {
 protected:
  // Runs alpha_passes with the report of the row's option at `path`.
  HarnessRun run_to(const fs::path& path) {
    return run_harness_on(report_table(),
                          {{"alpha_passes", "-Zunstable-options", GetParam().option, path}});
  }
  const std::string begins = GetParam().begins;
  Scratch scratch;
};

TEST_P(Destination, NewFileGetsTheUsualModeAndNoTemporaryStays) {
  const auto path = scratch.root / "report";
  const mode_t mask = ::umask(027);
  const auto run = run_to(path);
  ::umask(mask);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(read_file(path).starts_with(begins)) << read_file(path);
  EXPECT_EQ(mode_of(path), fs::perms(0640));
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.root), {}), 1) << "a temporary is left";
}

TEST_P(Destination, ExistingFileIsReplacedWholeAndKeepsItsMode) {
  const auto path = scratch.root / "report";
  std::string stale;
  for (int line = 0; line < 1000; ++line) stale += "STALE REPORT\n";
  write_file(path, stale, fs::perms(0600));
  const auto run = run_to(path);
  EXPECT_EQ(run.status, 0) << run.err;
  const auto text = read_file(path);
  EXPECT_TRUE(text.starts_with(begins)) << text;
  EXPECT_EQ(text.find("STALE"), std::string::npos) << "the old report shows through";
  EXPECT_EQ(mode_of(path), fs::perms(0600));
}

TEST_P(Destination, ReadOnlyFileIsReplacedOnlyByWhoMayWriteIt) {
  const auto path = scratch.root / "report";
  write_file(path, "kept\n", fs::perms(0444));
  const auto run = run_to(path);
  if (::geteuid() == 0) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_file(path).starts_with(begins));
    EXPECT_EQ(mode_of(path), fs::perms(0444));
  } else {
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(read_file(path), "kept\n");
  }
}

TEST_P(Destination, LinkIsFollowedAndStaysALink) {
  const auto target = scratch.root / "real";
  const auto link = scratch.root / "link";
  write_file(target, "old\n", fs::perms(0644));
  fs::create_symlink("real", link);
  const auto run = run_to(link);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(read_file(target).starts_with(begins)) << read_file(target);
}

TEST_P(Destination, DanglingLinkMakesTheFileItPointsTo) {
  const auto link = scratch.root / "link";
  fs::create_symlink("made", link);
  const auto run = run_to(link);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(read_file(scratch.root / "made").starts_with(begins));
}

TEST_P(Destination, FifoIsWrittenStraightIntoAndStaysAFifo) {
  const auto fifo = scratch.root / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
  // Holds the FIFO open for writing, so the reader meets its end only once
  // the run's report is in.
  const int holder = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  auto received = std::async(std::launch::async, drain, reader);
  const auto run = run_to(fifo);
  ::close(holder);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(received.get().starts_with(begins));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// What `/dev/stdout` or `/proc/self/fd/1` is for a run whose stdout is a pipe.
TEST_P(Destination, LinkToAPipeIsWrittenIntoThePipe) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const auto link = scratch.root / "to-pipe";
  fs::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), link);
  auto received = std::async(std::launch::async, drain, ends[0]);
  const auto run = run_to(link);
  ::close(ends[1]);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(received.get().starts_with(begins));
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_P(Destination, FifoWithoutAReaderIsRefused) {
  const auto fifo = scratch.root / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto run = run_to(fifo);
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

INSTANTIATE_TEST_SUITE_P(Options, Destination, testing::ValuesIn(options),
                         [](const auto& info) {
                           std::string name = info.param.option + 2;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// One file named twice, also through a link, or a path that cannot be
// written beside a good one: refused before any case, and no file touched.
TEST(Destinations, RefusedRunTouchesNoFile) {
  const Scratch scratch;
  const auto kept = scratch.root / "keep.log";
  const auto link = scratch.root / "link.xml";
  write_file(kept, "kept\n", fs::perms(0644));
  fs::create_symlink("keep.log", link);
  const std::vector<std::vector<std::string>> refused = {
      {"--logfile", kept, "--junit-path", (scratch.root / "no_dir" / "j.xml").string()},
      {"--logfile", kept, "--junit-path", kept},
      {"--junit-path", kept, "--json-path", kept},
      {"--logfile", kept, "--json-path", link},
      {"--logfile", scratch.root.string()}};
  for (const auto& options : refused) {
    RunSetup setup{{"alpha_passes", "-Zunstable-options"}};
    setup.args.insert(setup.args.end(), options.begin(), options.end());
    const auto run = run_harness_on(report_table(), setup);
    EXPECT_EQ(run.status, 101) << options[3 % options.size()];
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("error: cannot write the report file `")) << run.err;
    EXPECT_EQ(read_file(kept), "kept\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.root), {}), 2) << run.err;
  }
}

}  // namespace
}  // namespace harness_test
