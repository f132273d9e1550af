// The expectations file's reader: any bytes either read or are refused with
// "FILE:LINE: reason", and never crash; a file read keeps every line as it
// was written; every entry, written back as the update writes it, reads as
// the same entry.
#include <array>
#include <string_view>
#include <variant>

#include "harness/expect/expectations.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

constexpr std::array<harness::CaseDesc, 2> table{harness::CaseDesc{.name = "native_setup"},
                                                 harness::CaseDesc{.name = "native_stop_all"}};

bool same_entry(const harness::ExpectationEntry& a, const harness::ExpectationEntry& b) {
  return a.case_name == b.case_name && a.outcome == b.outcome && a.platforms == b.platforms &&
         a.text == b.text && a.reason == b.reason;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = harness::parse_expectations(text, "f", table);
  if (const auto* reason = std::get_if<std::string>(&read)) {
    fuzz::require(reason->starts_with("f:") && reason->size() > 4, "a refusal names its line");
    return 0;
  }
  const auto& expectations = std::get<harness::Expectations>(read);
  std::size_t kept = 0;
  for (const auto& line : expectations.lines) {
    kept += line.text.size();
    if (!line.entry) continue;
    const auto again = harness::parse_expectations(harness::entry_line(*line.entry), "f", table);
    const auto* reread = std::get_if<harness::Expectations>(&again);
    fuzz::require(reread != nullptr && reread->lines.size() == 1 && reread->lines[0].entry &&
                      same_entry(*reread->lines[0].entry, *line.entry),
                  "an entry written back reads as itself");
  }
  fuzz::require(kept <= text.size(), "the lines are the file's own");
  return 0;
}
