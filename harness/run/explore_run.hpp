#pragma once

#include "harness/run/entry.hpp"
#include "harness/run/options.hpp"

namespace harness {

/// The run `--explore` asks for: refuses the options that belong to a run of
/// the cases, hands the program's exploration its request, and keeps the
/// run's signal watch while it runs. A signal or a closed stdout ends the
/// running sequence; the status is then 128 + the signal, else the
/// exploration's own (0, or 101 with a finding).
int run_exploration(const Options& options, const IoContext& io);

}  // namespace harness
