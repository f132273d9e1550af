#include "harness/run/run_loop.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "harness/case/case_context.hpp"
#include "harness/expect/judge.hpp"
#include "process/thread_start.hpp"
#include "harness/report/report_queue.hpp"

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;

// A case that passed but ran past the critical time fails; one that failed
// otherwise keeps its own failure.
void enforce_ensure_time(CaseResult& result, const TimeThresholds& ensure_time) {
  if (result.outcome != Outcome::ok) return;
  if (time_band(result.exec_time, ensure_time) != TimeBand::critical) return;
  result.outcome = Outcome::failed;
  result.end_cause = EndCause::ensure_time;
}

class RunLoop {
 public:
  RunLoop(std::span<const PlannedCase> plan, const RunConfig& config, const StopRequest* stop,
          Console& console, Reporter& reporter)
      : plan_(plan),
        config_(config),
        stop_(stop),
        console_(console),
        queue_(reporter, [this] {
          std::lock_guard guard(lock_);
          changed_.notify_all();
        }),
        rounds_(config.repeat_for ? 0 : std::max<std::size_t>(config.rounds(), 1)),
        ends_at_(config.repeat_for ? std::optional(Clock::now() + config.repeat_for->length)
                                   : std::nullopt) {}

  RunOutcome run() {
    if (plan_.empty()) {
      report_empty_rounds();
    } else {
      run_workers();
    }
    queue_.finish();
    std::lock_guard guard(lock_);
    // A stop that came after the last case cut nothing short.
    return {counts_, std::move(unfinished_), interrupted_, failure_, std::move(not_started_)};
  }

 private:
  // A case a worker is running, for the long-running notice.
  struct Running {
    const CaseDesc* desc;
    std::size_t round;
    Clock::time_point started;
    std::shared_ptr<CaseResources> resources;
    bool noticed = false;
    bool overran = false;
  };

  // A round some case of which has started and whose end is not reported yet.
  struct OpenRound {
    std::size_t number;
    // Its finished cases, without their output.
    std::vector<CaseResult> results;
    std::size_t running = 0;
    bool all_started = false;
  };

  // What a free worker does next.
  enum class Turn { take, wait, done };

  // Each round of an empty plan begins and ends at once.
  void report_empty_rounds() {
    const std::size_t rounds = std::max<std::size_t>(rounds_, 1);
    for (std::size_t round = 1; round <= rounds; ++round) {
      queue_.push(RoundStartedEvent{round});
      queue_.push(RoundFinishedEvent{round, rounds_, {}});
    }
  }

  void run_workers() {
    // More workers than cases to run would only wait.
    const std::size_t cases = rounds_ == 0 ? SIZE_MAX / 2 : plan_.size() * rounds_;
    const auto workers = std::min<std::size_t>(std::max(config_.test_threads, 1U), cases);
    {
      std::lock_guard guard(lock_);
      slots_.assign(workers, std::nullopt);
      active_workers_ = workers;
    }
    std::vector<std::thread> threads;
    threads.reserve(workers);
    try {
      for (std::size_t slot = 0; slot < workers; ++slot) {
        threads.push_back(config_.threads.start(process::ThreadSite::worker, "a worker thread",
                                                [this, slot] { work(slot); }));
      }
    } catch (const process::ThreadStartError& error) {
      fail_run(error.what(), workers - threads.size());
    }
    watch();
    for (std::thread& thread : threads) thread.join();
    std::lock_guard guard(lock_);
    if (stopped_ || interrupted_) note_not_started();
    // A round cut short by --fail-fast still says what ran in it.
    if (interrupted_) return;
    for (OpenRound& round : open_rounds_) round.all_started = true;
    report_ended_rounds();
  }

  void work(std::size_t slot) {
    std::unique_lock lock(lock_);
    while (true) {
      // A stop asked while this worker ran its case starts no other case.
      take_stop_request();
      const Turn turn = next_turn();
      if (turn == Turn::done) break;
      if (turn == Turn::wait) {
        changed_.wait(lock);
        continue;
      }
      const PlannedCase planned = order_[next_++];
      OpenRound& open = open_rounds_.back();
      const std::size_t round = open.number;
      ++open.running;
      open.all_started = next_ == order_.size();
      queue_.push(CaseStartedEvent{planned.desc->name, shown_round(round)});
      if (planned.disposition == Disposition::report_ignored) {
        record(round, judged(ignored_result(*planned.desc)));
        continue;
      }
      auto resources = std::make_shared<CaseResources>(config_.record_transcripts, config_.guardian);
      slots_[slot] = Running{planned.desc, round, case_clock(), resources};
      changed_.notify_all();
      lock.unlock();
      CaseResult result = timed_case(*planned.desc, resources);
      lock.lock();
      slots_[slot].reset();
      // After an interrupt only what was reported before it stands, and the
      // homes it kept.
      if (!interrupted_) {
        record(round, std::move(result));
      } else {
        keep_unfinished_homes(planned.desc->name, shown_round(round), result.kept_homes);
      }
    }
    --active_workers_;
    changed_.notify_all();
  }

