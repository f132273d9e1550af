#include "harness/harness.hpp"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "harness/case_resources.hpp"
#include "harness/entry.hpp"
#include "process/group.hpp"

namespace harness {

namespace {

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

int run(int argc, char** argv, std::span<const CaseDesc> table, std::string_view tool) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Whatever a tool leaves behind is handed to this process, to be killed and
  // reaped when its case ends.
  process::become_subreaper();
  IoContext io{std::cout, std::cerr, process_env, ::isatty(STDOUT_FILENO) == 1,
               std::chrono::seconds(60), /*take_signals=*/true, tool};
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') io.program = argv[0];
  const int status = run_harness(args, table, io);
  // What no case's end could attribute to its case is still the run's.
  end_every_descendant();
  return status;
}

}  // namespace harness
