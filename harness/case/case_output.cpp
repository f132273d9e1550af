#include "harness/case/case_output.hpp"

#include <utility>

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

}  // namespace harness
