#include "harness/usage.hpp"

namespace harness {

std::string_view usage_text() {
  return R"(Usage: native_vesk [OPTIONS] [FILTERS...]

Runs the cases whose names contain one of the FILTERS (every case when none is
given) and prints a report. Exit status: 0 when every selected case passed,
101 when one failed or the command line was refused.

Options:
        --include-ignored
                        Run ignored and not ignored cases
        --ignored       Run only ignored cases
        --test          Run cases and not benchmarks
        --bench         Run benchmarks instead of cases (there are none)
        --list          List the selected cases instead of running them
    -h, --help          Display this message
        --logfile PATH  Write one line per finished case to PATH
        --no-capture    Do not capture the output of cases (also --nocapture)
        --test-threads n_threads
                        Number of worker threads that run cases (default: the
                        environment variable NATIVE_VESK_TEST_THREADS, else one
                        per logical processor)
        --skip FILTER   Leave out cases whose names contain FILTER (may be
                        given several times)
    -q, --quiet         Show one character per case instead of one line
        --exact         Filters and --skip match whole names exactly
        --color auto|always|never
                        auto (default): colour only on a terminal and when
                        NO_COLOR is not set; always; never
        --format pretty|terse
                        Layout of the report (default: pretty)
        --show-output   Also show the output of passing cases

An option with a value also takes it as --option=value. Options other than
these are refused with status 101.
)";
}

}  // namespace harness
