#pragma once

#include <string_view>

#include "harness/run/entry.hpp"
#include "harness/run/options.hpp"

namespace harness {

/// Turns the run down: each line of `reason` becomes an "error: " line on
/// the run's stderr. Returns the run's status, 101.
int refuse(const IoContext& io, std::string_view reason);

/// Whether the stdout report is painted: `--color`, else a terminal that
/// shows colour and no NO_COLOR.
bool wants_color(const Options& options, const IoContext& io);

}  // namespace harness
