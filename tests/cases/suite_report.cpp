#include "suite_report.hpp"
#include "tests/common/own_environment.hpp"

#include <chrono>

namespace suite_report {

process::RunOutput run_suite(const std::string& executable, const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env) {
  process::SpawnRequest launch;
  launch.environment = test_common::own_environment();
  launch.program = executable;
  launch.args = args;
  // A case limit well below the tests' CTest TIMEOUT, so that a hung case
  // fails alone and its run still reports; a test may set its own.
  launch.env_set = {{"NATIVE_VESK_CASE_TIMEOUT", "120"}};
  launch.env_set.insert(launch.env_set.end(), env.begin(), env.end());
  launch.stdin_mode = process::Stdio::null;
  auto suite = process::Child::spawn(launch);
  // Far beyond any healthy run; a hung suite fails the test instead of the
  // whole test run.
  auto output = suite.communicate({}, {.limit = std::chrono::minutes(3)});
  if (output.timed_out) output.stderr_bytes += "\nsuite did not end within 3 minutes";
  return output;
}

std::vector<std::pair<std::string, std::string>> outcomes(std::string_view report) {
  std::vector<std::pair<std::string, std::string>> found;
  constexpr std::string_view head = "test ";
  constexpr std::string_view separator = " ... ";
  while (!report.empty()) {
    const std::size_t end = report.find('\n');
    const std::string_view line = report.substr(0, end);
    report = end == std::string_view::npos ? std::string_view() : report.substr(end + 1);
    const std::size_t at = line.find(separator);
    if (!line.starts_with(head) || at == std::string_view::npos) continue;
    found.emplace_back(line.substr(head.size(), at - head.size()), line.substr(at + separator.size()));
  }
  return found;
}

std::optional<std::string> failure_output(std::string_view report, std::string_view name) {
  const std::string head = "---- " + std::string(name) + " stdout ----\n";
  const std::size_t at = report.find(head);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + head.size();
  std::size_t end = report.size();
  for (const std::string_view next : {"\n---- ", "\nfailures:\n"}) {
    const std::size_t found = report.find(next, start);
    if (found != std::string_view::npos && found < end) end = found;
  }
  return std::string(report.substr(start, end - start));
}

}  // namespace suite_report
