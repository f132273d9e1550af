/*
 * Runs the harness inside the test process and returns its status and both streams as strings.
 * Stdout goes through a buffer that can also pass text to an OutputWatch, so one thread can wait
 * for a message while the run goes on in another. Environment lookups are answered from the
 * setup's map, not the real environment. Masking and reading durations share one scanner, so both
 * accept the same form.
 */
#include "harness_run.hpp"

#include <cctype>
#include <sstream>

#include "harness/run/entry.hpp"

namespace harness_test {

namespace {

constexpr std::string_view duration_prefix = "finished in ";

// Length of "N.NNs" at `at` in `text`, or 0 when no duration stands there.
std::size_t duration_length(const std::string& text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  // `compare` accepts a position equal to the text's size, so digits at the very end give 0
  // instead of throwing.
  if (end == at || text.compare(end, 1, ".") != 0) return 0;
  const std::size_t fraction = end + 1;
  if (fraction + 3 > text.size() || !std::isdigit(static_cast<unsigned char>(text[fraction])) ||
      !std::isdigit(static_cast<unsigned char>(text[fraction + 1])) || text[fraction + 2] != 's') {
    return 0;
  }
  // For "12.34s" at 0, `end` is 2 and `fraction` is 3, so the length is 3 + 3 - 0 = 6, with the
  // `s` included.
  return fraction + 3 - at;
}

// Keeps what is written, as an ostringstream does, and tells the watch.
class WatchedBuffer : public std::stringbuf {
 public:
  explicit WatchedBuffer(std::shared_ptr<OutputWatch> watch) : watch_(std::move(watch)) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    const std::streamsize taken = std::stringbuf::xsputn(text, count);
    if (watch_) watch_->append(std::string_view(text, static_cast<std::size_t>(taken)));
    return taken;
  }
  int_type overflow(int_type byte) override {
    const int_type taken = std::stringbuf::overflow(byte);
    // An eof argument carries no character and an eof result means the write failed, so neither
    // reaches the watch.
    if (watch_ && !traits_type::eq_int_type(byte, traits_type::eof()) &&
        !traits_type::eq_int_type(taken, traits_type::eof())) {
      const char one = traits_type::to_char_type(byte);
      watch_->append(std::string_view(&one, 1));
    }
    return taken;
  }

 private:
  std::shared_ptr<OutputWatch> watch_;
};

}  // namespace

void OutputWatch::append(std::string_view text) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    text_.append(text);
  }
  // Notifies after the lock is released, so a woken waiter does not at once block on it.
  grown_.notify_all();
}

bool OutputWatch::wait_for(std::string_view text, std::chrono::seconds hang_guard) {
  std::unique_lock<std::mutex> hold(lock_);
  // The condition is tested before the first wait, so text written earlier counts. It searches all
  // the text so far, so a match may span several appends.
  return grown_.wait_for(hold, hang_guard,
                         [&] { return text_.find(text) != std::string::npos; });
}

HarnessRun run_harness_on(std::span<const harness::CaseDesc> table, const RunSetup& setup) {
  WatchedBuffer out_buffer(setup.out_watch);
  std::ostream out(&out_buffer);
  std::ostringstream err;
  harness::IoContext io{
      out, err,
      [&setup](std::string_view name) -> std::optional<std::string> {
        // A name missing from the map is unset, while one mapped to an empty string is set and
        // empty; tests rely on the difference.
        const auto found = setup.env.find(std::string(name));
        if (found == setup.env.end()) return std::nullopt;
        return found->second;
      },
      setup.terminal,
      setup.notice_after,
      /*take_signals=*/false,
      setup.tool,
      /*program=*/"native_vesk",
      setup.record_transcripts};
  io.threads = setup.threads;
  HarnessRun record;
  record.status = harness::run_harness(setup.args, table, io);
  record.out = out_buffer.str();
  record.err = err.str();
  return record;
}

std::string mask_duration(const std::string& report) {
  std::string masked = report;
  for (auto at = masked.find(duration_prefix); at != std::string::npos;
       at = masked.find(duration_prefix, at + 1)) {
    const auto number = at + duration_prefix.size();
    if (const auto length = duration_length(masked, number)) masked.replace(number, length, "X.XXs");
  }
  return masked;
}

double reported_seconds(const std::string& report) {
  for (auto at = report.find(duration_prefix); at != std::string::npos;
       at = report.find(duration_prefix, at + 1)) {
    const auto number = at + duration_prefix.size();
    if (const auto length = duration_length(report, number)) {
      // Drops the trailing `s`: "1.25s" has length 5, and the first 4 characters convert to 1.25.
      return std::stod(report.substr(number, length - 1));
    }
  }
  // The scanner accepts no minus sign, so -1 cannot be mistaken for a reported duration.
  return -1;
}

}  // namespace harness_test
