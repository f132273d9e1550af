#include "harness/entry.hpp"
#include "harness/guardian.hpp"

namespace harness {

// Each tool runs in a job that ends with the suite's last handle to it, so a
// killed suite leaves no tool running; its homes and temporary report files
// stay (see the README).
GuardianStart start_guardian(const process::Environment& environment,
                             GuardianLink::Notice notice) {
  return no_guardian(environment, std::move(notice));
}

int guardian_main() { return exit_failure; }

}  // namespace harness
