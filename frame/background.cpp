#include "frame/background.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "frame/checks.hpp"
#include "harness/case/case.hpp"
#include "harness/case/case_context.hpp"
#include "harness/text/text.hpp"
#include "process/kept_stream.hpp"
#include "process/pipe_reader.hpp"

namespace frame {

namespace {

// Puts what a watch read of stderr in front of what was read after it,
// keeping no more of the whole stream than one run keeps.
void put_in_front(WatchRead read, ToolOutput& output) {
  const bool later_cut = output.stderr_cut;
  output.stderr_cut = read.cut;
  process::keep_bytes(read.bytes, output.stderr_cut, output.stderr_bytes);
  output.stderr_bytes = std::move(read.bytes);
  output.stderr_cut = output.stderr_cut || later_cut;
}

// The shell functions a pasted transcript starts and ends its background
// runs with. A run is started in a process group of its own: the shell's
// job when it has job control, else through setsid where the system has
// it (a background process of a shell without job control is no group
// leader, so setsid makes it one without a fork and $! stays its id). The
// end stops each run and what it started (found through ps, the stopped
// ones first, until no more turn up), then ends their groups and them, so
// that a tool that runs the real one as a child, or leaves a grandchild
// that outlives it in its group, leaves nothing running.
constexpr std::string_view background_functions =
    "# background runs a command in the background in a process group of its own;\n"
    "# end_background ends what the background runs left running, and what they started\n"
    "background() { if command -v setsid >/dev/null 2>&1; then case $- in *m*) \"$@\" & ;; "
    "*) setsid \"$@\" & ;; esac; else \"$@\" & fi; background_pids=\"$background_pids $!\"; }\n"
    "end_background() {\n"
    "  set -- $background_pids; kin=$*; count=0\n"
    "  while [ $# -gt $count ]; do\n"
    "    count=$#; kill -STOP $kin 2>/dev/null\n"
    "    kin=$(ps -A -o pid= -o ppid= 2>/dev/null | awk -v roots=\"$background_pids\" "
    "'BEGIN { n = split(roots, r, \" \"); for (i = 1; i <= n; i++) kin[r[i]] = 1 } "
    "{ pid[NR] = $1; parent[NR] = $2 } "
    "END { do { more = 0; for (i = 1; i <= NR; i++) if (!(pid[i] in kin) && (parent[i] in kin)) "
    "{ kin[pid[i]] = 1; more = 1 } } while (more); for (p in kin) print p }')\n"
    "    [ -n \"$kin\" ] || kin=$background_pids; set -- $kin\n"
    "  done\n"
    "  for pid in $kin; do kill -TERM -- \"-$pid\" 2>/dev/null; done; kill -TERM $kin 2>/dev/null\n"
    "  for pid in $kin; do kill -CONT -- \"-$pid\" 2>/dev/null; done; kill -CONT $kin 2>/dev/null\n"
    "  wait\n"
    "}\n";

// The shell line that starts the same process in the background of a shell,
// keeping its process id for the line that closes the transcript.
std::string background_command(const process::SpawnRequest& request) {
  std::string line = "background " + shell_quote(request.program);
  for (const std::string& arg : request.args) line += ' ' + shell_quote(arg);
  return line;
}

// "sleep 0.5": the fixed wait as a shell line, so that a pasted transcript
// keeps the case's timing.
std::string sleep_line(std::chrono::milliseconds duration) {
  std::string seconds = std::to_string(duration.count() / 1000);
  if (const auto rest = duration.count() % 1000; rest != 0) {
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    seconds += '.' + fraction;
  }
  return "sleep " + seconds;
}

}  // namespace

// Reads a background tool's stderr in blocks as it comes, looking for its
// ready line, and notes when the line and the process's end came. Every
// byte read is kept, to be put back in front of what the case reads of the
// stream later. The process layer's reader watches the pipe and the exit
// together on a thread of its own.
class PollWatch {
 public:
  using OnReady = std::function<void(Clock::time_point)>;

  PollWatch(process::OwnedHandle stderr_pipe, process::OwnedHandle exit_watch,
            std::string ready_line, OnReady on_ready, const process::ThreadStarter& threads)
      : ready_line_(std::move(ready_line)),
        on_ready_(std::move(on_ready)),
        reader_(std::move(stderr_pipe), std::move(exit_watch),
                {.on_bytes = [this](std::string_view bytes) { return take(bytes); },
                 .on_exit = [this] { note_exit(); },
                 .on_finish = [this](process::PipeReader::Finish how,
                                     std::error_code error) { note_finish(how, error); }},
                threads) {}
  PollWatch(const PollWatch&) = delete;
  PollWatch& operator=(const PollWatch&) = delete;

