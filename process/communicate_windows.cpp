#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "process/child.hpp"
#include "process/exchange_loop.hpp"
#include "process/kept_stream.hpp"
#include "process/overlapped_windows.hpp"
#include "process/system_windows.hpp"

namespace process {

namespace {

// Where the bytes of one stream go: the kept bytes and whether some were
// dropped past the bound.
struct StreamSink {
  std::string& bytes;
  bool& cut;
};

DWORD millis_until(std::optional<ExchangeClock::time_point> deadline) {
  if (!deadline) return INFINITE;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - ExchangeClock::now());
  return left.count() < 0 ? 0 : static_cast<DWORD>(left.count());
}

}  // namespace

// One wait over a child's pipes (overlapped reads and writes) and its
// process handle. What is in flight when it goes is cancelled, and what that
// had read is kept.
class Exchange final : public ExchangeSteps {
 public:
  Exchange(Child& child, RunOutput& sink) : ExchangeSteps(sink), child_(child) {}
  ~Exchange() override {
    close_input();
    settle(child_.stdout_, out_, stdout_sink(), /*cancel=*/true);
    settle(child_.stderr_, err_, stderr_sink(), /*cancel=*/true);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  bool streams_open() const override { return child_.stdout_ || child_.stderr_; }
  bool exited() const override { return child_.status_.has_value(); }

  // One round: starts what is not in flight, waits for a transfer, the exit
  // or `deadline`, and takes what finished.
  void step(std::string_view& input, std::optional<ExchangeClock::time_point> deadline) override {
    keep_reading(child_.stdout_, out_, stdout_sink());
    keep_reading(child_.stderr_, err_, stderr_sink());
    keep_writing(input);
    std::vector<HANDLE> waits;
    if (child_.stdin_ && in_.pending()) waits.push_back(in_.event());
    if (child_.stdout_ && out_.pending()) waits.push_back(out_.event());
    if (child_.stderr_ && err_.pending()) waits.push_back(err_.event());
    if (!exited()) waits.push_back(child_.pidfd_.get());
    if (waits.empty() && !deadline) return;
    if (!waits.empty()) {
      const DWORD waited = ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(),
                                                    FALSE, millis_until(deadline));
      if (waited == WAIT_FAILED) throw_last_error("failed to wait for a child");
    } else {
      ::Sleep(millis_until(deadline));
    }
    settle(child_.stdout_, out_, stdout_sink(), /*cancel=*/false);
    settle(child_.stderr_, err_, stderr_sink(), /*cancel=*/false);
    if (child_.stdin_ && in_.pending()) took(in_.poll(child_.stdin_.get()), input);
    if (!exited()) {
      if (const auto status = child_.try_wait()) record_exit(*status);
    }
  }

  // Cancels a write in flight.
  void close_input() override {
    if (child_.stdin_ && in_.pending()) in_.cancel(child_.stdin_.get());
    child_.stdin_.reset();
  }

  void close_streams() override {
    settle(child_.stdout_, out_, stdout_sink(), /*cancel=*/true);
    settle(child_.stderr_, err_, stderr_sink(), /*cancel=*/true);
    child_.stdout_.reset();
    child_.stderr_.reset();
  }

 private:
  // Reads on while reads finish at once, so that a full pipe is emptied
  // before the next wait.
  void keep_reading(OwnedHandle& pipe, Transfer& transfer, StreamSink sink) {
    while (pipe && !transfer.pending()) {
      if (!take(transfer.start_read(pipe.get()), pipe, sink)) return;
    }
  }

  // Takes a finished read; false when nothing finished.
  bool take(const Transfer::Outcome& outcome, OwnedHandle& pipe, StreamSink sink) {
    if (!outcome.done) return false;
    keep_bytes(sink.bytes, sink.cut, outcome.bytes);
    if (outcome.ended) {
      pipe.reset();
    } else if (outcome.error != 0) {
      // What came before the error stays: it is what the child wrote.
      if (!sink_.read_error) sink_.read_error = windows_error(outcome.error);
      pipe.reset();
    }
    return true;
  }

  // Takes what a read in flight has finished with, or cancels it.
  void settle(OwnedHandle& pipe, Transfer& transfer, StreamSink sink, bool cancel) {
    if (!pipe || !transfer.pending()) return;
    if (cancel) {
      take(transfer.cancel(pipe.get()), pipe, sink);
      return;
    }
    take(transfer.poll(pipe.get()), pipe, sink);
  }

  void keep_writing(std::string_view& input) {
    while (child_.stdin_ && !in_.pending()) {
      if (input.empty()) {
        child_.stdin_.reset();
        return;
      }
      const Transfer::Outcome outcome = in_.start_write(child_.stdin_.get(), input);
      if (!outcome.done) return;
      took(outcome, input);
    }
  }

  // The input is done when all is written or the reader has gone (the rest
  // is dropped).
  void took(const Transfer::Outcome& outcome, std::string_view& input) {
    if (!outcome.done) return;
    if (outcome.ended || outcome.error != 0) {
      child_.stdin_.reset();
      return;
    }
    input.remove_prefix(std::min<std::size_t>(outcome.count, input.size()));
    if (input.empty()) child_.stdin_.reset();
  }

  StreamSink stdout_sink() { return {sink_.stdout_bytes, sink_.stdout_cut}; }
  StreamSink stderr_sink() { return {sink_.stderr_bytes, sink_.stderr_cut}; }

  Child& child_;
  Transfer in_;
  Transfer out_;
  Transfer err_;
};

std::unique_ptr<ExchangeSteps> start_exchange(Child& child, RunOutput& sink) {
  return std::make_unique<Exchange>(child, sink);
}

}  // namespace process
