#pragma once

#include <memory>

namespace harness {

class CaseOutput;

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

}  // namespace harness
