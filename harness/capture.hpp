#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "harness/console.hpp"
#include "harness/thread_output.hpp"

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
