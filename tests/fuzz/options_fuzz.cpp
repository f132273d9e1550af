// The harness's command-line parser: any argument list either parses or is
// refused with a reason, and never crashes; a parse keeps every filter word.
#include <algorithm>
#include <variant>

#include "harness/options.hpp"
#include "tests/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = fuzz::split_words(data, size);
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
