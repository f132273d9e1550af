#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace process {

/// The places the suite starts a thread, so that a test can refuse the
/// starts of one place as a system out of threads or memory would.
enum class ThreadSite {
  /// A worker of the run loop, which runs cases one after another.
  worker,
  /// The thread that takes the run's signals.
  signal_watch,
  /// A thread a case starts to read a tool's output as it comes.
  output_reader,
};

/// How a setting names `site`: "worker", "signal-watch", "output-reader".
std::string_view thread_site_name(ThreadSite site);

/// A thread that could not be started: the message says what it was for and
/// the system's reason ("cannot start the run's signal watch thread: Resource
/// temporarily unavailable"), so that it can be shown as it is.
class ThreadStartError : public std::system_error {
 public:
  using std::system_error::system_error;
};

/// Starts the suite's threads. A run makes one and hands it down with its
/// configuration; by default every start is a plain std::thread. A test
/// gives a refusal that makes chosen starts fail as they do on a system out
/// of threads or memory, so that each place's handling of a failed start can
/// be seen where no real limit binds (root, whom RLIMIT_NPROC never stops).
/// Cheap to copy; copies share the refusal.
class ThreadStarter {
 public:
  /// For each start, the error to fail it with; none lets it start.
  using Refusal = std::function<std::optional<std::error_code>(ThreadSite)>;

  /// A starter that refuses nothing.
  ThreadStarter() = default;
  explicit ThreadStarter(Refusal refusal);

  /// Runs `body` on a new thread started at `site`; `purpose` says what the
  /// thread is for ("a worker thread"). Throws ThreadStartError ("cannot
  /// start PURPOSE: REASON") when the system or the refusal refuses it;
  /// `body` is then never run.
  std::thread start(ThreadSite site, std::string_view purpose, std::function<void()> body) const;

 private:
  std::shared_ptr<const Refusal> refusal_;
};

/// The starter that refuses (with EAGAIN, as a system out of threads does)
/// every start at the sites named in `names`, separated by commas
/// ("worker,output-reader"); none when a name is no site's.
std::optional<ThreadStarter> refusing_starter(std::string_view names);

}  // namespace process