  // Ends the watch and gives the pipe back with every byte kept of what was
  // read from it.
  std::pair<process::OwnedHandle, WatchRead> finish() {
    process::OwnedHandle pipe = reader_.stop();
    return {std::move(pipe), WatchRead{std::move(read_), read_cut_}};
  }

  std::optional<Clock::time_point> exited_at() const {
    std::lock_guard guard(lock_);
    return exited_at_;
  }

  const std::string& ready_line() const { return ready_line_; }
  // Whether the ready line came; only once the watch is finished.
  bool ready_seen() const { return ready_seen_; }
  // Why the watch stopped reading before the stream's end; only once the
  // watch is finished.
  const std::string& trouble() const { return trouble_; }

 private:
  // Past the bound of what is kept, the stream is still drained: a tool
  // blocked on a full pipe would never end.
  bool take(std::string_view bytes) {
    process::keep_bytes(read_, read_cut_, bytes);
    if (!ready_seen_ && ready_in_new_text()) {
      ready_seen_ = true;
      on_ready_(Clock::now());
    }
    return true;
  }

  void note_exit() {
    std::lock_guard guard(lock_);
    exited_at_ = Clock::now();
  }

  void note_finish(process::PipeReader::Finish how, std::error_code error) {
    if (how == process::PipeReader::Finish::read_failed) {
      trouble_ = "reading its stderr failed: " + error.message();
    } else if (how == process::PipeReader::Finish::wait_failed) {
      trouble_ = "watching it failed: " + error.message();
    }
  }

  // Whether a line of what was read, the one still being written included,
  // holds the ready line; every complete line is looked at once.
  bool ready_in_new_text() {
    for (std::size_t end; (end = read_.find('\n', line_start_)) != std::string::npos;) {
      if (holds_ready(line_start_, end)) return true;
      line_start_ = end + 1;
    }
    return holds_ready(line_start_, read_.size());
  }

  bool holds_ready(std::size_t from, std::size_t to) const {
    return std::string_view(read_).substr(from, to - from).find(ready_line_) !=
           std::string_view::npos;
  }

