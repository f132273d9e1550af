#pragma once

#include <string>
#include <utility>
#include <vector>

#include "process/environment.hpp"

extern char** environ;

namespace test_common {

/// The test process's environment as it is now: what a run of the suite
/// gives its tool runs, for tests that start processes outside a run.
inline process::Environment own_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return process::Environment(std::move(entries));
}

}  // namespace test_common
