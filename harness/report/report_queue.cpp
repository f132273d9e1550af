/*
 * Hands a run's events to a Reporter through a locked queue that one thread drains. push adds an
 * event and wakes the thread, which tells the oldest first with the lock released; finish lets it
 * drain what is left and joins it. The thread uses State by plain pointer, so it must be joined
 * before State goes, which the destructor sees to.
 */
#include "harness/report/report_queue.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

namespace harness {

namespace {

void tell(Reporter& reporter, const ReportEvent& event) {
  struct Teller {
    Reporter& reporter;
    void operator()(const RoundStartedEvent& event) const { reporter.round_started(event.round); }
    void operator()(const CaseStartedEvent& event) const {
      reporter.started(event.name, event.round);
    }
    void operator()(const StillRunningEvent& event) const { reporter.still_running(event.name); }
    void operator()(const CaseFinishedEvent& event) const { reporter.finished(event.result); }
    void operator()(const RoundFinishedEvent& event) const {
      reporter.round_finished({event.round, event.rounds, event.results});
    }
  };
  std::visit(Teller{reporter}, event);
}

}  // namespace

struct ReportQueue::State {
  State(Reporter& reporter, std::function<void()> on_told)
      : reporter(reporter), on_told(std::move(on_told)) {}
  void run();

  Reporter& reporter;
  const std::function<void()> on_told;
  mutable std::mutex lock;
  std::condition_variable changed;
  std::deque<ReportEvent> events;
  // The event being told counts as queued until it is told.
  std::size_t backlog = 0;
  bool closing = false;
};

void ReportQueue::State::run() {
  std::unique_lock guard(lock);
  while (true) {
    // Closing ends the loop only once the queue is empty, so events pushed before finish are still
    // told.
    changed.wait(guard, [this] { return !events.empty() || closing; });
    if (events.empty()) return;
    const ReportEvent event = std::move(events.front());
    events.pop_front();
    guard.unlock();
    tell(reporter, event);
    guard.lock();
    // Counted down only after the telling. on_told runs after that with the lock free, so it may
    // call backlog and sees the lower count.
    --backlog;
    guard.unlock();
    if (on_told) on_told();
    guard.lock();
  }
}

ReportQueue::ReportQueue(Reporter& reporter, std::function<void()> on_told)
    : state_(std::make_unique<State>(reporter, std::move(on_told))) {
  try {
    thread_ = std::thread([state = state_.get()] { state->run(); });
  } catch (const std::system_error&) {
    // Without a thread, each event is told as it is queued.
  }
}

ReportQueue::~ReportQueue() { finish(); }

void ReportQueue::push(ReportEvent event) {
  // Told on the caller's own thread here: the backlog stays 0 and on_told is not called.
  if (!thread_.joinable()) {
    tell(state_->reporter, event);
    return;
  }
  std::lock_guard guard(state_->lock);
  state_->events.push_back(std::move(event));
  ++state_->backlog;
  state_->changed.notify_all();
}

std::size_t ReportQueue::backlog() const {
  std::lock_guard guard(state_->lock);
  return state_->backlog;
}

void ReportQueue::finish() {
  // After the first call the thread is no longer joinable, so the destructor's call then does
  // nothing.
  if (!thread_.joinable()) return;
  {
    std::lock_guard guard(state_->lock);
    state_->closing = true;
    state_->changed.notify_all();
  }
  thread_.join();
}

}  // namespace harness
