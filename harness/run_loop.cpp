#include "harness/run_loop.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "harness/case_context.hpp"

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;

// A case that passed but ran past the critical time fails; one that failed
// otherwise keeps its own failure.
void enforce_time_limit(CaseResult& result, const TimeThresholds& thresholds) {
  if (result.outcome != Outcome::ok) return;
  if (time_band(result.exec_time, thresholds) != TimeBand::critical) return;
  result.outcome = Outcome::failed;
  result.failure_kind = FailureKind::time_limit;
}

class RunLoop {
 public:
  RunLoop(std::span<const PlannedCase> plan, const RunSettings& settings, Console& console,
          Reporter& reporter)
      : plan_(plan), settings_(settings), console_(console), reporter_(reporter) {}

  RunOutcome run() {
    const std::size_t rounds = std::max<std::size_t>(settings_.rounds, 1);
    for (std::size_t round = 1; round <= rounds; ++round) {
      if (!run_round(round, rounds)) break;
    }
    std::lock_guard guard(lock_);
    // A stop that came after the last case cut nothing short.
    return {counts_, std::move(unfinished_), interrupted_};
  }

 private:
  // A case a worker is running, for the long-running notice.
  struct Running {
    const CaseDesc* desc;
    Clock::time_point started;
    std::shared_ptr<CaseResources> resources;
    bool noticed = false;
    bool overran = false;
  };

  // Returns whether another round may start.
  bool run_round(std::size_t round, std::size_t rounds) {
    std::vector<PlannedCase> order(plan_.begin(), plan_.end());
    if (settings_.shuffle_seed) shuffle_cases(order, round_seed(*settings_.shuffle_seed, round));
    const auto workers = std::min<std::size_t>(std::max(settings_.workers, 1U), order.size());
    {
      std::lock_guard guard(lock_);
      take_stop_request();
      if (stopped_ || interrupted_) return false;
      round_ = round;
      order_ = std::move(order);
      next_ = 0;
      slots_.assign(workers, std::nullopt);
      active_workers_ = workers;
      round_results_.clear();
      reporter_.round_started(round);
    }
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t slot = 0; slot < workers; ++slot) {
      threads.emplace_back([this, slot] { work(slot); });
    }
    watch();
    threads.clear();
    std::lock_guard guard(lock_);
    if (interrupted_) return false;
    reporter_.round_finished({round, rounds, round_results_});
    return !stopped_;
  }

  void work(std::size_t slot) {
    std::unique_lock lock(lock_);
    // A stop asked by a report line this worker wrote starts no other case.
    while ((take_stop_request(), next_ < order_.size() && !stopped_ && !interrupted_)) {
      const PlannedCase& planned = order_[next_++];
      reporter_.started(planned.desc->name);
      if (planned.disposition == Disposition::report_ignored) {
        record(ignored_result(*planned.desc));
        continue;
      }
      auto resources = std::make_shared<CaseResources>(settings_.record_transcripts);
      slots_[slot] = Running{planned.desc, Clock::now(), resources};
      changed_.notify_all();
      lock.unlock();
      CaseResult result = timed_case(*planned.desc, resources);
      lock.lock();
      slots_[slot].reset();
      // After an interrupt only what was reported before it stands.
      if (!interrupted_) record(std::move(result));
    }
    --active_workers_;
    changed_.notify_all();
  }

  CaseResult timed_case(const CaseDesc& desc, const std::shared_ptr<CaseResources>& resources) {
    const auto began = Clock::now();
    const CaseSetup setup{console_, settings_.capture, settings_.tool_path, settings_.failures};
    CaseResult result = run_case(desc, setup, resources);
    result.exec_time = Clock::now() - began;
    if (settings_.time_limit) enforce_time_limit(result, *settings_.time_limit);
    return result;
  }

  // The reporter keeps what it shows; the loop keeps the counts, and of the
  // round's results only what the round's end reports.
  void record(CaseResult result) {
    if (settings_.number_rounds) result.round = round_;
    if (settings_.fail_fast && result.outcome == Outcome::failed) stopped_ = true;
    counts_.add(result.outcome);
    reporter_.finished(result);
    result.output.clear();
    result.output.shrink_to_fit();
    round_results_.push_back(std::move(result));
  }

  // Runs on the calling thread until every worker is done, waking when the
  // next running case reaches the notice threshold or its time limit, and
  // often enough to see a stop request, which may come from a thread that
  // holds this loop's lock (a report line that met a closed stdout).
  void watch() {
    std::unique_lock lock(lock_);
    while (active_workers_ > 0) {
      auto wake = Clock::now() + stop_poll_interval;
      if (const auto deadline = next_deadline()) wake = std::min(wake, *deadline);
      changed_.wait_until(lock, wake);
      take_stop_request();
      announce_long_runners();
      end_overrunning_cases();
    }
  }

  std::optional<Clock::time_point> next_deadline() const {
    std::optional<Clock::time_point> earliest;
    const auto consider = [&earliest](Clock::time_point deadline) {
      if (!earliest || deadline < *earliest) earliest = deadline;
    };
    for (const auto& slot : slots_) {
      if (!slot) continue;
      if (!slot->noticed) consider(slot->started + settings_.notice_after);
      if (settings_.case_limit && !slot->overran) consider(slot->started + *settings_.case_limit);
    }
    return earliest;
  }

  // A case past its limit has its processes killed, which ends whatever it
  // waits on; it then fails with the limit's message and the run goes on.
  void end_overrunning_cases() {
    if (!settings_.case_limit) return;
    const auto now = Clock::now();
    for (auto& slot : slots_) {
      if (!slot || slot->overran || now < slot->started + *settings_.case_limit) continue;
      slot->overran = true;
      slot->resources->end_early("case exceeded the time limit of " +
                                 std::to_string(settings_.case_limit->count()) + " s");
    }
  }

  // No case starts after a stop request; the running ones lose their
  // processes now and end as any case ends (their homes removed), and their
  // results are not reported: they are the run's unfinished cases.
  void take_stop_request() {
    if (interrupted_ || settings_.stop == nullptr || !settings_.stop->requested()) return;
    interrupted_ = true;
    next_ = order_.size();
    for (const auto& slot : slots_) {
      if (!slot) continue;
      unfinished_.emplace_back(slot->desc->name);
      slot->resources->end_early("interrupted");
    }
  }

  void announce_long_runners() {
    const auto now = Clock::now();
    for (auto& slot : slots_) {
      if (!slot || slot->noticed || now < slot->started + settings_.notice_after) continue;
      slot->noticed = true;
      reporter_.still_running(slot->desc->name);
    }
  }

  std::span<const PlannedCase> plan_;
  const RunSettings& settings_;
  Console& console_;
  Reporter& reporter_;

  // How soon the watch sees a stop request that could not wake it.
  static constexpr auto stop_poll_interval = std::chrono::milliseconds(100);

  std::mutex lock_;
  std::condition_variable changed_;
  // The current round's number and order.
  std::size_t round_ = 0;
  std::vector<PlannedCase> order_;
  std::size_t next_ = 0;
  bool stopped_ = false;
  std::size_t active_workers_ = 0;
  bool interrupted_ = false;
  std::vector<std::optional<Running>> slots_;
  // The current round's results, without their output.
  std::vector<CaseResult> round_results_;
  Tally counts_;
  std::vector<std::string> unfinished_;
};

}  // namespace

RunOutcome run_plan(std::span<const PlannedCase> plan, const RunSettings& settings,
                    Console& console, Reporter& reporter) {
  return RunLoop(plan, settings, console, reporter).run();
}

}  // namespace harness
