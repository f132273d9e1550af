/*
 * Turns the program's arguments into an Options value, or into the reason they are refused, and
 * writes the help. One table of rows drives both: the parser looks each argument up in it, and the
 * help prints the same rows section by section. Parsing goes argument by argument, with rules that
 * span several options checked only once all arguments have been read. The small parsers for
 * counts, durations, seeds and thresholds give an empty optional for text they cannot use and
 * leave the wording of the refusal to their callers.
 */
#include "harness/run/options.hpp"

#include <array>
#include <charconv>
#include <set>

namespace harness {

namespace {

// Identifies an option whatever spelling was typed. The parser keys its check for repeated options
// on it and `apply` switches on it, so a new enumerator needs a row in the table and a case there.
enum class Opt {
  include_ignored,
  ignored,
  test,
  bench,
  list,
  help,
  logfile,
  no_capture,
  test_threads,
  skip,
  quiet,
  exact,
  color,
  format,
  show_output,
  unstable_switch,
  fail_fast,
  shuffle,
  shuffle_seed,
  report_time,
  ensure_time,
  exclude_should_panic,
  force_run_in_process,
  case_timeout,
  repeat,
  repeat_for,
  keep_homes,
  junit_path,
  json_path,
  expectations,
  update_expectations,
  explore,
  explore_seed,
};

// Decides whether the parser takes a value for the option, joined or from the next argument, or
// refuses one.
enum class Arity { flag, value };
// The switch is stable itself and shown with the options it lets in.
enum class Stability { stable, switch_, unstable };

// One option: its spellings, whether it takes a value, and its help. Several
// spellings share one option so that repeating it under another spelling
// still counts as giving it twice. The help is made from these rows alone
// (an alias, and a short name that joins its value, are named in it as
// "(also ...)"), so an option cannot be accepted without being shown or
// shown without being accepted. An unstable option is one row marked
// `unstable` (and its case in `apply`).
struct OptionRow {
  Opt opt;
  std::string_view short_name;  // "-h"; empty for none
  std::string_view long_name;   // "--help"; empty for none
  std::string_view alias;       // another spelling; empty for none
  Arity arity;
  // Picks the section of the help the row is printed in; `unstable` also makes the parser ask for
  // the switch.
  Stability stability;
  std::string_view value_name;  // how the help names the value
  std::string_view help;        // lines split by '\n'
  // Values that need the switch, shown with the unstable options.
  std::string_view unstable_values = {};
  // Printed in a second entry for the same option, and only when `unstable_values` is not empty.
  std::string_view unstable_help = {};
  // The value may stand joined to the short name: `-Zunstable-options`.
  bool joins_value = false;
};

// Short names that keep the rows below readable. Functions further down have parameters called
// `value`, which hide the constant of that name.
constexpr auto flag = Arity::flag;
constexpr auto value = Arity::value;
constexpr auto stable = Stability::stable;
constexpr auto unstable = Stability::unstable;

// Within each section the help lists the rows in this order. Spellings must be unique across the
// table, because the lookup stops at the first match.
constexpr std::array options_table{
    OptionRow{Opt::include_ignored, "", "--include-ignored", "", flag, stable, "",
              "Run ignored and not ignored cases"},
    OptionRow{Opt::ignored, "", "--ignored", "", flag, stable, "", "Run only ignored cases"},
    OptionRow{Opt::test, "", "--test", "", flag, stable, "", "Run cases and not benchmarks"},
    OptionRow{Opt::bench, "", "--bench", "", flag, stable, "",
              "Run benchmarks instead of cases (there are none)"},
    OptionRow{Opt::list, "", "--list", "", flag, stable, "",
              "List the selected cases instead of running them"},
    OptionRow{Opt::help, "-h", "--help", "", flag, stable, "", "Display this message"},
    OptionRow{Opt::logfile, "", "--logfile", "", value, stable, "PATH",
              "Write one line per finished case to PATH"},
    OptionRow{Opt::no_capture, "", "--no-capture", "--nocapture", flag, stable, "",
              "Do not capture the output of cases"},
    OptionRow{Opt::test_threads, "", "--test-threads", "", value, stable, "N",
              "Number of worker threads that run cases (default: the\n"
              "environment variable NATIVE_VESK_TEST_THREADS, else one\n"
              "per logical processor)"},
    OptionRow{Opt::skip, "", "--skip", "", value, stable, "FILTER",
              "Leave out cases whose names contain FILTER (may be\ngiven several times)"},
    OptionRow{Opt::quiet, "-q", "--quiet", "", flag, stable, "",
              "Show one character per case instead of one line"},
    OptionRow{Opt::exact, "", "--exact", "", flag, stable, "",
              "Filters and --skip match whole names exactly"},
    OptionRow{Opt::color, "", "--color", "", value, stable, "auto|always|never",
              "auto (default): colour only on a terminal and when\n"
              "NO_COLOR is not set or empty; always; never"},
    OptionRow{Opt::format, "", "--format", "", value, stable, "pretty|terse",
              "Layout of the report (default: pretty)", "json|junit",
              "One JSON object per line, or one JUnit XML document,\non stdout and nothing else"},
    OptionRow{Opt::show_output, "", "--show-output", "", flag, stable, "",
              "Also show the output of passing cases"},
    OptionRow{Opt::unstable_switch, "-Z", "", "", value, Stability::switch_, "unstable-options",
              "Enable the options below", "", "", /*joins_value=*/true},
    OptionRow{Opt::junit_path, "", "--junit-path", "", value, unstable, "PATH",
              "Also write the JUnit XML document to PATH, whatever\n"
              "stdout shows; written whole when the run ends, also\n"
              "when it is interrupted"},
    OptionRow{Opt::json_path, "", "--json-path", "", value, unstable, "PATH",
              "Also write the JSON events to PATH, in the same way"},
    OptionRow{Opt::fail_fast, "", "--fail-fast", "", flag, unstable, "",
              "Start no case after the first failure"},
    OptionRow{Opt::shuffle, "", "--shuffle", "", flag, unstable, "",
              "Start cases in a random order (also: the environment\n"
              "variable NATIVE_VESK_TEST_SHUFFLE set to any value)"},
    OptionRow{Opt::shuffle_seed, "", "--shuffle-seed", "", value, unstable, "SEED",
              "Shuffle with this seed, a number from 0 to 2^64-1\n"
              "(also: NATIVE_VESK_TEST_SHUFFLE_SEED)"},
    OptionRow{Opt::report_time, "", "--report-time", "", flag, unstable, "",
              "Show how long each case ran"},
    OptionRow{Opt::ensure_time, "", "--ensure-time", "", flag, unstable, "",
              "Fail a case that runs past its critical time; the\n"
              "thresholds are NATIVE_VESK_TEST_TIME_INTEGRATION as\n"
              "WARN_MS,CRITICAL_MS (default: 8000,30000)"},
    OptionRow{Opt::exclude_should_panic, "", "--exclude-should-panic", "", flag, unstable, "",
              "Leave out cases that expect to fail (the suite has none)"},
    OptionRow{Opt::force_run_in_process, "", "--force-run-in-process", "", flag, unstable, "",
              "Run cases in the harness's own process (they always do)"},
    OptionRow{Opt::case_timeout, "", "--case-timeout", "", value, unstable, "SECS",
              "End and fail a case still running after SECS seconds;\n"
              "the run goes on (also, without -Z: the environment\n"
              "variable NATIVE_VESK_CASE_TIMEOUT)"},
    OptionRow{Opt::repeat, "", "--repeat", "", value, unstable, "N",
              "Run the selected cases N times over (rounds, 1 to\n"
              "100000); the report names the rounds each case\n"
              "failed in"},
    OptionRow{Opt::repeat_for, "", "--repeat-for", "", value, unstable, "DURATION",
              "Run the selected cases in rounds until DURATION\n"
              "(90s, 10m, 2h) has passed; started rounds finish"},
    OptionRow{Opt::keep_homes, "", "--keep-homes", "", flag, unstable, "",
              "Keep the homes of failed cases (also, without -Z:\n"
              "the environment variable NATIVE_VESK_KEEP_HOMES=1)"},
    OptionRow{Opt::expectations, "", "--expectations", "", value, unstable, "FILE",
              "Judge each case by FILE's line for it: a failure it\n"
              "expects does not fail the run, a pass it does not\n"
              "expect does (also, without -Z: the environment\n"
              "variable NATIVE_VESK_EXPECTATIONS, else the build's\n"
              "VESK_EXPECTATIONS)"},
    OptionRow{Opt::update_expectations, "", "--update-expectations", "", value, unstable, "FILE",
              "Write to FILE the expectations this run's results\n"
              "call for (it may be the file in use); an interrupted\n"
              "run writes nothing"},
    OptionRow{Opt::explore, "", "--explore", "", flag, unstable, "",
              "Run generated sequences of the tool's commands\n"
              "instead of the cases and report what breaks its\n"
              "contract (--repeat N sequences, or for --repeat-for;\n"
              "default 30, at most 3 minutes; POSIX only)"},
    OptionRow{Opt::explore_seed, "", "--explore-seed", "", value, unstable, "SEED",
              "Draw the sequences of --explore from SEED (default:\n"
              "from the clock; the report names it)"},
};

struct VariableRow {
  std::string_view name;
  std::string_view help;
};

// Every variable the harness reads, for the help.
constexpr std::array variables_table{
    VariableRow{threads_variable, "Worker threads, as --test-threads"},
    VariableRow{case_timeout_variable, "Case time limit in seconds, as --case-timeout"},
    VariableRow{keep_homes_variable, "1: keep failed cases' homes, as --keep-homes"},
    VariableRow{expectations_variable,
                "Expectations file, as --expectations; empty: none,\nnot even the build's"},
    VariableRow{explore_poll_limit_variable,
                "With --explore: seconds a poll owing messages may\ntake to end (default 10)"},
    VariableRow{no_color_variable, "Set and not empty: no colour with --color auto"},
    VariableRow{shuffle_variable, "With -Z: any value shuffles, as --shuffle"},
    VariableRow{seed_variable, "With -Z: the seed, as --shuffle-seed"},
    VariableRow{time_thresholds_variable,
                "WARN_MS,CRITICAL_MS for --report-time and\n--ensure-time"},
};

// Used for the comparison and for the messages, so what is accepted and what is advised stay the
// same text.
constexpr std::string_view unstable_switch_value = "unstable-options";

// The option `text` spells, with the value joined to it when it is `-Z`'s.
const OptionRow* find_option(std::string_view text) {
  for (const auto& row : options_table) {
    // Spellings an option lacks are stored as empty strings, so without the test for empty text an
    // empty argument would match the first row.
    if (!text.empty() && (row.short_name == text || row.long_name == text || row.alias == text)) {
      return &row;
    }
  }
  return nullptr;
}

// Names of up to 23 characters share a line with their help. With its indent of 8, `--ignored`
// takes 17 and fits, while `--include-ignored` takes 25 and gets a line of its own.
constexpr std::size_t help_column = 24;

// The help's lines for one option: its names on the left, its help from
// `help_column` on (on the next line when the names reach that far).
std::string help_entry(std::string left, std::string_view help) {
  std::string text;
  bool first = true;
  std::size_t start = 0;
  // `<=` lets an empty help still produce one line, so the names are printed in any case. After
  // the last piece `start` is size + 1, which ends the loop.
  while (start <= help.size()) {
    // `find` gives npos on the last line; the minimum turns that into the end of the text.
    const std::size_t end = std::min(help.find('\n', start), help.size());
    // Strictly less, so that at least one space stands between the names and the help.
    if (first && left.size() < help_column) {
      left.resize(help_column, ' ');
      text += left;
    } else {
      if (first) text += left + '\n';
      text += std::string(help_column, ' ');
    }
    text.append(help.substr(start, end - start)).append("\n");
    first = false;
    start = end + 1;
  }
  return text;
}

// The row's help, its last line naming its other spelling, if it has one.
std::string help_of(const OptionRow& row) {
  std::string help(row.help);
  if (!row.alias.empty()) help += " (also " + std::string(row.alias) + ")";
  // For `-Z` this yields "(also -Zunstable-options)".
  if (row.joins_value) {
    help += " (also " + std::string(row.short_name) + std::string(row.value_name) + ")";
  }
  return help;
}

// Builds the left column. Eight spaces stand in for a missing short name, as wide as "    -h, ",
// so that the long names line up. The value name is a parameter because a row with unstable values
// is shown twice, each time with other values.
std::string names_of(const OptionRow& row, std::string_view value_name) {
  std::string left = row.short_name.empty() ? "        " : "    " + std::string(row.short_name);
  if (!row.short_name.empty() && !row.long_name.empty()) left += ", ";
  left += row.long_name;
  if (row.arity == Arity::value) left += ' ' + std::string(value_name);
  return left;
}

// Accepts digits only, over the whole text: `from_chars` skips no blanks and takes no plus sign,
// and `stop != end` refuses a trailing rest such as "80ms". Zero is allowed; a number above
// 4294967295 does not fit and is refused.
std::optional<std::chrono::milliseconds> parse_ms(std::string_view text) {
  std::uint32_t ms = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, ms);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

// One argument split at its first "=" when it is a long option.
struct Word {
  // Both views point into the argument that was split, so a Word must not outlive it.
  std::string_view name;
  // Empty optional and empty text differ: `--skip` has no value yet and takes the next argument,
  // while `--skip=` has been given an empty one.
  std::optional<std::string_view> value;
};

// Cuts an argument into name and value without judging either; an unknown name is found out by the
// caller's lookup.
Word split_word(std::string_view arg) {
  if (!arg.starts_with("--")) {
    // Only a row that joins its value is split here: `-Zunstable-options` becomes `-Z` and
    // `unstable-options`. `-qh` stays whole and is then refused as unrecognized, so short flags
    // cannot be bundled. A bare `-Z` is too short to split and takes its value from the next
    // argument.
    const OptionRow* row = arg.size() > 2 ? find_option(arg.substr(0, 2)) : nullptr;
    if (row != nullptr && row->joins_value) return {arg.substr(0, 2), arg.substr(2)};
    return {arg, std::nullopt};
  }
  // Only the first "=" separates, so `--skip=a=b` gives the value `a=b`.
  const auto eq = arg.find('=');
  if (eq == std::string_view::npos) return {arg, std::nullopt};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

std::optional<std::string> apply_color(Options& options, std::string_view value) {
  if (value == "auto") {
    options.color = ColorChoice::automatic;
  } else if (value == "always") {
    options.color = ColorChoice::always;
  } else if (value == "never") {
    options.color = ColorChoice::never;
  } else {
    return "argument for --color must be auto, always, or never (was " + std::string(value) + ")";
  }
  return std::nullopt;
}

// Accepts all four formats whether or not the switch was given; that json and junit need it is
// recorded by `note_unstable` and judged at the end.
std::optional<std::string> apply_format(Options& options, std::string_view value) {
  if (value == "pretty") {
    options.format = ReportFormat::pretty;
  } else if (value == "terse") {
    options.format = ReportFormat::terse;
  } else if (value == "json") {
    options.format = ReportFormat::json;
  } else if (value == "junit") {
    options.format = ReportFormat::junit;
  } else {
    return "argument for --format must be pretty, terse, json or junit (was " + std::string(value) +
           ")";
  }
  return std::nullopt;
}

std::optional<std::string> apply_threads(Options& options, std::string_view value) {
  // Stored before it is checked. On a refusal the field is left empty, which does no harm because
  // the parser then returns the error and not the options.
  options.test_threads = parse_thread_count(value);
  if (!options.test_threads) {
    return "argument for --test-threads must be a number > 0 (was " + std::string(value) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> apply_switch(Options& options, std::string_view value) {
  // The value must match exactly, so a misspelt one is refused and does not silently leave the
  // unstable options off.
  if (value != unstable_switch_value) {
    return "the only value `-Z` accepts is `" + std::string(unstable_switch_value) + "` (was " +
           std::string(value) + ")";
  }
  options.unstable_options = true;
  return std::nullopt;
}

std::optional<std::string> apply_seed(Options& options, std::string_view value) {
  // Presence and not the number tells whether a seed was given, so 0 is a seed like any other.
  options.shuffle_seed = parse_seed(value);
  if (!options.shuffle_seed) {
    return "argument for --shuffle-seed must be a number from 0 to 18446744073709551615 (was " +
           std::string(value) + ")";
  }
  return std::nullopt;
}

// Records one option; returns the reason when its value is not acceptable.
std::optional<std::string> apply(Options& options, Opt opt, std::string_view value) {
  // No `default` on purpose of coverage: every enumerator has its case, and a compiler that warns
  // about unhandled enumerators can point at a new one. For flags `value` is empty and is not
  // read.
  switch (opt) {
    case Opt::include_ignored:
      options.include_ignored = true;
      break;
    case Opt::ignored:
      options.ignored_only = true;
      break;
    case Opt::test:
      options.tests = true;
      break;
    case Opt::bench:
      options.benches = true;
      break;
    case Opt::list:
      options.list = true;
      break;
    case Opt::help:
      options.help = true;
      break;
    case Opt::logfile:
      options.logfile = std::string(value);
      break;
    case Opt::no_capture:
      options.no_capture = true;
      break;
    case Opt::test_threads:
      return apply_threads(options, value);
    case Opt::skip:
      // The one option that may be repeated, so its values are collected where others are set
      // once.
      options.skips.emplace_back(value);
      break;
    case Opt::quiet:
      options.quiet = true;
      break;
    case Opt::exact:
      options.exact = true;
      break;
    case Opt::color:
      return apply_color(options, value);
    case Opt::format:
      return apply_format(options, value);
    case Opt::show_output:
      options.show_output = true;
      break;
    case Opt::unstable_switch:
      return apply_switch(options, value);
    case Opt::fail_fast:
      options.fail_fast = true;
      break;
    case Opt::shuffle:
      options.shuffle = true;
      break;
    case Opt::shuffle_seed:
      return apply_seed(options, value);
    case Opt::report_time:
      options.report_time = true;
      break;
    case Opt::ensure_time:
      options.ensure_time = true;
      break;
    case Opt::exclude_should_panic:
      options.exclude_should_panic = true;
      break;
    case Opt::force_run_in_process:
      // Accepted and nothing more: cases always run in the harness's own
      // process, so there is nothing to record.
      break;
    case Opt::keep_homes:
      options.keep_homes = true;
      break;
    case Opt::junit_path:
      options.junit_path = std::string(value);
      break;
    case Opt::json_path:
      options.json_path = std::string(value);
      break;
    case Opt::expectations:
      options.expectations = std::string(value);
      break;
    case Opt::update_expectations:
      options.update_expectations = std::string(value);
      break;
    case Opt::repeat:
      options.repeat = parse_round_count(value);
      // Here, as with the other parsed numbers, an empty optional means that the text was refused,
      // which must be reported at once: later code would take it for an option that was not given.
      if (!options.repeat) {
        return "argument for --repeat must be a number from 1 to " + std::to_string(max_rounds) +
               " (was " + std::string(value) + ")";
      }
      break;
    case Opt::repeat_for:
      options.repeat_for = parse_rounds_for(value);
      if (!options.repeat_for) {
        return "argument for --repeat-for must be a duration such as 90s, 10m or 2h, at most " +
               std::to_string(longest_rounds_for.count()) + "h (was " + std::string(value) + ")";
      }
      break;
    case Opt::explore:
      options.explore = true;
      break;
    case Opt::explore_seed:
      // Parsed by the same function as `--shuffle-seed`, so both take the same range, 0 included.
      options.explore_seed = parse_seed(value);
      if (!options.explore_seed) {
        return "argument for --explore-seed must be a number from 0 to 18446744073709551615 "
               "(was " +
               std::string(value) + ")";
      }
      break;
    case Opt::case_timeout:
      options.case_timeout = parse_case_timeout(value);
      if (!options.case_timeout) {
        return "argument for --case-timeout must be a number of seconds > 0 (was " +
               std::string(value) + ")";
      }
      break;
  }
  return std::nullopt;
}

// Walks the arguments once and gathers the result in its own fields. It serves for a single
// `parse`, which moves the options out. It holds only a view of the arguments, so they must
// outlive it.
class Parser {
 public:
  explicit Parser(std::span<const std::string> args) : args_(args) {}

  std::variant<Options, CommandLineError> parse() {
    while (next_ < args_.size()) {
      // The first argument that cannot be accepted ends the parse, so a refusal names one problem
      // even when there are several.
      if (auto reason = step()) return CommandLineError{std::move(*reason)};
    }
    // Rules between options wait until here because the options may come in any order. They come
    // before the check for the switch: `--repeat 2 --repeat-for 10s` without `-Z` is refused for
    // the conflict, not for being unstable.
    if (options_.ignored_only && options_.include_ignored) {
      return CommandLineError{
          "the options `--ignored` and `--include-ignored` cannot be used together"};
    }
    if (options_.explore_seed && !options_.explore) {
      return CommandLineError{"the option `--explore-seed` needs `--explore`"};
    }
    if (options_.repeat && options_.repeat_for) {
      return CommandLineError{"the options `--repeat` and `--repeat-for` cannot be used together"};
    }
    // Checked after every argument so the switch may stand anywhere.
    if (needs_switch_ && !options_.unstable_options) {
      return CommandLineError{"the option `" + *needs_switch_ + "` is unstable and needs `-Z " +
                              std::string(unstable_switch_value) + "`"};
    }
    // `options_` is a member, so without the move it would be copied into the result.
    return std::move(options_);
  }

 private:
  // Consumes one argument (and the value that follows it); returns the reason
  // when the command line cannot be accepted.
  std::optional<std::string> step() {
    // Steps past the argument before looking at it, so every call makes progress and the loop in
    // `parse` ends. From here on `next_` is the place of a possible value.
    const std::string_view arg = args_[next_++];
    // Everything after a bare `--` is a filter, even words that begin with a dash.
    if (arg == "--") {
      for (; next_ < args_.size(); ++next_) options_.filters.push_back(args_[next_]);
      return std::nullopt;
    }
    // A lone `-` and an empty argument count as filters too, which means that an option name below
    // has at least two characters.
    if (!arg.starts_with('-') || arg == "-") {
      options_.filters.emplace_back(arg);
      return std::nullopt;
    }
    const Word word = split_word(arg);
    const OptionRow* row = find_option(word.name);
    if (row == nullptr) return "unrecognized option `" + std::string(arg) + "`";
    const Opt opt = row->opt;
    // The set holds options and not spellings, so `--no-capture --nocapture` is a repeat. `--skip`
    // is tested first and does not enter the set. The message quotes the spelling that was typed
    // second.
    if (opt != Opt::skip && !seen_.insert(opt).second) {
      return "the option `" + std::string(word.name) + "` was given more than once";
    }
    if (row->arity == Arity::flag) {
      // Tests presence, so `--quiet=` with nothing after the sign is refused as well.
      if (word.value) return "the option `" + std::string(word.name) + "` takes no value";
      note_unstable(*row, word.name, {});
      return apply(options_, opt, {});
    }
    std::string_view value = word.value.value_or("");
    if (!word.value) {
      if (next_ == args_.size()) return "the option `" + std::string(word.name) + "` needs a value";
      // The next argument is taken as it stands, even when it looks like an option: `--skip
      // --list` leaves out cases whose names contain "--list" and lists nothing. `next_` moves on
      // so that the value is not read again as an argument.
      value = args_[next_++];
    }
    // Only a note at this point. If `apply` refuses the value, that reason is returned first, so
    // `--repeat 0` without the switch complains about the number.
    note_unstable(*row, word.name, value);
    return apply(options_, opt, value);
  }

  // Remembers the first unstable option or format, refused later unless the
  // switch was given.
  void note_unstable(const OptionRow& row, std::string_view name, std::string_view value) {
    // Keeps the earliest one, so that the message names the first option on the command line that
    // needs the switch.
    if (needs_switch_) return;
    if (row.stability == Stability::unstable) {
      needs_switch_ = std::string(name);
    } else if (row.opt == Opt::format && (value == "json" || value == "junit")) {
      // `--format` itself is stable, so the value is named along with it.
      needs_switch_ = "--format " + std::string(value);
    }
  }

  std::span<const std::string> args_;
  // Index of the next unread argument; it does not exceed `args_.size()`.
  std::size_t next_ = 0;
  std::set<Opt> seen_;
  // Spelled as it was typed, for the message; stays empty while nothing unstable has been seen.
  std::optional<std::string> needs_switch_;
  Options options_;
};

}  // namespace

std::variant<Options, CommandLineError> parse_options(std::span<const std::string> args) {
  return Parser(args).parse();
}

// An explicit `--format` wins over `--quiet`, whatever their order: `--quiet --format pretty`
// gives the pretty report.
ReportFormat report_format(const Options& options) {
  if (options.format) return *options.format;
  return options.quiet ? ReportFormat::terse : ReportFormat::pretty;
}

// Whole seconds from 1 up to the largest unsigned value. It also reads the exploration's poll
// limit, so a change here alters both.
std::optional<std::chrono::seconds> parse_case_timeout(std::string_view text) {
  const auto count = parse_thread_count(text);
  if (!count) return std::nullopt;
  return std::chrono::seconds(*count);
}

// Lets the count parser refuse zero and malformed text, and adds the upper limit, which is itself
// allowed.
std::optional<std::size_t> parse_round_count(std::string_view text) {
  const auto count = parse_thread_count(text);
  if (!count || *count > max_rounds) return std::nullopt;
  return *count;
}

// Reads a count followed by one unit letter. "90s" gives 90 seconds, "10m" 600 and "2h" 7200. A
// unit is required: "90" splits into the count 9 and the unit '0', which the switch refuses. A
// lone "s" leaves an empty count and is refused too.
std::optional<RoundsFor> parse_rounds_for(std::string_view text) {
  // Must come first: on empty text `size() - 1` would wrap around and `back()` would be undefined.
  if (text.empty()) return std::nullopt;
  const auto count = parse_thread_count(text.substr(0, text.size() - 1));
  if (!count) return std::nullopt;
  std::chrono::seconds length{};
  switch (text.back()) {
    case 's':
      length = std::chrono::seconds(*count);
      break;
    case 'm':
      length = std::chrono::minutes(*count);
      break;
    case 'h':
      length = std::chrono::hours(*count);
      break;
    default:
      return std::nullopt;
  }
  // Compared after conversion to seconds, so the limit is the same length of time in whichever
  // unit it was written.
  if (length > longest_rounds_for) return std::nullopt;
  // The text goes along with the length, so the duration can be shown as it was typed.
  return RoundsFor{length, std::string(text)};
}

// The strict parser for positive numbers behind the thread, second, round and duration counts. The
// whole text must be digits: "+8", "8 " and "" are refused, and so are 0 and a number too large
// for `unsigned`. Leading zeros pass, so "007" is 7.
std::optional<unsigned> parse_thread_count(std::string_view text) {
  unsigned count = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, count);
  if (text.empty() || error != std::errc{} || stop != end || count == 0) return std::nullopt;
  return count;
}

std::string usage_text() {
  std::string text = R"(Usage: native_vesk [OPTIONS] [FILTERS...]

Runs the cases whose names contain one of the FILTERS (every case when none is
given) and prints a report. Exit status: 0 when every selected case passed,
101 when one failed or the command line was refused.

Options:
)";
  // The table is walked once per section, so a row's place in the help depends on its stability
  // first and its position second.
  for (const auto& row : options_table) {
    if (row.stability == Stability::stable)
      text += help_entry(names_of(row, row.value_name), help_of(row));
  }
  text += R"(
Unstable options (each needs -Z unstable-options; not part of the suite's
contract and may change):
)";
  // The switch heads its section, above the options it enables.
  for (const auto& row : options_table) {
    if (row.stability == Stability::switch_)
      text += help_entry(names_of(row, row.value_name), help_of(row));
  }
  // Gives the stable `--format` its second entry, this time with `json|junit` as the value's name.
  for (const auto& row : options_table) {
    if (!row.unstable_values.empty()) {
      text += help_entry(names_of(row, row.unstable_values), row.unstable_help);
    }
  }
  for (const auto& row : options_table) {
    if (row.stability == Stability::unstable)
      text += help_entry(names_of(row, row.value_name), help_of(row));
  }
  text += "\nEnvironment:\n";
  // Four spaces of indent here; a variable name of 20 characters or more therefore pushes its help
  // to the next line.
  for (const auto& variable : variables_table) {
    text += help_entry("    " + std::string(variable.name), variable.help);
  }
  return text + R"(
An option with a value also takes it as --option=value. Options other than
these are refused with status 101.
)";
}

// Splits at the first comma: "8000,30000" gives a warning at 8000 ms and a critical time of 30000
// ms. Equal values pass, a warning above the critical time does not. A second comma, as in
// "1,2,3", stays in the right half and makes it fail to parse.
std::optional<TimeThresholds> parse_time_thresholds(std::string_view text) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto warn = parse_ms(text.substr(0, comma));
  const auto critical = parse_ms(text.substr(comma + 1));
  if (!warn || !critical || *warn > *critical) return std::nullopt;
  return TimeThresholds{*warn, *critical};
}

// Unlike the count parser it accepts 0. The largest seed is 18446744073709551615; one more is out
// of range for 64 bits and gives an empty result, not a wrapped number.
std::optional<std::uint64_t> parse_seed(std::string_view text) {
  std::uint64_t seed = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seed);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return seed;
}

}  // namespace harness
