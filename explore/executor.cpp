#include "explore/executor.hpp"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "frame/background.hpp"
#include "frame/run_record.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/case/case.hpp"
#include "harness/case/case_context.hpp"
#include "harness/case/case_resources.hpp"
#include "harness/case/transcript.hpp"
#include "harness/system/stop_request.hpp"
#include "harness/text/path_text.hpp"
#include "harness/text/text.hpp"

namespace explore {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

Observation observed(const process::RunOutput& output) {
  Observation seen;
  seen.exit_code = output.status.code;
  seen.out = output.stdout_bytes;
  seen.err = output.stderr_bytes;
  seen.timed_out = output.timed_out;
  return seen;
}

Observation not_started(const std::string& why) {
  Observation seen;
  seen.err = "could not start: " + why;
  return seen;
}

// The shell function a pasted transcript waits for a poll with. As the
// exploration did, it waits at most the poll's limit (in tenths of a
// second) for the poll to end, then ends it and every process under it (a
// tool may run the real one as its child), and gives the poll's status. A
// zombie counts as ended: a shell may not have reaped it yet.
constexpr std::string_view await_function =
    "# await_poll PID TENTHS waits for a poll to end, at most TENTHS tenths of a second, "
    "then ends it\n"
    "await_poll() {\n"
    "  n=0\n"
    "  while [ \"$n\" -lt \"$2\" ] && ps -o stat= -p \"$1\" 2>/dev/null | grep -qv Z; "
    "do sleep 0.1; n=$((n + 1)); done\n"
    "  [ \"$n\" -lt \"$2\" ] || kill -TERM $(ps -A -o pid= -o ppid= 2>/dev/null | "
    "awk -v root=\"$1\" "
    "'{ parent[$1] = $2 } END { kin[root] = 1; do { more = 0; for (p in parent) "
    "if (!(p in kin) && (parent[p] in kin)) { kin[p] = 1; more = 1 } } while (more); "
    "for (p in kin) print p }') 2>/dev/null\n"
    "  wait \"$1\"\n"
    "}\n";

// The line that waits for the poll whose process id is `pid` (a shell
// word), at most `limit`.
std::string await_line(const harness::CaseContext& context, const std::string& pid,
                       std::chrono::milliseconds limit) {
  if (harness::Transcript* transcript = context.transcript()) {
    transcript->open_with(std::string(await_function));
  }
  return "await_poll " + pid + " " + std::to_string((limit.count() + 99) / 100);
}

// The shell variable a pasted transcript keeps the background poll on `id`
// in (ids are letters and digits).
std::string poll_variable(const std::string& id) { return "poll_" + id; }

// The transcript line of a run: bodies too long to quote come from awk.
std::string replay_line(frame::ToolInvocation invocation, const Message* message) {
  if (message == nullptr || !invocation.stdin_bytes ||
      invocation.stdin_bytes->size() <= frame::transcript_input_limit) {
    return frame::replay_command(invocation);
  }
  invocation.stdin_bytes.reset();
  std::string line = frame::replay_command(invocation);
  const std::string no_input = " </dev/null";
  if (line.ends_with(no_input)) line.resize(line.size() - no_input.size());
  return body_command(*message) + " | " + line;
}

frame::ToolInvocation invocation_of(const frame::SandboxHome& home, std::vector<std::string> args,
                                    const Message* message) {
  frame::ToolInvocation invocation = frame::vesk_cmd(home);
  for (std::string& arg : args) invocation.arg(std::move(arg));
  if (message != nullptr) invocation.input(body_of(*message));
  return invocation;
}

// One run of the tool to its end or its limit, recorded in the transcript
// under `line` (with `suffix`, for runs started at once).
Observation run_limited(const frame::SandboxHome& home, std::vector<std::string> args,
                        const Message* message, std::chrono::milliseconds limit,
                        const std::string& suffix = {}) {
  const frame::ToolInvocation invocation = invocation_of(home, std::move(args), message);
  std::string line = "(";
  line += replay_line(invocation, message);
  line += ')';
  line += suffix;
  frame::RunRecord record(home.context(), line);
  record.note("started", /*timed=*/true);
  try {
    process::Child child = frame::start_tool(frame::to_spawn_request(invocation), home.context());
    const frame::ToolOutput output = frame::named_run(
        child.communicate(invocation.stdin_bytes.value_or(std::string()), {.limit = limit}),
        frame::command_line(invocation.executable, invocation.args));
    record.ended(output);
    return observed(output);
  } catch (const std::system_error& error) {
    record.could_not_start(error.code());
    return not_started(error.what());
  }
}

bool ready_entry(const frame::SandboxHome& home, const std::string& id) {
  std::error_code error;
  return std::filesystem::exists(home.zem_home() / "veskery" / id / "ready", error) && !error;
}

std::size_t registrations(const harness::CaseContext& context) {
  std::size_t count = 0;
  if (const harness::CaseResources* resources = context.resources()) {
    for (const harness::Margin& margin : resources->margins()) {
      if (margin.step == "registered") ++count;
    }
  }
  return count;
}

// Seconds from the poll's start until its stderr said "READY:<id>" (the
// frame's watch records it as a margin), probed every 10 ms; none when it
// did not within the registration limit, or within the settle time while
// the ready entry is there (a tool may say READY inside a longer line that
// comes only at its end; the cases wait the settle time and go on). A ready
// entry left by an earlier setup says nothing of this poll, so the poll's
// own line is waited for as long as the settle time.
std::optional<double> wait_for_registration(const frame::SandboxHome& home, const std::string& id,
                                            std::size_t before, const StepLimits& limits,
                                            Clock::time_point since) {
  const harness::CaseContext& context = home.context();
  frame::RunRecord record(context, "sleep 0.5");
  while (registrations(context) == before) {
    const auto waited = Clock::now() - since;
    if (waited > limits.registration ||
        (waited > limits.settle && ready_entry(home, id))) {
      record.note("waited " + std::to_string(seconds_since(since)) +
                      " s for the poll's READY line; it did not come",
                  true);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double after = seconds_since(since);
  record.note("waited for the poll's READY line: " + std::to_string(after) + " s", true);
  return after;
}

// A poll kept in the background, made in place: the tool's handle is never
// moved.
struct RunningPoll {
  RunningPoll(const frame::SandboxHome& home, std::vector<std::string> args)
      : tool(frame::spawn_poll(home, std::move(args), "failed to start the poll")) {}
  frame::BackgroundTool tool;
};

// A sequence's running state: its home, its background polls, its model.
class Run {
 public:
  Run(const Sequence& sequence, const ExecutionConfig& config, frame::SandboxHome home)
      : config_(config), home_(std::move(home)), model_(sequence.ids, config.bounds) {}

  void step(std::size_t index, const Step& step) {
    if (!model_.allows(step)) return;
    ++steps_run_;
    const Observation seen = observe(step);
    model_.observe(index, step, seen);
    previous_end_ = Clock::now();
  }

  // Polls still running at the end are awaited as steps of their own.
  void finish(std::size_t next_index) {
    for (const std::string& id : model_.running_polls()) {
      step(next_index++, Step{StepKind::await_poll, id, {}, false, {}});
    }
  }

  std::size_t steps_run() const { return steps_run_; }
  const Model& model() const { return model_; }

 private:
  Observation observe(const Step& step) {
    const std::chrono::milliseconds limit = config_.limits.command;
    const Message* message = step.messages.empty() ? nullptr : &step.messages.front();
    switch (step.kind) {
      case StepKind::setup: {
        Observation seen = run_limited(home_, step_args(step), nullptr, limit);
        seen.ready_entry = ready_entry(home_, step.id);
        return seen;
      }
      case StepKind::poll_foreground:
        // Run in the background of a pasted transcript, so that it ends
        // there at the same limit (a poll owed a lost message waits for good).
        return run_limited(home_, step_args(step), nullptr, config_.limits.poll,
                           " & " + await_line(home_.context(), "$!", config_.limits.poll));
      case StepKind::poll_background:
        return start_poll(step);
      case StepKind::await_poll:
        return await_poll(step.id);
      case StepKind::burst:
        return burst(step);
      default:
        return run_limited(home_, step_args(step), message, limit);
    }
  }

  Observation start_poll(const Step& step) {
    Observation seen;
    const Clock::time_point started = Clock::now();
    try {
      polls_[step.id] = std::make_unique<RunningPoll>(home_, step_args(step));
    } catch (const harness::CaseFailure& failure) {
      seen.err = failure.message();
      return seen;
    }
    frame::RunRecord(home_.context(), poll_variable(step.id) + "=$!");
    // Only a poll --setup says READY.
    if (!step.with_setup) return seen;
    if (model_.messages_wait(step.id)) {
      seen.registration_waived = true;
      return seen;
    }
    const std::size_t before = registrations(home_.context());
    polls_[step.id]->tool.time_registration("READY:" + step.id, config_.limits.settle);
    seen.registered_after =
        wait_for_registration(home_, step.id, before, config_.limits, started);
    if (!seen.registered_after) seen.ready_entry = ready_entry(home_, step.id);
    return seen;
  }

  Observation await_poll(const std::string& id) {
    const auto found = polls_.find(id);
    if (found == polls_.end()) return Observation{};
    frame::BackgroundTool& poll = found->second->tool;
    const auto limit =
        model_.expects_end(id) ? config_.limits.poll : config_.limits.idle_poll;
    frame::RunRecord wait(home_.context(),
                          await_line(home_.context(), "\"$" + poll_variable(id) + "\"", limit));
    wait.note("waits at most " + harness::seconds_2(limit) + " s for the poll on " + id +
                  " to end, then ends it",
              /*timed=*/true);
    Observation seen;
    frame::WatchRead read = poll.end_watch();
    try {
      frame::ToolOutput output =
          frame::named_run(poll.process.communicate({}, {.limit = limit}), poll.command);
      output.stderr_bytes.insert(0, read.bytes);
      poll.record.ended(output, /*with_stdout=*/true);
      poll.end_recorded();
      seen = observed(output);
    } catch (const std::system_error& error) {
      seen.err = std::string("waiting for the poll failed: ") + error.what();
    }
    seen.since_previous = std::chrono::duration<double>(Clock::now() - previous_end_).count();
    polls_.erase(found);
    return seen;
  }

  // Every delivery of the burst on a thread of its own, started together.
  Observation burst(const Step& step) {
    Observation seen;
    seen.parts.resize(step.messages.size());
    std::vector<std::thread> threads;
    for (std::size_t part = 0; part < step.messages.size(); ++part) {
      auto deliver = [this, &step, &seen, part] {
        const Message& message = step.messages[part];
        seen.parts[part] = run_limited(home_, {"deliver", step.id, message.from}, &message,
                                       config_.limits.command, " & burst=\"$burst $!\"");
      };
      try {
        threads.push_back(config_.threads.start(process::ThreadSite::output_reader,
                                                "a delivery of a burst", deliver));
      } catch (const process::ThreadStartError&) {
        deliver();  // no thread to spare: this one runs alone
      }
    }
    for (std::thread& thread : threads) thread.join();
    frame::RunRecord(home_.context(), "wait $burst; burst=");
    return seen;
  }

  const ExecutionConfig& config_;
  frame::SandboxHome home_;
  Model model_;
  std::map<std::string, std::unique_ptr<RunningPoll>> polls_;
  std::size_t steps_run_ = 0;
  Clock::time_point previous_end_ = Clock::now();
};

// A stop request ends the running sequence's processes at once, as it ends
// a running case's: a step waiting on a poll then returns, rather than at
// its limit. The request is looked at often, as the run loop looks at it.
class EndOnStop {
 public:
  EndOnStop(const harness::StopRequest* stop, harness::CaseResources& resources,
            const process::ThreadStarter& threads) {
    if (stop == nullptr) return;
    watch_ = threads.start(process::ThreadSite::worker, "the exploration's stop watch",
                           [this, stop, &resources] { watch(*stop, resources); });
  }
  ~EndOnStop() {
    {
      std::lock_guard guard(lock_);
      done_ = true;
    }
    changed_.notify_all();
    if (watch_.joinable()) watch_.join();
  }
  EndOnStop(const EndOnStop&) = delete;
  EndOnStop& operator=(const EndOnStop&) = delete;

 private:
  void watch(const harness::StopRequest& stop, harness::CaseResources& resources) {
    std::unique_lock lock(lock_);
    while (!done_) {
      if (stop.requested()) {
        resources.end_early(harness::EndCause::interrupt, "interrupted");
        return;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread watch_;
};

}  // namespace

bool Execution::has_finding() const {
  return std::any_of(remarks.begin(), remarks.end(),
                     [](const Remark& remark) { return remark.severity == Severity::finding; });
}

Execution execute(const Sequence& sequence, const std::vector<Step>& steps,
                  const ExecutionConfig& config) {
  auto resources = std::make_shared<harness::CaseResources>(true, config.guardian);
  const harness::CaseContext context(config.tool, config.environment, resources, nullptr,
                                     config.threads);
  Execution execution;
  try {
    const EndOnStop end_on_stop(config.stop, *resources, config.threads);
    Run run(sequence, config, frame::make_home(context));
    for (std::size_t index = 0; index < steps.size() && !resources->ended_early(); ++index) {
      run.step(index, steps[index]);
    }
    run.finish(steps.size());
    execution.remarks = run.model().remarks();
    execution.steps_run = run.steps_run();
  } catch (const harness::CaseFailure& failure) {
    execution.error = failure.message();
  } catch (const std::system_error& error) {
    // A thread or a process the system would not start: the sequence
    // cannot be judged, and neither can those after it.
    execution.error = error.what();
  }
  // What a stopped sequence's steps saw is the stop's doing, not the tool's.
  if (const auto early = resources->ended_early()) execution.error = early->reason;
  // Processes go before the home they may still be writing in.
  resources->end_groups();
  if (harness::Transcript* transcript = resources->transcript()) {
    execution.transcript = transcript->text();
  }
  for (const std::string& trouble : resources->remove_directories()) {
    execution.remarks.push_back(Remark{Severity::note, "home", trouble, 0});
  }
  return execution;
}

}  // namespace explore
