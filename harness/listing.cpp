/*
 * Renders a selection as the text of a listing without running anything. listing picks the form:
 * json goes to json_listing, which wraps one discovered_line per case between an opening and a
 * closing event, while the other formats share a loop of plain name lines and differ only in the
 * count at the end.
 */
#include "harness/listing.hpp"

#include "harness/json_text.hpp"

namespace harness {

namespace {

std::string discovered_line(const CaseDesc& desc) {
  // ignore_message is present for every case and is an empty string when no reason was given.
  return R"({ "type": "test", "event": "discovered", "name": )" + json_string(desc.name) +
         R"(, "ignore": )" + (desc.ignored ? "true" : "false") +
         R"(, "ignore_message": )" + json_string(desc.ignore_reason.value_or("")) +
         R"(, "source_path": )" + json_string(desc.source_file) +
         R"(, "start_line": )" + std::to_string(desc.start_line) +
         R"(, "start_col": )" + std::to_string(desc.start_column) +
         R"(, "end_line": )" + std::to_string(desc.end_line) +
         R"(, "end_col": )" + std::to_string(desc.end_column) + " }\n";
}

std::string json_listing(const Selection& selection) {
  std::string text = "{ \"type\": \"suite\", \"event\": \"discovery\" }\n";
  std::size_t ignored = 0;
  for (const auto& planned : selection.cases) {
    text += discovered_line(*planned.desc);
    if (planned.desc->ignored) ++ignored;
  }
  // The same number serves as tests and total, since benchmarks is fixed at 0.
  const auto count = std::to_string(selection.cases.size());
  return text + R"({ "type": "suite", "event": "completed", "tests": )" + count +
         R"(, "benchmarks": 0, "total": )" + count + R"(, "ignored": )" +
         std::to_string(ignored) + " }\n";
}

}  // namespace

std::string listing(const Selection& selection, ReportFormat format) {
  if (format == ReportFormat::json) return json_listing(selection);
  std::string text;
  for (const auto& planned : selection.cases) {
    text += std::string(planned.desc->name) + ": test\n";
  }
  if (format == ReportFormat::terse) return text;
  // The blank line separates names from the count, so an empty selection prints just "0 tests, 0
  // benchmarks".
  if (!text.empty()) text += '\n';
  const auto count = selection.cases.size();
  text += std::to_string(count) + (count == 1 ? " test" : " tests") + ", 0 benchmarks\n";
  return text;
}

}  // namespace harness
