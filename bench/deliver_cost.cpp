// Prints what one `deliver` run costs into an empty inbox and into one that
// holds 50 000 waiting messages, for the tool given (the built one by
// default), so that a tool whose deliver lists the inbox shows it. The
// homes live under TMPDIR (else /tmp): run it on the disk to be measured,
// since each deliver flushes its message to the device.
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
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    if (!deliver(tool, home.zem())) std::exit(1);
    samples.push_back(Millis(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (double s : samples) sum += s;
  std::printf("%-36s p50 %7.2f ms  p90 %7.2f ms  mean %7.2f ms\n", what, samples[rounds / 2],
              samples[rounds * 9 / 10], sum / rounds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tool = argc > 1 ? argv[1] : vesk_test::vesk_path();
  std::printf("deliver_cost: %d delivers each, tool %s, homes in %s\n", rounds, tool.c_str(),
              fs::temp_directory_path().c_str());
  measure("deliver into an empty inbox", tool, 0);
  measure("deliver into 50 000 waiting messages", tool, full_inbox);
  return 0;
}