  // Whether a case may start now, opening the next round when the current
  // one has started all of its cases.
  Turn next_turn() {
    if (stopped_ || interrupted_) return Turn::done;
    // The reports' destinations are behind: no case adds to them for now.
    if (queue_.backlog() >= report_backlog_limit) return Turn::wait;
    if (next_ < order_.size()) return Turn::take;
    if (rounds_ > 0 && round_ == rounds_) return Turn::done;
    // A run for a time has at least one round.
    if (ends_at_ && round_ > 0 && Clock::now() >= *ends_at_) return Turn::done;
    if (!open_rounds_.empty() && round_ - open_rounds_.front().number + 1 >= rounds_ahead) {
      return Turn::wait;
    }
    open_round();
    return Turn::take;
  }

  void open_round() {
    ++round_;
    order_.assign(plan_.begin(), plan_.end());
    if (config_.shuffle_seed) shuffle_cases(order_, round_seed(*config_.shuffle_seed, round_));
    next_ = 0;
    open_rounds_.push_back(OpenRound{round_, {}, 0, false});
    queue_.push(RoundStartedEvent{round_});
  }

  std::size_t shown_round(std::size_t round) const { return config_.in_rounds() ? round : 0; }

  CaseResult timed_case(const CaseDesc& desc, const std::shared_ptr<CaseResources>& resources) {
    const auto began = case_clock();
    CaseResult result = run_case(desc, config_, console_, resources);
    result.exec_time = case_clock() - began;
    if (config_.ensure_time) enforce_ensure_time(result, *config_.ensure_time);
    return judged(std::move(result));
  }

  // Every round's result is judged alike, by the file's line for its case.
  CaseResult judged(CaseResult result) const {
    if (config_.expectations) judge_result(result, *config_.expectations, this_platform());
    return result;
  }

  // The reporter keeps what it shows; the loop keeps the counts, and of a
  // round's results only what the round's end reports.
  void record(std::size_t round, CaseResult result) {
    result.round = shown_round(round);
    if (config_.fail_fast && result.outcome == Outcome::failed) stopped_ = true;
    counts_.add(result);
    OpenRound& open = open_rounds_[round - open_rounds_.front().number];
    std::string output = std::move(result.output);
    open.results.push_back(result);
    result.output = std::move(output);
    queue_.push(CaseFinishedEvent{std::move(result)});
    --open.running;
    report_ended_rounds();
    changed_.notify_all();
  }

  // Reports, in round order, each round whose cases have all ended; a round
  // that ended before an older one waits for it.
  void report_ended_rounds() {
    if (interrupted_) return;
    while (!open_rounds_.empty() && open_rounds_.front().all_started &&
           open_rounds_.front().running == 0) {
      OpenRound& done = open_rounds_.front();
      queue_.push(RoundFinishedEvent{done.number, rounds_, std::move(done.results)});
      open_rounds_.pop_front();
    }
  }

  // Runs on the calling thread until every worker is done, waking when the
  // next running case reaches the notice threshold or its time limit, and
  // often enough to see a stop request, which may come from a thread that
  // holds this loop's lock (a report line that met a closed stdout).
  void watch() {
    std::unique_lock lock(lock_);
    while (active_workers_ > 0) {
      auto wake = Clock::now() + stop_poll_interval;
      if (const auto now = run_now()) {
        if (const auto deadline = next_deadline()) {
          wake = std::min(wake, Clock::now() + (*deadline - *now));
        }
      }
      changed_.wait_until(lock, wake);
      take_stop_request();
      // A continue not yet counted would charge the cases for the stop it
      // ended: the deadlines wait until it is.
      const auto now = run_now();
      if (!now) {
        changed_.wait_for(lock, uncounted_stop_interval);
        continue;
      }
      announce_long_runners(*now);
      end_overrunning_cases(*now);
    }
  }

  // The run's clock: the steady clock less the time the process was held
  // stopped, as the run's deadlines count; none while a stop that just
  // ended is not counted yet.
  std::optional<Clock::time_point> run_now() const {
    if (stop_ == nullptr) return Clock::now();
    const auto stopped = stop_->stopped_time().total();
    if (!stopped) return std::nullopt;
    return Clock::now() - *stopped;
  }

  // The same clock for a case's own times, which wait for a stop that just
  // ended to be counted.
  Clock::time_point case_clock() const {
    if (stop_ == nullptr) return Clock::now();
    return Clock::now() - stop_->stopped_time().settled_total(std::chrono::seconds(1));
  }

  // A worker that could not start stops the run as a stop request would;
  // `not_started` workers will never end.
  void fail_run(std::string reason, std::size_t not_started) {
    std::lock_guard guard(lock_);
    active_workers_ -= not_started;
    if (!failure_) failure_ = std::move(reason);
    take_stop_request();
  }

