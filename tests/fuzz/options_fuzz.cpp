// The harness's command-line parser: any argument list either parses or is
// refused with a reason, and never crashes; a parse keeps every filter word;
// an option it accepts is one --help shows.
#include <algorithm>
#include <variant>

#include "harness/run/options.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

// Whether `word`, taken alone as an option, is accepted; then its name must
// stand in the help.
void accepted_option_is_in_help(const std::string& word) {
  if (!word.starts_with('-') || word == "-" || word == "--") return;
  const std::vector<std::string> alone{"-Zunstable-options", word};
  if (word.starts_with("-Z") || std::holds_alternative<harness::CommandLineError>(
                                    harness::parse_options(alone))) {
    return;
  }
  const std::string name = word.substr(0, word.find('='));
  const std::string help = harness::usage_text();
  bool shown = false;
  for (auto at = help.find(name); at != std::string::npos && !shown; at = help.find(name, at + 1)) {
    const auto end = at + name.size();
    shown = end == help.size() || help[end] == ' ' || help[end] == ',' || help[end] == '\n' ||
            help[end] == ')';
  }
  fuzz::require(shown, "an accepted option is in the help");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = fuzz::split_words(data, size);
  if (!args.empty()) accepted_option_is_in_help(args.front());
  const auto result = harness::parse_options(args);
  if (const auto* error = std::get_if<harness::CommandLineError>(&result)) {
    fuzz::require(!error->reason.empty(), "a refusal gives a reason");
    return 0;
  }
  const auto& options = std::get<harness::Options>(result);
  for (const std::string& filter : options.filters) {
    fuzz::require(std::find(args.begin(), args.end(), filter) != args.end(),
                  "every filter word stands on the command line");
  }
  if (options.test_threads) fuzz::require(*options.test_threads > 0, "workers are at least one");
  return 0;
}
