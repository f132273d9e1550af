/*
 * Turns a text of planned faults into a list of point and number pairs and answers, by exact name,
 * what is to happen at a point. The number 0 marks an exit, so at() skips it and end_if_planned()
 * heeds nothing else.
 */
#include "vesk/faults.hpp"

#include <charconv>
#include <cstdlib>

#include "vesk/environment.hpp"

namespace vesk {

FaultPlan FaultPlan::parse(std::string_view text) {
  FaultPlan plan;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    // The last '=' splits the item, so a point name may hold '=' itself: "a=b=5" gives point "a=b"
    // and error 5.
    const auto equals = item.rfind('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view number = item.substr(equals + 1);
    if (number == "exit") {
      plan.faults_.emplace_back(std::string(item.substr(0, equals)), 0);
      continue;
    }
    int err = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), err);
    // Drops items with trailing characters, overflow or a number below 1; a 0 let in here would be
    // taken for an exit.
    if (error != std::errc() || end != number.data() + number.size() || err <= 0) continue;
    plan.faults_.emplace_back(std::string(item.substr(0, equals)), err);
  }
  return plan;
}

FaultPlan FaultPlan::from_environment() {
  const std::optional<std::string> text = environment_variable("VESK_TEST_FAULTS");
  return text ? parse(*text) : FaultPlan();
}

std::error_code FaultPlan::at(std::string_view point) const {
  for (const auto& [name, err] : faults_) {
    if (name == point && err != 0) return std::error_code(err, std::generic_category());
  }
  return {};
}

// _Exit: nothing is flushed or undone, as when the process is killed; the
// kernel lets go of its locks and descriptors all the same.
void FaultPlan::end_if_planned(std::string_view point) const {
  for (const auto& [name, err] : faults_) {
    if (name == point && err == 0) std::_Exit(exit_code_at_fault);
  }
}

}  // namespace vesk
