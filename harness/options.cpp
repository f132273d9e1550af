/*
 * Turns the command line into Options or a single error message. Parser walks the arguments once:
 * step splits a word, looks it up in the spellings table, fetches its value if it takes one, and
 * passes both to apply, which stores the setting or returns a reason. The first reason ends the
 * parse. Rules that span several options, such as conflicts and the need for the unstable switch,
 * wait until all arguments are read, so they do not depend on order. The number parsers at the end
 * are shared with the apply functions.
 */
#include "harness/options.hpp"

#include <array>
#include <charconv>
#include <set>

namespace harness {

namespace {

// Identifies an option apart from how it is spelled. A new one needs a row in spellings to be
// recognised and a case in apply to have an effect.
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
  keep_homes,
};

enum class Arity { flag, value };
enum class Stability { stable, unstable };

// One row of the option table. The defaults describe a stable flag, so rows spell out only what
// differs.
struct Spelling {
  std::string_view text;
  Opt opt;
  Arity arity = Arity::flag;
  Stability stability = Stability::stable;
};

constexpr auto value = Arity::value;
constexpr auto unstable = Stability::unstable;

// Several spellings share one option so that repeating it under another
// spelling still counts as giving it twice. An unstable option is one row
// marked `unstable` (and its case in `apply`).
constexpr std::array spellings{
    Spelling{"--include-ignored", Opt::include_ignored},
    Spelling{"--ignored", Opt::ignored},
    Spelling{"--test", Opt::test},
    Spelling{"--bench", Opt::bench},
    Spelling{"--list", Opt::list},
    Spelling{"-h", Opt::help},
    Spelling{"--help", Opt::help},
    Spelling{"--logfile", Opt::logfile, value},
    Spelling{"--no-capture", Opt::no_capture},
    Spelling{"--nocapture", Opt::no_capture},
    Spelling{"--test-threads", Opt::test_threads, value},
    Spelling{"--skip", Opt::skip, value},
    Spelling{"-q", Opt::quiet},
    Spelling{"--quiet", Opt::quiet},
    Spelling{"--exact", Opt::exact},
    Spelling{"--color", Opt::color, value},
    Spelling{"--format", Opt::format, value},
    Spelling{"--show-output", Opt::show_output},
    Spelling{"-Z", Opt::unstable_switch, value},
    Spelling{"--fail-fast", Opt::fail_fast, Arity::flag, unstable},
    Spelling{"--shuffle", Opt::shuffle, Arity::flag, unstable},
    Spelling{"--shuffle-seed", Opt::shuffle_seed, value, unstable},
    Spelling{"--report-time", Opt::report_time, Arity::flag, unstable},
    Spelling{"--ensure-time", Opt::ensure_time, Arity::flag, unstable},
    Spelling{"--exclude-should-panic", Opt::exclude_should_panic, Arity::flag, unstable},
    Spelling{"--force-run-in-process", Opt::force_run_in_process, Arity::flag, unstable},
    Spelling{"--case-timeout", Opt::case_timeout, value, unstable},
    Spelling{"--keep-homes", Opt::keep_homes, Arity::flag, unstable},
};

constexpr std::string_view unstable_switch_value = "unstable-options";

// Matches the whole name exactly, so abbreviations are not accepted. The pointer refers into the
// constant table and stays valid; null means no such option.
const Spelling* find_option(std::string_view text) {
  for (const auto& spelling : spellings) {
    if (spelling.text == text) return &spelling;
  }
  return nullptr;
}

// One argument split at its first "=" when it is a long option.
struct Word {
  // Both views point into the argument, which must outlive the Word. An absent value differs from
  // an empty one: "--skip" has none, "--skip=" has an empty one.
  std::string_view name;
  std::optional<std::string_view> value;
};

Word split_word(std::string_view arg) {
  // The value may be glued to -Z: "-Zunstable-options" gives "-Z" and "unstable-options". No "="
  // is stripped here, so "-Z=unstable-options" carries the "=" into the value and is refused by
  // apply_switch.
  if (arg.starts_with("-Z") && arg.size() > 2) return {arg.substr(0, 2), arg.substr(2)};
  if (!arg.starts_with("--")) return {arg, std::nullopt};
  const auto eq = arg.find('=');
  if (eq == std::string_view::npos) return {arg, std::nullopt};
  // Only the first "=" splits, so "--skip=a=b" gives the value "a=b".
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
    return "argument for --format must be pretty, terse, json or junit (was " +
           std::string(value) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> apply_threads(Options& options, std::string_view value) {
  // An unusable value leaves test_threads empty, which is also its failure signal; parse then
  // drops the whole Options and returns the error.
  options.test_threads = parse_thread_count(value);
  if (!options.test_threads) {
    return "argument for --test-threads must be a number > 0 (was " + std::string(value) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> apply_switch(Options& options, std::string_view value) {
  if (value != unstable_switch_value) {
    return "the only value `-Z` accepts is `" + std::string(unstable_switch_value) + "` (was " +
           std::string(value) + ")";
  }
  options.unstable_options = true;
  return std::nullopt;
}

std::optional<std::string> apply_seed(Options& options, std::string_view value) {
  options.shuffle_seed = parse_seed(value);
  if (!options.shuffle_seed) {
    return "argument for --shuffle-seed must be a number from 0 to 18446744073709551615 (was " +
           std::string(value) + ")";
  }
  return std::nullopt;
}

// Records one option; returns the reason when its value is not acceptable.
std::optional<std::string> apply(Options& options, Opt opt, std::string_view value) {
  // Flags arrive with an empty value and ignore it. Options whose value can be wrong return their
  // reason directly; the rest break to the empty result below.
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
      // Each --skip adds to the list, which is why step exempts it from the check for repeats.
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
      options.force_run_in_process = true;
      break;
    case Opt::keep_homes:
      options.keep_homes = true;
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

// Holds the state of one parse. It views the arguments without owning them, and parse moves the
// options out at the end, so an instance serves for a single call.
class Parser {
 public:
  explicit Parser(std::span<const std::string> args) : args_(args) {}

  std::variant<Options, CommandLineError> parse() {
    while (next_ < args_.size()) {
      if (auto reason = step()) return CommandLineError{std::move(*reason)};
    }
    // This check comes before the unstable one, so a command line that breaks both rules reports
    // the conflict.
    if (options_.ignored_only && options_.include_ignored) {
      return CommandLineError{"the options `--ignored` and `--include-ignored` cannot be used together"};
    }
    // Checked after every argument so the switch may stand anywhere.
    if (needs_switch_ && !options_.unstable_options) {
      return CommandLineError{"the option `" + *needs_switch_ + "` is unstable and needs `-Z " +
                              std::string(unstable_switch_value) + "`"};
    }
    return std::move(options_);
  }

 private:
  // Consumes one argument (and the value that follows it); returns the reason
  // when the command line cannot be accepted.
  std::optional<std::string> step() {
    // Advancing here means every call consumes at least one argument, so the loop in parse ends.
    const std::string_view arg = args_[next_++];
    // After a bare "--" everything left is a filter, even words that begin with a dash; this also
    // finishes the parse.
    if (arg == "--") {
      for (; next_ < args_.size(); ++next_) options_.filters.push_back(args_[next_]);
      return std::nullopt;
    }
    // A lone "-" and an empty argument count as filters too.
    if (!arg.starts_with('-') || arg == "-") {
      options_.filters.emplace_back(arg);
      return std::nullopt;
    }
    const Word word = split_word(arg);
    const Spelling* spelling = find_option(word.name);
    if (spelling == nullptr) return "unrecognized option `" + std::string(arg) + "`";
    const Opt opt = spelling->opt;
    // The set is keyed by option, not spelling, so "-q --quiet" is refused, and the message names
    // the second spelling.
    if (opt != Opt::skip && !seen_.insert(opt).second) {
      return "the option `" + std::string(word.name) + "` was given more than once";
    }
    if (spelling->arity == Arity::flag) {
      // Even "--list=" is refused, because an empty value after "=" is still a value.
      if (word.value) return "the option `" + std::string(word.name) + "` takes no value";
      note_unstable(*spelling, {});
      return apply(options_, opt, {});
    }
    std::string_view value = word.value.value_or("");
    // Without "=", the next argument is taken whatever it looks like: "--skip --list" skips the
    // text "--list" and lists nothing. With "--skip=" the value is empty and the next argument is
    // left alone.
    if (!word.value) {
      if (next_ == args_.size()) return "the option `" + std::string(word.name) + "` needs a value";
      value = args_[next_++];
    }
    note_unstable(*spelling, value);
    return apply(options_, opt, value);
  }

  // Remembers the first unstable option or format, refused later unless the
  // switch was given.
  void note_unstable(const Spelling& spelling, std::string_view value) {
    // The first one found stays, so the later message names the earliest in command-line order:
    // "--format json --shuffle" reports "--format json".
    if (needs_switch_) return;
    if (spelling.stability == Stability::unstable) {
      needs_switch_ = std::string(spelling.text);
    } else if (spelling.opt == Opt::format && (value == "json" || value == "junit")) {
      needs_switch_ = "--format " + std::string(value);
    }
  }

  std::span<const std::string> args_;
  // Index of the next unread argument; step moves it past values as well.
  std::size_t next_ = 0;
  std::set<Opt> seen_;
  std::optional<std::string> needs_switch_;
  Options options_;
};

}  // namespace

std::variant<Options, CommandLineError> parse_options(std::span<const std::string> args) {
  return Parser(args).parse();
}

ReportFormat report_format(const Options& options) {
  // An explicit --format wins over --quiet, whichever came first.
  if (options.format) return *options.format;
  return options.quiet ? ReportFormat::terse : ReportFormat::pretty;
}

std::optional<std::chrono::seconds> parse_case_timeout(std::string_view text) {
  // Borrows the rules for thread counts: whole seconds, above zero, within the range of unsigned.
  // "1.5" and "0" are both refused.
  const auto count = parse_thread_count(text);
  if (!count) return std::nullopt;
  return std::chrono::seconds(*count);
}

std::optional<unsigned> parse_thread_count(std::string_view text) {
  unsigned count = 0;
  const auto* end = text.data() + text.size();
  // from_chars skips no spaces and accepts no sign here, and it stops at the first character that
  // is not a digit. "4x" parses as 4 but leaves stop before the end, so it is refused; a number
  // too large sets error.
  const auto [stop, error] = std::from_chars(text.data(), end, count);
  if (text.empty() || error != std::errc{} || stop != end || count == 0) return std::nullopt;
  return count;
}

std::optional<std::uint64_t> parse_seed(std::string_view text) {
  std::uint64_t seed = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seed);
  // Unlike a thread count, 0 is a valid seed, so only empty, malformed or too large text is
  // refused.
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return seed;
}

}  // namespace harness
