/*
 * Builds the pieces of text a run report is made of, from the heading to the summary line. The
 * functions return strings, write nothing and keep no state, so the caller decides the order of
 * the pieces and where they go. Each piece brings its own line breaks and blank lines, so pieces
 * can be joined without separators. Only the summary needs the console, to colour its verdict.
 */
#include "harness/report_sections.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace harness {

namespace {

std::string count_label(std::size_t count, std::string_view singular, std::string_view plural) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? singular : plural);
}

// Whole seconds print as an integer; a shorter threshold keeps its fraction
// so the notice never claims "0 seconds".
std::string seconds_text(std::chrono::milliseconds threshold) {
  const auto ms = threshold.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000);
  std::string text = std::to_string(ms / 1000) + '.';
  // Adding 1000 and dropping the leading 1 keeps the zeros after the point: 1050 ms gives "1050",
  // then "050", and the loop trims it to "05" for "1.05". Whole seconds have returned above, so a
  // nonzero digit is left to stop the loop.
  std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
  while (fraction.ends_with('0')) fraction.pop_back();
  return text + fraction;
}

}  // namespace

std::string running_heading(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  std::string text = "\nrunning " + count_label(count, "test", "tests");
  if (shuffle_seed) text += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
  return text + '\n';
}

std::string seconds_3(std::chrono::duration<double> elapsed) {
  // Integer arithmetic: printf's decimal point follows the locale.
  const auto ms = std::chrono::round<std::chrono::milliseconds>(elapsed).count();
  // The split comes after rounding, so a carry reaches the whole seconds: 1.9996 s becomes 2000 ms
  // and prints "2.000", not "1.1000".
  const auto whole = ms / 1000;
  const auto fraction = std::to_string(1000 + ms % 1000).substr(1);
  return std::to_string(whole) + '.' + fraction;
}

std::string results_section(std::string_view title, std::span<const CaseResult* const> results) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // `"literal" + std::string&&`.
  std::string heading = "\n";
  heading.append(title).append(":\n");
  std::string outputs;
  std::vector<std::string_view> names;
  for (const CaseResult* result : results) {
    // The name is taken before the output check, so a silent case still appears in the closing
    // list. The views point into the results, so sorting them copies no text.
    names.push_back(result->name);
    if (result->output.empty()) continue;
    outputs += "---- " + result->name + " stdout ----\n" + result->output + '\n';
  }
  std::string text = heading;
  if (!outputs.empty()) text += '\n' + outputs;
  text += heading;
  std::sort(names.begin(), names.end());
  for (const auto name : names) text += "    " + std::string(name) + '\n';
  return text;
}

std::string summary_line(const Tally& counts, std::size_t filtered_out,
                         std::chrono::duration<double> elapsed, const Console& console) {
  // Failures alone decide the verdict: a run with no cases, or only ignored ones, reads "ok".
  const bool failed = counts.failed > 0;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", elapsed.count());
  return "\ntest result: " + console.paint(failed ? "FAILED" : "ok", failed ? Tone::bad : Tone::good) +
         ". " + std::to_string(counts.passed) + " passed; " + std::to_string(counts.failed) +
         " failed; " + std::to_string(counts.ignored) + " ignored; 0 measured; " +
         std::to_string(filtered_out) + " filtered out; finished in " + seconds + "s\n\n";
}

std::string long_running_notice(std::string_view name, std::chrono::milliseconds threshold) {
  return "test " + std::string(name) + " has been running for over " + seconds_text(threshold) +
         " seconds\n";
}

}  // namespace harness
