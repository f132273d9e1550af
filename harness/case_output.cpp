/*
 * Collects what a case prints or passes it through, and gives the case's context its way to print.
 * `CaseContext::print` goes through the `CaseOutput` it was given; once `close` has handed over
 * the captured text, later writes go to the console.
 */
#include "harness/case_output.hpp"

#include <iostream>

#include "harness/case.hpp"
#include "harness/case_resources.hpp"

namespace harness {

CaseOutput::CaseOutput(Console& console, bool pass_through)
    : console_(console), pass_through_(pass_through) {}

void CaseOutput::write(std::string_view text) {
  std::lock_guard guard(lock_);
  // Written under the lock, so that text passed through cannot land after
  // the case's closing line.
  if (open_ && !pass_through_) {
    captured_ += text;
  } else {
    console_.out(text);
  }
}

std::string CaseOutput::close() {
  std::lock_guard guard(lock_);
  open_ = false;
  return std::move(captured_);
}

// A context made this way has no resources and no output: `transcript` gives null and `print`
// falls back to std::cout.
CaseContext::CaseContext(std::string tool_path) : tool_path_(std::move(tool_path)) {}

CaseContext::CaseContext(std::string tool_path, std::shared_ptr<CaseResources> resources,
                         std::shared_ptr<CaseOutput> output)
    : tool_path_(std::move(tool_path)), resources_(std::move(resources)), output_(std::move(output)) {}

Transcript* CaseContext::transcript() const noexcept {
  return resources_ ? resources_->transcript() : nullptr;
}

void CaseContext::print(std::string_view text) const {
  if (output_) {
    output_->write(text);
    return;
  }
  std::cout << text;
  std::cout.flush();
}

}  // namespace harness
