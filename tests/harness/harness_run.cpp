#include "harness_run.hpp"

#include <regex>
#include <sstream>

#include "harness/entry.hpp"

namespace harness_test {

namespace {

const std::regex duration_pattern(R"(finished in ([0-9]+\.[0-9]{2})s)");

}  // namespace

harness::CaseDesc named_case(std::string_view name, void (*body)()) {
  harness::CaseDesc desc;
  desc.name = name;
  desc.body = body;
  return desc;
}

RunRecord run_harness_on(std::span<const harness::CaseDesc> table, const RunSetup& setup) {
  std::ostringstream out;
  std::ostringstream err;
  const harness::IoContext io{
      out, err,
      [&setup](std::string_view name) -> std::optional<std::string> {
        const auto found = setup.env.find(std::string(name));
        if (found == setup.env.end()) return std::nullopt;
        return found->second;
      },
      setup.terminal, setup.notice_after};
  RunRecord record;
  record.status = harness::run_harness(setup.args, table, io);
  record.out = out.str();
  record.err = err.str();
  return record;
}

std::string mask_duration(const std::string& report) {
  return std::regex_replace(report, duration_pattern, "finished in X.XXs");
}

double reported_seconds(const std::string& report) {
  std::smatch match;
  if (!std::regex_search(report, match, duration_pattern)) return -1;
  return std::stod(match[1].str());
}

}  // namespace harness_test
