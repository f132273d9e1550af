// Reports that compose: one run feeds its stdout report, the logfile, a JUnit
// file and a JSON events file, and the files are written whole or not at all.

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fake_cases.hpp"
#include "harness_run.hpp"
#include "junit_schema.hpp"
#include "scratch.hpp"

namespace harness_test {
namespace {

using test_common::named_case;

namespace fs = std::filesystem;

// The test's own folder.
struct FilesFolder {
  // Declared before root on purpose: members are initialized in declaration order, and root is
  // read from dir.
  test_common::Scratch dir{"report-files"};
  const fs::path root = dir.path();
  std::vector<std::string> names() const { return test_common::entry_names(root); }
};

using test_common::read_file;

// Each case's result event in the JSON events, by name.
std::map<std::string, std::string> json_results(const std::string& events) {
  // A map drops the order of the events, so the comparison does not depend on which case finished
  // first. A case without a result event is simply absent, which makes the comparison with the
  // expected verdicts fail.
  std::map<std::string, std::string> results;
  std::istringstream lines(events);
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line);  // throws, failing the test, if it does not
    // Suite events and the start of each case are passed over. For a case named alpha_passes, the
    // "started" event is skipped and the later "ok" event stores alpha_passes -> ok.
    if (event["type"] == "test" && event["event"] != "started") {
      results[event["name"]] = event["event"];
    }
  }
  return results;
}

// machine_stdout marks a row whose stdout is JSON events. Such a row is checked by parsing stdout
// instead of comparing it with a second run, and its format_args must already hold
// -Zunstable-options.
struct StdoutRow {
  std::string label;
  std::vector<std::string> format_args;
  bool machine_stdout = false;
};

class OneRun : public testing::TestWithParam<StdoutRow> {};

// The files come beside whatever stdout shows, and stdout stays byte for byte
// what it is without them.
TEST_P(OneRun, WritesEveryReportWithOneVerdict) {
  const FilesFolder scratch;
  const auto junit = scratch.root / "report.xml";
  const auto events = scratch.root / "events.json";
  const auto log = scratch.root / "cases.log";
  // One worker makes the cases finish in table order, which the exact text expected of the logfile
  // relies on.
  RunSetup plain{{"--test-threads", "1"}};
  plain.args.insert(plain.args.end(), GetParam().format_args.begin(), GetParam().format_args.end());
  RunSetup with_files = plain;
  // The JSON row brings this flag in its own format_args, so it is added only for the others and
  // is given once in every row.
  if (!GetParam().machine_stdout) with_files.args.emplace_back("-Zunstable-options");
  // Covers both spellings of an option: the value as the next argument, and joined to the option
  // with an equals sign.
  with_files.args.insert(with_files.args.end(),
                         {"--junit-path", junit.string(), "--json-path=" + events.string(),
                          "--logfile", log.string()});
  const std::map<std::string, std::string> verdicts{{"alpha_passes", "ok"},
                                                    {"beta_fails", "failed"},
                                                    {"delta_prints", "ok"},
                                                    {"epsilon_ignored", "ignored"},
                                                    {"gamma_throws", "failed"}};

  const auto run = run_harness_on(report_table(), with_files);
  if (GetParam().machine_stdout) {
    EXPECT_EQ(json_results(run.out), verdicts);
  } else {
    // The same arguments without the three files give the expected stdout. Only the duration is
    // masked, as it differs from run to run.
    const auto without = run_harness_on(report_table(), plain);
    EXPECT_EQ(mask_duration(run.out), mask_duration(without.out));
  }
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 101);

  const std::string document = read_file(junit);
  const auto check = test_common::validate_junit(document);
  EXPECT_TRUE(check.valid) << check.messages << document;
  // The five cases add up as two failures (beta_fails and gamma_throws), one skipped
  // (epsilon_ignored) and two passes. The exception thrown by gamma_throws counts as a failure, so
  // errors stays 0.
  EXPECT_NE(document.find(" tests=\"5\" failures=\"2\" errors=\"0\" skipped=\"1\" "),
            std::string::npos)
      << document;
  // Starts after the source position in the message, so moving beta_fails within its file does not
  // break this check. It also ties the captured output to the failed case.
  EXPECT_NE(document.find(": beta broke\" type=\"assert\"/><system-out>checking beta\n"),
            std::string::npos)
      << document;
  EXPECT_EQ(json_results(read_file(events)), verdicts);
  EXPECT_EQ(read_file(log),
            "ok alpha_passes\nfailed beta_fails\nok delta_prints\nignored epsilon_ignored\n"
            "failed gamma_throws\n");
  EXPECT_EQ(scratch.names(), (std::vector<std::string>{"cases.log", "events.json", "report.xml"}))
      << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, OneRun,
    testing::Values(StdoutRow{"pretty", {}}, StdoutRow{"terse", {"--format", "terse"}},
                    StdoutRow{"json_on_stdout", {"-Zunstable-options", "--format", "json"}, true}),
    [](const auto& info) { return info.param.label; });

