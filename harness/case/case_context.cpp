/*
 * Forwards what a case prints to its captured output and hands out its transcript, falling back to
 * standard output and null when the context belongs to no case.
 */
#include "harness/case/case_context.hpp"

#include <iostream>
#include <utility>

#include "harness/case/case_output.hpp"

namespace harness {

// Leaves resources_ and output_ null, the state transcript() and print() test for.
CaseContext::CaseContext(std::string tool_path, process::Environment environment)
    : tool_path_(std::move(tool_path)), environment_(std::move(environment)) {}

CaseContext::CaseContext(std::string tool_path, process::Environment environment,
                         std::shared_ptr<CaseResources> resources,
                         std::shared_ptr<CaseOutput> output, process::ThreadStarter threads)
    : tool_path_(std::move(tool_path)),
      environment_(std::move(environment)),
      resources_(std::move(resources)),
      output_(std::move(output)),
      threads_(std::move(threads)) {}

Transcript* CaseContext::transcript() const noexcept {
  return resources_ ? resources_->transcript() : nullptr;
}

void CaseContext::print(std::string_view text) const {
  if (output_) {
    output_->write(text);
    return;
  }
  std::cout << text;
  // Flushed on each call, so no text waits in the stream's buffer.
  std::cout.flush();
}

}  // namespace harness
