#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "harness/console.hpp"

namespace harness {

/// The output of one running case. Capturing, it collects what the case
/// prints; passing through, it writes at once to the console's stdout. Once
/// closed, further text goes to standard output like any uncaptured text.
class CaseOutput {
 public:
  /// Passes through to `passthrough` when it is not null; captures otherwise.
  explicit CaseOutput(Console* passthrough = nullptr);

  /// Adds `text` to the case's output.
  void write(std::string_view text);
  /// Ends the case's output and returns what was captured.
  std::string close();

 private:
  std::mutex lock_;
  std::string captured_;
  bool open_ = true;
  Console* passthrough_;
};

/// Where `harness::print` goes on a thread: the capture of a running case, or
/// (when empty) the harness's standard output. A case that starts a thread of
/// its own hands it `current_output()` so what that thread prints joins the
/// case's output. Cheap to copy; safe to outlive the case (text printed after
/// the case ended goes to standard output).
class OutputBinding {
 public:
  /// The binding of a thread that runs no case.
  OutputBinding() = default;
  /// A binding to one case's output (made by the harness).
  explicit OutputBinding(std::shared_ptr<CaseOutput> target) : target_(std::move(target)) {}

  /// The case output this binding writes to; null for standard output.
  const std::shared_ptr<CaseOutput>& target() const noexcept { return target_; }

 private:
  std::shared_ptr<CaseOutput> target_;
};

/// The binding of the calling thread: on a case's own thread, that case's
/// output; elsewhere whatever a `ScopedOutput` installed, or standard output.
OutputBinding current_output();

/// For its lifetime, makes `harness::print` on the calling thread write to
/// `binding`; restores the previous binding when it ends.
class ScopedOutput {
 public:
  explicit ScopedOutput(OutputBinding binding);
  ~ScopedOutput();
  ScopedOutput(const ScopedOutput&) = delete;
  ScopedOutput& operator=(const ScopedOutput&) = delete;

 private:
  OutputBinding previous_;
};

/// While alive, makes `console` the destination of text printed outside any
/// case (a harness run installs its console for the run's duration).
class ConsoleRoute {
 public:
  explicit ConsoleRoute(Console& console);
  ~ConsoleRoute();
  ConsoleRoute(const ConsoleRoute&) = delete;
  ConsoleRoute& operator=(const ConsoleRoute&) = delete;

 private:
  Console* previous_;
};

/// Writes text that belongs to no case: to the routed console's stdout, or to
/// the process's stdout when no run is in progress.
void write_uncaptured(std::string_view text);

}  // namespace harness