TEST(ReportFile, ReplacesAnEarlierReportWhole) {
  const FilesFolder scratch;
  const auto junit = scratch.root / "report.xml";
  {
    std::ofstream stale(junit);
    stale << "<stale report, much longer than nothing at all>\n";
  }
  // The filter matches only alpha_passes, which passes, so the status is 0 and a failure here
  // points at the report.
  const auto run = run_harness_on(
      report_table(), {{"alpha", "-Zunstable-options", "--junit-path", junit.string()}});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string document = read_file(junit);
  EXPECT_TRUE(document.starts_with("<?xml ")) << document;
  // Anything of the old text left after the new document would make it malformed, so validation
  // catches a file that was overwritten but not cut short.
  EXPECT_TRUE(test_common::validate_junit(document).valid) << document;
  EXPECT_EQ(scratch.names(), (std::vector<std::string>{"report.xml"}));
}

// At namespace scope because the case bodies capture nothing, and atomic because a body may run on
// another thread than the test. Each test must set it to 0 before a run, as the count is shared.
std::atomic<int> bodies_run{0};

TEST(ReportFile, PathThatCannotBeWrittenIsRefusedBeforeAnyCaseRuns) {
  const FilesFolder scratch;
  const harness::CaseDesc table[] = {
      named_case("counted", [](const harness::CaseContext&) { ++bodies_run; })};
  const struct {
    fs::path path;
    std::string reason;
  } rows[] = {{scratch.root / "no_such_folder" / "report", "No such file or directory"},
              {scratch.root, "Is a directory"}};
  for (const auto& row : rows) {
    for (const auto* option : {"--junit-path", "--json-path"}) {
      bodies_run = 0;
      const auto run = run_harness_on(table, {{"-Zunstable-options", option, row.path.string()}});
      EXPECT_EQ(run.status, 101);
      EXPECT_EQ(run.err, "error: cannot write the report file `" + row.path.string() + "`: " +
                             row.reason + "\n");
      // Not even the "running 1 test" heading is out, so the refusal comes before reporting
      // starts.
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(bodies_run, 0);
    }
  }
  EXPECT_TRUE(scratch.names().empty()) << "no temporary file is left";
}

// The run that names one new file twice, through two paths to its folder,
// `second` being the folder again: refused before any case runs, nothing made.
HarnessRun run_naming_one_file_twice(const fs::path& folder, const fs::path& second) {
  const harness::CaseDesc table[] = {
      named_case("counted", [](const harness::CaseContext&) { ++bodies_run; })};
  bodies_run = 0;
  // The order matters: the path through folder is given first, so the refusal names the path
  // through second and calls the other one "given before". same_file_refusal builds its text on
  // that order.
  return run_harness_on(table, {{"-Zunstable-options", "--junit-path", (folder / "r.xml").string(),
                                 "--json-path", (second / "r.xml").string()}});
}

std::string same_file_refusal(const fs::path& folder, const fs::path& second) {
  return "error: cannot write the report file `" + (second / "r.xml").string() +
         "`: it is the same file as `" + (folder / "r.xml").string() + "`, given before\n";
}

