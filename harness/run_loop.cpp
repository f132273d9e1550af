#include "harness/run_loop.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;

class RunLoop {
 public:
  RunLoop(std::span<const PlannedCase> plan, const RunSettings& settings, Console& console,
          RunObserver& observer)
      : plan_(plan), settings_(settings), console_(console), observer_(observer) {}

  std::vector<CaseResult> run() {
    const auto workers = std::min<std::size_t>(std::max(settings_.workers, 1U), plan_.size());
    slots_.resize(workers);
    active_workers_ = workers;
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t slot = 0; slot < workers; ++slot) {
      threads.emplace_back([this, slot] { work(slot); });
    }
    watch();
    threads.clear();
    return std::move(results_);
  }

 private:
  // A case a worker is running, for the long-running notice.
  struct Running {
    const CaseDesc* desc;
    Clock::time_point started;
    bool noticed = false;
  };

  void work(std::size_t slot) {
    std::unique_lock lock(lock_);
    while (next_ < plan_.size() && !stopped_) {
      const PlannedCase& planned = plan_[next_++];
      observer_.started(planned.desc->name);
      if (planned.disposition == Disposition::report_ignored) {
        record(ignored_result(*planned.desc));
        continue;
      }
      slots_[slot] = Running{planned.desc, Clock::now()};
      changed_.notify_all();
      lock.unlock();
      CaseResult result = timed_case(*planned.desc);
      lock.lock();
      slots_[slot].reset();
      record(std::move(result));
    }
    --active_workers_;
    changed_.notify_all();
  }

  CaseResult timed_case(const CaseDesc& desc) {
    const auto began = Clock::now();
    CaseResult result = run_case(desc, settings_.capture, console_);
    result.exec_time = Clock::now() - began;
    if (settings_.time_limit) enforce_time_limit(result, *settings_.time_limit);
    return result;
  }

  void record(CaseResult result) {
    if (settings_.fail_fast && result.outcome == Outcome::failed) stopped_ = true;
    observer_.finished(result);
    results_.push_back(std::move(result));
  }

  // Runs on the calling thread until every worker is done, waking when the
  // next running case reaches the notice threshold.
  void watch() {
    std::unique_lock lock(lock_);
    while (active_workers_ > 0) {
      if (const auto deadline = next_deadline()) {
        changed_.wait_until(lock, *deadline);
      } else {
        changed_.wait(lock);
      }
      announce_long_runners();
    }
  }

  std::optional<Clock::time_point> next_deadline() const {
    std::optional<Clock::time_point> earliest;
    for (const auto& slot : slots_) {
      if (!slot || slot->noticed) continue;
      const auto deadline = slot->started + settings_.notice_after;
      if (!earliest || deadline < *earliest) earliest = deadline;
    }
    return earliest;
  }

  void announce_long_runners() {
    const auto now = Clock::now();
    for (auto& slot : slots_) {
      if (!slot || slot->noticed || now < slot->started + settings_.notice_after) continue;
      slot->noticed = true;
      observer_.still_running(slot->desc->name);
    }
  }

  std::span<const PlannedCase> plan_;
  const RunSettings& settings_;
  Console& console_;
  RunObserver& observer_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  bool stopped_ = false;
  std::size_t active_workers_ = 0;
  std::vector<std::optional<Running>> slots_;
  std::vector<CaseResult> results_;
};

}  // namespace

std::vector<CaseResult> run_plan(std::span<const PlannedCase> plan, const RunSettings& settings,
                                 Console& console, RunObserver& observer) {
  return RunLoop(plan, settings, console, observer).run();
}

}  // namespace harness
