#pragma once

#include <span>
#include <string_view>

#include "harness/case.hpp"

namespace harness {

/// Runs the cases of `table` that the command line selects and prints the
/// report on stdout. `argv[0]` is the program's own path; the rest are
/// filter words and options. Returns the process exit status: 0 when every
/// selected case passed (or none was selected), 101 when one failed or the
/// command line could not be accepted ("error: " and the reason on stderr,
/// before any case runs). `tool` is the path of the tool the cases run, given
/// to every case in its context, named by `--help` and checked before a run
/// (empty: the cases run no tool). `record_transcripts` false keeps no
/// transcript of the cases' tool runs (for a measurement of what recording
/// costs).
int run(int argc, char** argv, std::span<const CaseDesc> table, std::string_view tool = {},
        bool record_transcripts = true);

}  // namespace harness
