#pragma once

#include <ostream>

#include "harness/run/explore_hook.hpp"

namespace explore {

/// The program's exploration (harness::Explorer): runs the sequences the
/// request asks for against its tool, shows each sequence's outcome as it
/// ends (the pretty and terse reports), then the report in the requested
/// format. Returns 0 without a finding, 101 with one, when a sequence could
/// not run, or when the report could not be written. On Windows it refuses:
/// the exploration runs on POSIX systems for now.
int explore_main(const harness::ExploreRequest& request, std::ostream& out, std::ostream& err);

}  // namespace explore
