#include "explore/executor.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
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
#include "harness/text/path_text.hpp"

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
        return run_limited(home_, step_args(step), nullptr, config_.limits.poll);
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

}  // namespace

bool Execution::has_finding() const {
  return std::any_of(remarks.begin(), remarks.end(),
                     [](const Remark& remark) { return remark.severity == Severity::finding; });
}

Execution execute(const Sequence& sequence, const std::vector<Step>& steps,
                  const ExecutionConfig& config) {
  auto resources = std::make_shared<harness::CaseResources>();
  const harness::CaseContext context(config.tool, config.environment, resources, nullptr,
                                     config.threads);
  Execution execution;
  try {
    Run run(sequence, config, frame::make_home(context));
    for (std::size_t index = 0; index < steps.size(); ++index) run.step(index, steps[index]);
    run.finish(steps.size());
    execution.remarks = run.model().remarks();
    execution.steps_run = run.steps_run();
  } catch (const harness::CaseFailure& failure) {
    execution.error = failure.message();
  }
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