  void keep_unfinished_homes(std::string_view name, std::size_t round,
                             const std::vector<std::string>& homes) {
    if (homes.empty()) return;
    for (UnfinishedCase& unfinished : unfinished_) {
      if (unfinished.name != name || unfinished.round != round) continue;
      unfinished.kept_homes.insert(unfinished.kept_homes.end(), homes.begin(), homes.end());
      return;
    }
  }

  std::optional<Clock::time_point> next_deadline() const {
    std::optional<Clock::time_point> earliest;
    const auto consider = [&earliest](Clock::time_point deadline) {
      if (!earliest || deadline < *earliest) earliest = deadline;
    };
    for (const auto& slot : slots_) {
      if (!slot) continue;
      if (!slot->noticed) consider(slot->started + config_.report.notice_after);
      if (config_.case_timeout && !slot->overran) consider(slot->started + *config_.case_timeout);
    }
    return earliest;
  }

  // A case past its limit has its processes killed, which ends whatever it
  // waits on; it then fails with the limit's message and the run goes on.
  void end_overrunning_cases(Clock::time_point now) {
    if (!config_.case_timeout) return;
    for (auto& slot : slots_) {
      if (!slot || slot->overran || now < slot->started + *config_.case_timeout) continue;
      slot->overran = true;
      slot->resources->end_early(EndCause::case_timeout,
                                 "case exceeded the time limit of " +
                                     std::to_string(config_.case_timeout->count()) + " s");
    }
  }

  // No case starts after a stop request; the running ones lose their
  // processes now and end as any case ends (their homes removed), and their
  // results are not reported: they are the run's unfinished cases.
  void take_stop_request() {
    if (interrupted_) return;
    if (!failure_ && (stop_ == nullptr || !stop_->requested())) return;
    interrupted_ = true;
    for (const auto& slot : slots_) {
      if (!slot) continue;
      unfinished_.push_back({std::string(slot->desc->name), shown_round(slot->round)});
      auto [cause, reason] = stop_cause();
      slot->resources->end_early(cause, std::move(reason));
    }
    // Workers waiting for an old round to end wait no more.
    changed_.notify_all();
  }

  // Why a stop ends the running cases: an error that leaves the run unable
  // to go on (its own or the stop request's), else an interrupt.
  std::pair<EndCause, std::string> stop_cause() const {
    if (failure_) return {EndCause::run_failure, *failure_};
    if (stop_ != nullptr) {
      if (auto failure = stop_->failure()) return {EndCause::run_failure, std::move(*failure)};
    }
    return {EndCause::interrupt, "interrupted"};
  }

  // The cases of the round being started whose turn never came, once
  // --fail-fast or a stop ended the run; rounds never started have none.
  void note_not_started() {
    // A stop before the first round opened left the whole of it to come:
    // reports name those cases rather than none.
    if (round_ == 0) {
      for (const PlannedCase& planned : plan_) {
        not_started_.push_back({std::string(planned.desc->name), shown_round(1)});
      }
      return;
    }
    for (std::size_t index = next_; index < order_.size(); ++index) {
      not_started_.push_back({std::string(order_[index].desc->name), shown_round(round_)});
    }
  }

  void announce_long_runners(Clock::time_point now) {
    for (auto& slot : slots_) {
      if (!slot || slot->noticed || now < slot->started + config_.report.notice_after) continue;
      slot->noticed = true;
      queue_.push(StillRunningEvent{slot->desc->name});
    }
  }

  std::span<const PlannedCase> plan_;
  const RunConfig& config_;
  const StopRequest* const stop_;
  Console& console_;

  // How soon the watch sees a stop request that could not wake it.
  static constexpr auto stop_poll_interval = std::chrono::milliseconds(100);
  // How soon the watch looks again for a stop's length to be counted.
  static constexpr auto uncounted_stop_interval = std::chrono::milliseconds(5);
  // Events not yet told past which no further case starts.
  static constexpr std::size_t report_backlog_limit = 256;

  std::mutex lock_;
  std::condition_variable changed_;
  // Declared after the lock it notifies through, so it ends first.
  ReportQueue queue_;
  // The rounds to run; 0 when they run until `ends_at_`.
  const std::size_t rounds_;
  const std::optional<Clock::time_point> ends_at_;
  // The round whose cases are being started, and its order.
  std::size_t round_ = 0;
  std::vector<PlannedCase> order_;
  std::size_t next_ = 0;
  // The rounds under way, oldest first: at most `rounds_ahead`.
  std::deque<OpenRound> open_rounds_;
  bool stopped_ = false;
  std::size_t active_workers_ = 0;
  bool interrupted_ = false;
  // Why the run cannot go on, when it cannot.
  std::optional<std::string> failure_;
  std::vector<std::optional<Running>> slots_;
  Tally counts_;
  std::vector<UnfinishedCase> unfinished_;
  std::vector<UnfinishedCase> not_started_;
};

}  // namespace

RunOutcome run_plan(std::span<const PlannedCase> plan, const RunConfig& config,
                    const StopRequest* stop, Console& console, Reporter& reporter) {
  return RunLoop(plan, config, stop, console, reporter).run();
}

}  // namespace harness
