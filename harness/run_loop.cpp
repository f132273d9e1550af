#include "harness/run_loop.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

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
#include "process/errno_error.hpp"

namespace harness {

namespace {

constexpr std::array<int, 3> watched_signals{SIGINT, SIGTERM, SIGHUP};

bool ignored(int signal) {
  struct sigaction action {};
  return ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// A blocked signal is queued even when its action is to ignore it, so one
// the caller ignores must not be blocked (nor taken).
sigset_t taken_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : watched_signals) {
    if (!ignored(signal)) sigaddset(&set, signal);
  }
  return set;
}

}  // namespace

SignalWatch::SignalWatch(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  for (std::size_t index = 0; index < watched_signals.size(); ++index) {
    ::sigaction(watched_signals[index], nullptr, &previous_actions_[index]);
  }
  const sigset_t set = taken_signals();
  stop_.reset(::eventfd(0, EFD_CLOEXEC));
  if (!stop_) process::throw_errno(errno, "failed to create the signal watch's eventfd");
  pthread_sigmask(SIG_BLOCK, &set, &previous_mask_);
  signals_.reset(::signalfd(-1, &set, SFD_CLOEXEC));
  if (!signals_) {
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    process::throw_errno(error, "failed to create the signal watch's signalfd");
  }
  thread_ = std::thread([this] { watch(); });
}

SignalWatch::~SignalWatch() {
  const std::uint64_t one = 1;
  // Wakes the thread through its own descriptor, so that no real signal is
  // spent on it; a signal still unread stays pending for the restored mask.
  while (::write(stop_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  signals_.reset();
  for (std::size_t index = 0; index < watched_signals.size(); ++index) {
    ::sigaction(watched_signals[index], &previous_actions_[index], nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void SignalWatch::watch() {
  for (;;) {
    pollfd fds[2] = {{stop_.get(), POLLIN, 0}, {signals_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents != 0) return;
    signalfd_siginfo info{};
    if (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      on_signal_(static_cast<int>(info.ssi_signo));
      return;
    }
  }
}

void let_next_signal_end_process() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : watched_signals) {
    if (ignored(signal)) continue;
    ::signal(signal, SIG_DFL);
    sigaddset(&set, signal);
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void end_by_signal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  // Only reached when the signal's default is not to end the process.
  std::_Exit(128 + signal);
}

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

  std::vector<CaseResult> run() {
    began_ = Clock::now();
    // Before the workers start, so that they inherit the blocked signals; one
    // watch for every round, so that no signal falls between two.
    std::optional<SignalWatch> signals;
    if (settings_.take_signals) signals.emplace([this](int signal) { interrupted(signal); });
    const std::size_t rounds = std::max<std::size_t>(settings_.rounds, 1);
    for (std::size_t round = 1; round <= rounds; ++round) {
      if (!run_round(round, rounds)) break;
    }
    // Held here while an interrupt that came between rounds ends the process.
    watch();
    return std::move(results_);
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
    std::size_t round_began = 0;
    {
      std::lock_guard guard(lock_);
      if (stopped_ || interrupted_) return false;
      round_ = round;
      order_ = std::move(order);
      next_ = 0;
      slots_.assign(workers, std::nullopt);
      active_workers_ = workers;
      round_began = results_.size();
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
    const std::span<const CaseResult> done(results_);
    reporter_.round_finished({round, rounds, done.subspan(round_began)});
    return !stopped_;
  }

  void work(std::size_t slot) {
    std::unique_lock lock(lock_);
    while (next_ < order_.size() && !stopped_) {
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

  void record(CaseResult result) {
    if (settings_.number_rounds) result.round = round_;
    if (settings_.fail_fast && result.outcome == Outcome::failed) stopped_ = true;
    reporter_.finished(result);
    if (settings_.number_rounds && !settings_.show_passing_output &&
        result.outcome == Outcome::ok) {
      std::string().swap(result.output);
    }
    results_.push_back(std::move(result));
  }

  // Runs on the calling thread until every worker is done, waking when the
  // next running case reaches the notice threshold or its time limit. An
  // interrupt keeps it here for good: the run must not end (and stop the
  // signal watch) while the interrupt is still cleaning up; the interrupt
  // ends the process itself.
  void watch() {
    std::unique_lock lock(lock_);
    while (active_workers_ > 0 || interrupted_) {
      if (const auto deadline = next_deadline()) {
        changed_.wait_until(lock, *deadline);
      } else {
        changed_.wait(lock);
      }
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

  // On the signal watch's thread. No case starts after this; the running ones
  // lose their processes and their directories, and the process ends by the
  // same signal.
  [[noreturn]] void interrupted(int signal) {
    std::vector<std::string> unfinished;
    std::vector<std::shared_ptr<CaseResources>> running;
    {
      std::lock_guard guard(lock_);
      interrupted_ = true;
      next_ = order_.size();
      for (const auto& slot : slots_) {
        if (!slot) continue;
        unfinished.emplace_back(slot->desc->name);
        running.push_back(slot->resources);
      }
    }
    for (const auto& resources : running) resources->end_early("interrupted");
    let_next_signal_end_process();
    // Every case's processes at once, wherever they went; none is reaped,
    // since the cases' threads may still be waiting for their own.
    end_every_descendant();
    for (const auto& resources : running) resources->remove_directories();
    end_reports(signal, unfinished);
    console_.err(interrupt_line(signal, unfinished));
    end_by_signal(signal);
  }

  static std::string signal_name(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    return "SIG" + std::string(abbreviation ? abbreviation : std::to_string(signal));
  }

  // A pipeline cut short still gets its report files, with what finished
  // before the signal and the cases it cut short. Under the lock, so that no
  // notice of a long-running case comes in between.
  void end_reports(int signal, const std::vector<std::string>& unfinished) {
    std::lock_guard guard(lock_);
    RunEnd end{results_, Clock::now() - began_, "interrupted by " + signal_name(signal),
               unfinished};
    if (const auto reason = reporter_.end(end)) console_.err("error: " + *reason + '\n');
  }

  static std::string interrupt_line(int signal, const std::vector<std::string>& unfinished) {
    std::string line =
        "error: test run interrupted by " + signal_name(signal) + "; cases that did not finish: ";
    if (unfinished.empty()) line += "none";
    for (std::size_t index = 0; index < unfinished.size(); ++index) {
      if (index > 0) line += ", ";
      line += unfinished[index];
    }
    return line + "\n";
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

  Clock::time_point began_;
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
  std::vector<CaseResult> results_;
};

}  // namespace

std::vector<CaseResult> run_plan(std::span<const PlannedCase> plan, const RunSettings& settings,
                                 Console& console, Reporter& reporter) {
  return RunLoop(plan, settings, console, reporter).run();
}

}  // namespace harness
