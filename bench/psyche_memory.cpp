// psyche_memory [MEGABYTES]: the peak resident memory of one
// `vesk live psyche-download` over a commune log of about MEGABYTES
// (default 100) written by the listener it asks about, so every entry is
// printed. What the command holds should not grow with the log.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vesk_runner.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 100;
  vesk_test::TempHome home;
  if (home.run({"setup", "a"}).code != 0) return 1;
  fs::create_directories(home.zem() / "live");
  const fs::path log = home.zem() / "live" / "commune.log";
  {
    std::ofstream out(log, std::ios::binary);
    const std::string line = "{\"at\":\"2026-01-01T00:00:00Z\",\"from\":\"a\",\"body\":\"" +
                             std::string(400, 'w') + "\"}\n";
    for (long written = 0; written < megabytes * 1'000'000; written += line.size()) out << line;
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("ZEM_HOME", home.zem().c_str(), 1);
    ::unsetenv("VESK_SESSION_ID");
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    const std::string tool = vesk_test::vesk_path();
    ::execl(tool.c_str(), tool.c_str(), "live", "psyche-download", "a", nullptr);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return 1;
  std::printf("commune log: %.1f MB\n", static_cast<double>(fs::file_size(log)) / 1e6);
  std::printf("exit code:   %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  std::printf("peak RSS:    %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