  mutable std::mutex lock_;
  std::string ready_line_;
  OnReady on_ready_;
  std::string read_;
  bool read_cut_ = false;
  std::size_t line_start_ = 0;
  std::optional<Clock::time_point> exited_at_;
  bool ready_seen_ = false;
  std::string trouble_;
  // Last: it starts once every member above is ready, and is stopped first.
  process::PipeReader reader_;
};

BackgroundTool::BackgroundTool(process::Child process, std::string command, RunRecord record,
                               harness::CaseContext context)
    : process(std::move(process)),
      command(std::move(command)),
      record(std::move(record)),
      context_(std::move(context)),
      started_(Clock::now()) {}

// A tool moved from holds no process: its end is its new holder's to record.
BackgroundTool::~BackgroundTool() {
  if (process) record_end();
}

process::OwnedHandle BackgroundTool::take_stdout() {
  stdout_taken_ = true;
  return process.take_stdout();
}

namespace {

// The time from `since` to `at`, never below zero: two clocks read on two
// threads may come in either order when the moments are close.
std::chrono::duration<double> time_between(Clock::time_point since, Clock::time_point at) {
  return std::max(std::chrono::duration<double>(at - since), std::chrono::duration<double>(0));
}

}  // namespace

void BackgroundTool::time_registration(std::string ready_line, std::chrono::milliseconds settle) {
  const Clock::time_point started = started_;
  const harness::CaseContext context = context_;
  RunRecord noted = record;
  const std::string seen = ready_line;
  auto on_ready = [=](Clock::time_point at) mutable {
    const std::chrono::duration<double> used = time_between(started, at);
    noted.note("its stderr said " + seen + ": registered " + harness::seconds_2(used) +
                   " s after it started, of the " + harness::seconds_2(settle) + " s settle time",
               /*timed=*/true);
    if (harness::CaseResources* resources = context.resources()) {
      resources->add_margin({"registered", "settle time", used, settle});
    }
  };
  watch_ = std::make_unique<PollWatch>(process.take_stderr(), process.exit_watch(),
                                       std::move(ready_line), std::move(on_ready),
                                       context_.threads());
}

std::optional<Clock::time_point> BackgroundTool::exit_seen() const {
  return watch_ ? watch_->exited_at() : exit_seen_;
}

void BackgroundTool::note_wake(Clock::time_point since, std::chrono::milliseconds deadline) {
  const std::chrono::duration<double> used =
      time_between(since, exit_seen().value_or(Clock::now()));
  record.note("ended " + harness::seconds_2(used) + " s after the normal send, of the " +
              harness::seconds_2(deadline) + " s wake deadline");
  if (harness::CaseResources* resources = context_.resources()) {
    resources->add_margin({"woke", "wake deadline", used, deadline});
  }
}

WatchRead BackgroundTool::end_watch() {
  if (!watch_) return {};
  auto [pipe, read] = watch_->finish();
  exit_seen_ = watch_->exited_at();
  if (!watch_->trouble().empty()) record.note(watch_->trouble(), /*timed=*/true);
  // A registration that never came is told from one that came late.
  if (!watch_->ready_seen()) {
    record.note("its stderr had not said " + watch_->ready_line() + " yet", /*timed=*/true);
  }
  watch_.reset();
  if (pipe) process.restore_stderr(std::move(pipe));
  return read;
}

// Whatever way the case ended, the transcript's block says how the process
// ended and what it wrote to stderr: a case that failed before it waited for
// the poll shows the poll it left, not a block that stops at its start.
void BackgroundTool::record_end() noexcept {
  try {
    WatchRead read = end_watch();
    if (end_recorded_) return;
    const bool running = !process.try_wait();
    if (running) {
      process.kill();
      // The group is the case's: its owner ends the rest of it.
      if (harness::CaseResources* resources = context_.resources()) {
        resources->kill_group(process.pid());
      }
    }
    ToolOutput output =
        named_run(process.communicate({}, {.limit = std::chrono::seconds(1)}), command);
    put_in_front(std::move(read), output);
    if (running) record.note("still running when the case ended", /*timed=*/true);
    record.ended(output, /*with_stdout=*/!stdout_taken_, exit_seen());
  } catch (...) {
    // The process is still killed and reaped when it is dropped.
  }
}

void fixed_wait(const harness::CaseContext& context, std::chrono::milliseconds duration,
                std::string_view why) {
  RunRecord wait(context, sleep_line(duration));
  wait.note("waits " + harness::seconds_2(duration) + " s " + std::string(why), /*timed=*/true);
  std::this_thread::sleep_for(duration);
}

BackgroundTool spawn_poll(const SandboxHome& home, std::vector<std::string> args,
                          std::string_view spawn_context, harness::SourceLocation where) {
  const process::SpawnRequest request = background_tool(home, std::move(args));
  RunRecord record(home.context(), background_command(request));
  record.note("started", /*timed=*/true);
  // A pasted transcript ends what it started in the background, as the
  // case's end does, once the lines after it are done.
  if (harness::Transcript* transcript = home.context().transcript()) {
    transcript->open_with(std::string(background_functions));
    // The status of the last run is kept for the shell's $?, without `exit`,
    // which would end an interactive shell the lines were pasted into.
    transcript->close_with(
        "last_status=$?; end_background; (exit $last_status)  "
        "# ends what the lines above left running, and what that started\n");
  }
  try {
    return BackgroundTool(start_tool(request, home.context()),
                          command_line(request.program, request.args), record, home.context());
  } catch (const std::system_error& e) {
    record.could_not_start(e.code());
    fail_with_error(spawn_context, e.code(), where);
  }
}

ToolOutput wait_for_poll(BackgroundTool& poll, std::string_view wait_context,
                         harness::SourceLocation where) {
  WatchRead read = poll.end_watch();
  ToolOutput output;
  try {
    output = named_run(poll.process.communicate({}, {.limit = poll_end_limit}), poll.command);
  } catch (const std::system_error& e) {
    poll.record.note("waiting for it failed: " + describe_error(e.code()), /*timed=*/true);
    fail_with_error(wait_context, e.code(), where);
  }
  put_in_front(std::move(read), output);
  poll.record.ended(output, /*with_stdout=*/true, poll.exit_seen());
  poll.end_recorded();
  // The limit's kill has already reaped the poll: nothing is left of it.
  if (output.timed_out) {
    harness::fail("poll did not end within " + std::to_string(poll_end_limit.count()) +
                      " s after the message was delivered",
                  where);
  }
  check_read_whole(output, poll.command, where);
  return output;
}

void check_captured_kept(const BackgroundTool& poll, const CapturedOutput& captured,
                         harness::SourceLocation where) {
  if (captured.cut()) harness::fail(kept_limit_message("stdout", poll.command), where);
}

}  // namespace frame
