/*
 * Holds the help text as one raw string literal, so the function only returns a view of static
 * storage that stays valid for the whole run and costs no allocation. The text is fixed when
 * compiled: whatever depends on the run, such as the tool's path in tool_help_line, cannot be part
 * of it. Its defaults and variable names are copies of values kept elsewhere and must be changed
 * along with them.
 */
#include "harness/usage.hpp"

namespace harness {

// The thresholds shown as 8000,30000 are default_time_thresholds, 8 s and 30 s, in milliseconds,
// and the variable beside them is time_thresholds_variable. That no case expects to fail rests on
// CaseTable, which gives each case ExpectedFailure::none.
std::string_view usage_text() {
  // The text starts right after the opening parenthesis, so no blank line comes first, and it ends
  // with a line feed. Quotes and backslashes would be printed as they stand; only a closing
  // parenthesis followed directly by a double quote ends the literal.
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

Unstable options (each needs -Z unstable-options; not part of the suite's
contract and may change):
    -Z unstable-options Enable the options below (also -Zunstable-options)
        --format json|junit
                        One JSON object per line, or one JUnit XML document,
                        on stdout and nothing else
        --fail-fast     Start no case after the first failure
        --shuffle       Start cases in a random order (also: the environment
                        variable NATIVE_VESK_TEST_SHUFFLE set to any value)
        --shuffle-seed SEED
                        Shuffle with this seed, a number from 0 to 2^64-1
                        (also: NATIVE_VESK_TEST_SHUFFLE_SEED)
        --report-time   Show how long each case ran
        --ensure-time   Fail a case that runs past its critical time; the
                        thresholds are NATIVE_VESK_TEST_TIME_INTEGRATION as
                        WARN_MS,CRITICAL_MS (default: 8000,30000)
        --exclude-should-panic
                        Leave out cases that expect to fail (the suite has none)
        --force-run-in-process
                        Run cases in the harness's own process (they always do)

An option with a value also takes it as --option=value. Options other than
these are refused with status 101.
)";
}

}  // namespace harness
