#pragma once

#include <memory>
#include <string>
#include <string_view>

// The parts a context hands out (resources(), transcript()), so that a caller
// of either needs this header alone.
#include "harness/case/case_resources.hpp"
#include "harness/case/transcript.hpp"
#include "process/environment.hpp"
#include "process/thread_start.hpp"

namespace harness {

class CaseOutput;

/// What a running case is given, and all it needs to run the tool: the path
/// of the tool under test, the environment its runs start from, and where what it does is kept: its
/// output, the processes and directories to end with it, the transcript of its runs. Cheap to copy;
/// a thread the case starts takes a copy and works as part of the case. A context made from a tool
/// path alone belongs to no case: its text goes to standard output, its processes and directories
/// stay with whoever made them, nothing is recorded.
class CaseContext {
 public:
  /// A context outside any case, for no tool and an empty environment.
  CaseContext() = default;
  /// A context outside any case for the tool at `tool_path`, whose runs
  /// start from `environment`.
  CaseContext(std::string tool_path, process::Environment environment);
  /// The context of a running case (made by the harness), whose threads
  /// `threads` starts.
  CaseContext(std::string tool_path, process::Environment environment,
              std::shared_ptr<CaseResources> resources, std::shared_ptr<CaseOutput> output,
              process::ThreadStarter threads = {});

  /// The absolute path of the tool under test; empty when the cases run none.
  const std::string& tool_path() const noexcept { return tool_path_; }
  /// The environment the tool's runs start from (the suite's own in a run);
  /// each run adds and removes its variables on top of it.
  const process::Environment& environment() const noexcept { return environment_; }
  /// What starts the threads the case's work needs (readers of a tool's
  /// output): the run's.
  const process::ThreadStarter& threads() const noexcept { return threads_; }
  /// What the case owns; null outside a case.
  CaseResources* resources() const noexcept { return resources_.get(); }
  /// The record of the case's tool runs; null outside a case or when the
  /// run records none.
  Transcript* transcript() const noexcept;
  /// Writes text as output of the case: captured and shown with the case's
  /// report, or written through at once under --no-capture. Safe from any
  /// thread; outside a case it goes to standard output.
  void print(std::string_view text) const;

 private:
  std::string tool_path_;
  process::Environment environment_;
  std::shared_ptr<CaseResources> resources_;
  std::shared_ptr<CaseOutput> output_;
  process::ThreadStarter threads_;
};

}  // namespace harness
