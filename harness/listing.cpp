#include "harness/listing.hpp"

namespace harness {

std::string listing(const Selection& selection, ReportFormat format) {
  std::string text;
  for (const auto& planned : selection.cases) {
    text += std::string(planned.desc->name) + ": test\n";
  }
  if (format == ReportFormat::terse) return text;
  if (!text.empty()) text += '\n';
  const auto count = selection.cases.size();
  text += std::to_string(count) + (count == 1 ? " test" : " tests") + ", 0 benchmarks\n";
  return text;
}

}  // namespace harness
