#include "harness/options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

namespace harness {

namespace {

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
  case_timeout,
};

struct Spelling {
  std::string_view text;
  Opt opt;
};

// Several spellings share one option so that repeating it under another
// spelling still counts as giving it twice.
constexpr std::array spellings{
    Spelling{"--include-ignored", Opt::include_ignored},
    Spelling{"--ignored", Opt::ignored},
    Spelling{"--test", Opt::test},
    Spelling{"--bench", Opt::bench},
    Spelling{"--list", Opt::list},
    Spelling{"-h", Opt::help},
    Spelling{"--help", Opt::help},
    Spelling{"--logfile", Opt::logfile},
    Spelling{"--no-capture", Opt::no_capture},
    Spelling{"--nocapture", Opt::no_capture},
    Spelling{"--test-threads", Opt::test_threads},
    Spelling{"--skip", Opt::skip},
    Spelling{"-q", Opt::quiet},
    Spelling{"--quiet", Opt::quiet},
    Spelling{"--exact", Opt::exact},
    Spelling{"--color", Opt::color},
    Spelling{"--format", Opt::format},
    Spelling{"--show-output", Opt::show_output},
    Spelling{"--case-timeout", Opt::case_timeout},
};

constexpr std::array<std::string_view, 8> unstable_options{
    "--fail-fast",   "--shuffle",
    "--shuffle-seed", "--report-time",
    "--ensure-time", "--force-run-in-process",
    "--exclude-should-panic",
};

// Options that are refused unless `-Z unstable-options` is given.
constexpr std::array<Opt, 1> switched_options{Opt::case_timeout};

bool takes_value(Opt opt) {
  return opt == Opt::logfile || opt == Opt::test_threads || opt == Opt::skip ||
         opt == Opt::color || opt == Opt::format || opt == Opt::case_timeout;
}

std::optional<Opt> find_option(std::string_view text) {
  for (const auto& spelling : spellings) {
    if (spelling.text == text) return spelling.opt;
  }
  return std::nullopt;
}

bool is_unstable(std::string_view name) {
  return std::find(unstable_options.begin(), unstable_options.end(), name) !=
         unstable_options.end();
}

std::string unsupported(std::string_view what) {
  return "the option `" + std::string(what) + "` is not supported by this harness yet";
}

// One argument split at its first "=" when it is a long option.
struct Word {
  std::string_view name;
  std::optional<std::string_view> value;
};

Word split_word(std::string_view arg) {
  if (!arg.starts_with("--")) return {arg, std::nullopt};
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

std::optional<std::string> apply_format(Options& options, std::string_view value) {
  if (value == "pretty") {
    options.format = ReportFormat::pretty;
  } else if (value == "terse") {
    options.format = ReportFormat::terse;
  } else if (value == "json" || value == "junit") {
    return unsupported("--format " + std::string(value));
  } else {
    return "argument for --format must be pretty or terse (was " + std::string(value) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> apply_threads(Options& options, std::string_view value) {
  options.test_threads = parse_thread_count(value);
  if (!options.test_threads) {
    return "argument for --test-threads must be a number > 0 (was " + std::string(value) + ")";
  }
  return std::nullopt;
}

// Records one option; returns the reason when its value is not acceptable.
std::optional<std::string> apply(Options& options, Opt opt, std::string_view value) {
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

class Parser {
 public:
  explicit Parser(std::span<const std::string> args) : args_(args) {}

  std::variant<Options, CommandLineError> parse() {
    while (next_ < args_.size()) {
      if (auto reason = step()) return CommandLineError{std::move(*reason)};
    }
    for (const Opt opt : switched_options) {
      if (seen_.contains(opt) && !options_.unstable) {
        return CommandLineError{"the option `--case-timeout` is only accepted with `-Z unstable-options`"};
      }
    }
    if (options_.ignored_only && options_.include_ignored) {
      return CommandLineError{"the options `--ignored` and `--include-ignored` cannot be used together"};
    }
    return std::move(options_);
  }

 private:
  // Consumes one argument (and the value that follows it); returns the reason
  // when the command line cannot be accepted.
  std::optional<std::string> step() {
    const std::string_view arg = args_[next_++];
    if (arg == "--") {
      for (; next_ < args_.size(); ++next_) options_.filters.push_back(args_[next_]);
      return std::nullopt;
    }
    if (!arg.starts_with('-') || arg == "-") {
      options_.filters.emplace_back(arg);
      return std::nullopt;
    }
    if (arg.starts_with("-Z")) return unstable_switch(arg);
    const Word word = split_word(arg);
    if (is_unstable(word.name)) return unsupported(word.name);
    const auto opt = find_option(word.name);
    if (!opt) return "unrecognized option `" + std::string(arg) + "`";
    if (opt != Opt::skip && !seen_.insert(*opt).second) {
      return "the option `" + std::string(word.name) + "` was given more than once";
    }
    if (!takes_value(*opt)) {
      if (word.value) return "the option `" + std::string(word.name) + "` takes no value";
      return apply(options_, *opt, {});
    }
    if (word.value) return apply(options_, *opt, *word.value);
    if (next_ == args_.size()) return "the option `" + std::string(word.name) + "` needs a value";
    return apply(options_, *opt, args_[next_++]);
  }

  // `-Z unstable-options`, also written "-Zunstable-options".
  std::optional<std::string> unstable_switch(std::string_view arg) {
    std::string_view value = arg.substr(2);
    if (value.empty()) {
      if (next_ == args_.size()) return "the option `-Z` needs a value";
      value = args_[next_++];
    }
    if (value != "unstable-options") return "unknown unstable option `" + std::string(value) + "`";
    options_.unstable = true;
    return std::nullopt;
  }

  std::span<const std::string> args_;
  std::size_t next_ = 0;
  std::set<Opt> seen_;
  Options options_;
};

}  // namespace

std::variant<Options, CommandLineError> parse_options(std::span<const std::string> args) {
  return Parser(args).parse();
}

ReportFormat report_format(const Options& options) {
  if (options.format) return *options.format;
  return options.quiet ? ReportFormat::terse : ReportFormat::pretty;
}

std::optional<std::chrono::seconds> parse_case_timeout(std::string_view text) {
  const auto count = parse_thread_count(text);
  if (!count) return std::nullopt;
  return std::chrono::seconds(*count);
}

std::optional<unsigned> parse_thread_count(std::string_view text) {
  unsigned count = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, count);
  if (text.empty() || error != std::errc{} || stop != end || count == 0) return std::nullopt;
  return count;
}

}  // namespace harness
