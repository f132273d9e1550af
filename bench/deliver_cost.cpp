// Prints what one `deliver` run costs into an empty inbox and into one that
// holds 50 000 waiting messages, for the tool given (the built one by
// default), so that a tool whose deliver lists the inbox shows it; and
// beside it its two floors: starting the tool (`help`, which touches no
// disk) and the three flushes a deliver makes (a new message file's data,
// an append to the received log, the inbox after a rename), done here
// without the tool. The homes live under TMPDIR (else /tmp): run it on the
// disk to be measured, since each deliver flushes its message to the device.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process/child.hpp"
#include "vesk_runner.hpp"
#include "tests/common/own_environment.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int rounds = 200;
constexpr int full_inbox = 50'000;

bool deliver(const std::string& tool, const fs::path& zem) {
  process::SpawnRequest request;
  request.environment = test_common::own_environment();
  request.program = tool;
  request.args = {"deliver", "sink", "bench"};
  request.env_set = {{"ZEM_HOME", zem.string()}};
  request.env_remove = {"VESK_SESSION_ID", "VESK_TEST_FAULTS"};
  auto child = process::Child::spawn(request);
  const process::RunOutput out = child.communicate("payload\n");
  if (out.status.code_or_minus_one() != 0) {
    std::fprintf(stderr, "deliver failed: %s\n", out.stderr_bytes.c_str());
    return false;
  }
  return true;
}

bool start_only(const std::string& tool) {
  process::SpawnRequest request;
  request.environment = test_common::own_environment();
  request.program = tool;
  request.args = {"help"};
  auto child = process::Child::spawn(request);
  return child.communicate().status.code_or_minus_one() == 0;
}

bool check(bool ok, const char* what) {
  if (!ok) std::perror(what);
  return ok;
}

// The file work of one deliver and nothing else: a new file written and
// its data flushed, a line appended to a log and flushed, the file renamed
// and its directory flushed.
bool flushes_only(const fs::path& dir, int round) {
  // Built with append: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // `"literal" + std::string&&`.
  const std::string name = std::string("m").append(std::to_string(round));
  const std::string temp = std::string(".").append(name).append(".tmp");
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!check(d >= 0, "open dir")) return false;
  const int f = ::openat(d, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = check(f >= 0, "create") && check(::write(f, "bench\npayload\n", 14) == 14, "write") &&
            check(::fdatasync(f) == 0, "fdatasync") && check(::close(f) == 0, "close");
  const int log = ok ? ::openat(d, "log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
  ok = ok && check(log >= 0, "open log") && check(::write(log, "bench\n", 6) == 6, "append") &&
       check(::fdatasync(log) == 0, "fdatasync log") && check(::close(log) == 0, "close log");
  ok = ok && check(::renameat2(d, temp.c_str(), d, name.c_str(), RENAME_NOREPLACE) == 0, "rename") &&
       check(::fsync(d) == 0, "fsync dir");
  return check(::close(d) == 0, "close dir") && ok;
}

void report(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (double s : samples) sum += s;
  std::printf("%-36s p50 %7.2f ms  p90 %7.2f ms  mean %7.2f ms\n", what,
              samples[samples.size() / 2], samples[samples.size() * 9 / 10], sum / samples.size());
}

template <typename Run>
void time_rounds(const char* what, Run run) {
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    if (!run(i)) std::exit(1);
    samples.push_back(Millis(Clock::now() - start).count());
  }
  report(what, std::move(samples));
}

bool setup(const std::string& tool, const fs::path& zem) {
  process::SpawnRequest request;
  request.environment = test_common::own_environment();
  request.program = tool;
  request.args = {"setup", "sink"};
  request.env_set = {{"ZEM_HOME", zem.string()}};
  auto child = process::Child::spawn(request);
  return child.communicate().status.code_or_minus_one() == 0;
}

// Messages as a deliver leaves them, written straight into the inbox.
void fill(const fs::path& inbox, int count) {
  char name[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "%020d-%010d-%06d-n.msg", i + 1, 1, i % 1000000);
    std::ofstream(inbox / name) << "bench\npayload\n";
  }
}

void measure(const char* what, const std::string& tool, int waiting) {
  vesk_test::TempHome home;
  if (!setup(tool, home.zem())) {
    std::fprintf(stderr, "setup failed\n");
    std::exit(1);
  }
  fill(home.zem() / "veskery" / "sink" / "inbox", waiting);
  time_rounds(what, [&](int) { return deliver(tool, home.zem()); });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tool = argc > 1 ? argv[1] : vesk_test::vesk_path();
  std::printf("deliver_cost: %d delivers each, tool %s, homes in %s\n", rounds, tool.c_str(),
              fs::temp_directory_path().c_str());
  time_rounds("start only (help)", [&](int) { return start_only(tool); });
  {
    vesk_test::TempHome home;
    time_rounds("three flushes only (no tool)", [&](int i) { return flushes_only(home.path(), i); });
  }
  measure("deliver into an empty inbox", tool, 0);
  measure("deliver into 50 000 waiting messages", tool, full_inbox);
  return 0;
}