TEST(ReportFile, ANewFileNamedThroughASymlinkedFolderTooIsRefused) {
  const FilesFolder scratch;
  const fs::path folder = scratch.root / "reports";
  const fs::path link = scratch.root / "link";
  fs::create_directory(folder);
  fs::create_directory_symlink(folder, link);
  const auto run = run_naming_one_file_twice(folder, link);
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.err, same_file_refusal(folder, link));
  EXPECT_EQ(bodies_run, 0);
  EXPECT_TRUE(fs::is_empty(folder));
}

// A bind mount shows one folder under a second path that no resolving of
// names leads back to the first. The mount is made in a child of its own in
// a user and mount namespace of its own, so nothing outside sees it.
TEST(ReportFile, ANewFileNamedThroughABindMountTooIsRefused) {
  const FilesFolder scratch;
  const fs::path folder = scratch.root / "reports";
  const fs::path mount_point = scratch.root / "bound";
  fs::create_directory(folder);
  fs::create_directory(mount_point);
  // The child's exit status carries its result: 0 for refused as expected, 1 for not refused, and
  // this value when the mount could not be set up, which the parent turns into a skip.
  constexpr int no_namespace = 77;
  // unshare with CLONE_NEWUSER fails in a process with several threads. The child of a fork has
  // just the calling thread, and the parent keeps its own namespaces.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Both ids are read before unshare, because in the new user namespace they show as the
    // overflow id until the maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const auto write = [](const char* path, const std::string& text) {
      std::ofstream file(path);
      file << text;
      // The stream buffers the text, so a write that the kernel rejects shows in the stream's
      // state only after the flush.
      file.flush();
      return static_cast<bool>(file);
    };
    // The order is fixed: an unprivileged process may write gid_map only after setgroups is
    // denied, and mounting needs the rights the new namespace gives. With uid 1000 the map reads
    // "0 1000 1", so id 0 inside is 1000 outside, for one id. Making the mounts private comes
    // before the bind, so that it does not spread to other namespaces.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !write("/proc/self/setgroups", "deny") ||
        !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      std::fprintf(stderr, "%s\n", std::strerror(errno));
      // Leaves without running destructors or exit handlers, so the child neither unwinds the
      // parent's scratch folder object nor goes on into the rest of the test program.
      std::_Exit(no_namespace);
    }
    const auto run = run_naming_one_file_twice(folder, mount_point);
    // Judged here because bodies_run is the child's own copy after the fork, and a gtest failure
    // recorded in the child would never reach the parent.
    const bool refused = run.status == 101 && run.err == same_file_refusal(folder, mount_point) &&
                         bodies_run == 0 && fs::is_empty(folder);
    if (!refused) std::fprintf(stderr, "status %d: %s", run.status, run.err.c_str());
    std::_Exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to read, so that is ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == no_namespace) {
    GTEST_SKIP() << "no user and mount namespace can be made here (unshare), so no bind mount";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the second path to the folder was not refused";
  EXPECT_TRUE(fs::is_empty(folder));
}

// At namespace scope so that the case body, which captures nothing, can reach it. It must be set
// before the run starts.
fs::path folder_to_remove;

// A pipeline that asked for a report and does not get it must not see a pass.
TEST(ReportFile, ThatCannotBePutInPlaceFailsThePassingRun) {
  const FilesFolder scratch;
  folder_to_remove = scratch.root / "reports";
  fs::create_directory(folder_to_remove);
  const auto junit = folder_to_remove / "report.xml";
  // The folder exists when the run starts, so the path is accepted. The case then removes it with
  // everything inside, and putting the report in place at the end has nowhere to go.
  const harness::CaseDesc table[] = {
      named_case("removes_the_folder",
                 [](const harness::CaseContext&) { fs::remove_all(folder_to_remove); })};
  const auto run =
      run_harness_on(table, {{"-Zunstable-options", "--junit-path", junit.string()}});
  EXPECT_NE(run.out.find("test removes_the_folder ... ok\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "error: cannot write the report file `" + junit.string() +
                         "`: No such file or directory\n");
  // No case failed, as the "ok" line on stdout shows, so the 101 comes from the lost report alone.
  EXPECT_EQ(run.status, 101);
}

}  // namespace
}  // namespace harness_test
