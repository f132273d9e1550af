#include "harness/report/output_writer.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "harness/system/write_all.hpp"

namespace harness {

namespace {

// How often a caller looks at a stop request where no write wakes for one.
constexpr auto stop_look_interval = std::chrono::milliseconds(100);

// Where no write wakes for a stop: how long, once the run was stopped, a
// destination that waits for its reader may take no batch before the rest
// is left. A console or a pipe that is read takes one far sooner (the run's
// last lines, which name the stop, are among them); a reader that stopped
// reading never does.
constexpr auto stop_grace = std::chrono::milliseconds(500);

}  // namespace

// Shared with the writing thread, which on Windows may outlive the writer.
struct OutputWriter::State {
  State(int fd, std::ostream* stream, const StopRequest* stop, FailureHandler on_failure)
      : fd(fd),
        stream(stream),
        stop(stop),
        on_failure(std::move(on_failure)),
        waits_for_reader(fd >= 0 && harness::waits_for_reader(fd)) {}

  // Whether a stop request ends a write under way (POSIX); else a caller
  // looks at the request itself.
  bool stop_wakes_writes() const { return stop == nullptr || stop->wake_fd() >= 0; }
  bool done() const { return failure || cut_short; }
  // Writes `text` to the destination; 0, an errno or write_given_up.
  int put(std::string_view text) const;
  // Notes how a write ended, with `lock` held; whether the handler is due.
  bool settle(int result);
  // With `lock` held: waits for room in the queue, or until nothing more
  // will be written; whether to queue.
  bool wait_for_room(std::unique_lock<std::mutex>& lock);
  void drain();
  void tell_failure(std::unique_lock<std::mutex>& lock);

  const int fd;
  std::ostream* const stream;
  const StopRequest* const stop;
  const FailureHandler on_failure;
  // A regular file's write only waits for the disk: after a stop too, what
  // is queued for one is written whole.
  const bool waits_for_reader;

  std::mutex lock;
  std::condition_variable changed;
  std::string queued;
  bool closing = false;
  bool writing = false;
  // Batches written so far, to see a destination still taking them.
  std::size_t batches = 0;
  bool cut_short = false;
  std::optional<int> failure;
};

int OutputWriter::State::put(std::string_view text) const {
  if (stream == nullptr) return write_all(fd, text, stop != nullptr ? stop->wake_fd() : -1);
  clear_write_error();
  *stream << text;
  stream->flush();
  if (*stream) return 0;
  // The stream's error is the failed write's: nothing runs between them. A
  // stream that failed without one (a test's) says EIO.
  const int error = write_error();
  if (error == EPIPE) discard_pending_sigpipe();
  return error;
}

bool OutputWriter::State::settle(int result) {
  if (result == 0) return false;
  queued.clear();
  // A writer left to its write by a stop tells nobody of its end.
  if (cut_short) return false;
  if (result == write_given_up) {
    cut_short = true;
    return false;
  }
  if (failure) return false;
  failure = result;
  return static_cast<bool>(on_failure);
}

void OutputWriter::State::tell_failure(std::unique_lock<std::mutex>& lock) {
  const int error = *failure;
  lock.unlock();
  on_failure(error);
  lock.lock();
}

bool OutputWriter::State::wait_for_room(std::unique_lock<std::mutex>& lock) {
  while (!done() && queued.size() >= queue_limit) {
    if (stop_wakes_writes()) {
      changed.wait(lock);
      continue;
    }
    // The write under way cannot be woken: the caller goes on, and what the
    // destination has not taken yet is all it gets.
    if (stop->requested()) {
      cut_short = true;
      queued.clear();
      changed.notify_all();
      break;
    }
    changed.wait_for(lock, stop_look_interval);
  }
  return !done();
}

void OutputWriter::State::drain() {
  std::unique_lock guard(lock);
  while (true) {
    changed.wait(guard, [this] { return !queued.empty() || closing || done(); });
    if (queued.empty() || done()) break;
    const std::string batch = std::exchange(queued, {});
    writing = true;
    changed.notify_all();
    guard.unlock();
    const int result = put(batch);
    guard.lock();
    writing = false;
    ++batches;
    const bool tell = settle(result);
    changed.notify_all();
    if (tell) tell_failure(guard);
  }
}

OutputWriter::OutputWriter(int fd, const StopRequest* stop, FailureHandler on_failure)
    : state_(std::make_shared<State>(fd, nullptr, stop, std::move(on_failure))) {
  start_thread();
}

OutputWriter::OutputWriter(std::ostream& stream, FailureHandler on_failure)
    : state_(std::make_shared<State>(-1, &stream, nullptr, std::move(on_failure))) {}

OutputWriter::~OutputWriter() { finish(); }

void OutputWriter::start_thread() {
  try {
    thread_ = std::thread([state = state_] { state->drain(); });
  } catch (const std::system_error&) {
    // Without a thread of its own, each caller writes in turn.
  }
}

void OutputWriter::write(std::string_view text) {
  State& state = *state_;
  std::unique_lock lock(state.lock);
  if (state.done() || state.closing) return;
  if (!thread_.joinable()) {
    if (state.settle(state.put(text))) state.tell_failure(lock);
    return;
  }
  if (!state.wait_for_room(lock)) return;
  state.queued.append(text);
  state.changed.notify_all();
}

void OutputWriter::finish() {
  State& state = *state_;
  std::unique_lock lock(state.lock);
  state.closing = true;
  state.changed.notify_all();
  if (!thread_.joinable()) return;
  if (!state.stop_wakes_writes()) {
    std::size_t batches = state.batches;
    auto taken = std::chrono::steady_clock::now();
    while (!state.done() && (state.writing || !state.queued.empty())) {
      const auto now = std::chrono::steady_clock::now();
      if (state.batches != batches || !state.stop->requested()) {
        batches = state.batches;
        taken = now;
      }
      if (state.waits_for_reader && now - taken >= stop_grace) {
        // The write under way ends when its reader takes it, or with the
        // process; this run does not wait for it.
        state.cut_short = true;
        state.queued.clear();
        state.changed.notify_all();
        lock.unlock();
        thread_.detach();
        return;
      }
      state.changed.wait_for(lock, stop_look_interval);
    }
  }
  lock.unlock();
  thread_.join();
}

std::optional<int> OutputWriter::failure() const {
  std::lock_guard guard(state_->lock);
  return state_->failure;
}

bool OutputWriter::cut_short() const {
  std::lock_guard guard(state_->lock);
  return state_->cut_short;
}

}  // namespace harness
