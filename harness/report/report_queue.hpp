#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "harness/report/report.hpp"

namespace harness {

/// The events a run tells its reporter as it goes (see Reporter).
struct RoundStartedEvent {
  std::size_t round;
};
struct CaseStartedEvent {
  std::string_view name;
  std::size_t round;
};
struct StillRunningEvent {
  std::string_view name;
};
struct CaseFinishedEvent {
  CaseResult result;
};
struct RoundFinishedEvent {
  std::size_t round;
  std::size_t rounds;
  std::vector<CaseResult> results;
};
using ReportEvent = std::variant<RoundStartedEvent, CaseStartedEvent, StillRunningEvent,
                                 CaseFinishedEvent, RoundFinishedEvent>;

/// Tells a Reporter a run's events on a thread of its own, in the order
/// they were queued, so that whoever queues them (the run loop, with its
/// lock held) never waits for a report's destination. Queuing never waits;
/// the queuer keeps the queue short by looking at `backlog`. Without a
/// thread (the system refused one) each event is told as it is queued.
class ReportQueue {
 public:
  /// Tells `reporter`; `on_told` is called after each event, with nothing
  /// of the queue held (the run loop's workers wait for a shorter queue).
  ReportQueue(Reporter& reporter, std::function<void()> on_told);
  /// Finishes (see `finish`).
  ~ReportQueue();
  ReportQueue(const ReportQueue&) = delete;
  ReportQueue& operator=(const ReportQueue&) = delete;

  /// Queues `event`.
  void push(ReportEvent event);
  /// The events queued and not told yet.
  std::size_t backlog() const;
  /// Returns once every queued event has been told; nothing may be queued
  /// afterwards.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace harness
