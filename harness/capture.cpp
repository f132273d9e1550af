/*
 * Sends printed text to the running case or, outside one, to the harness's console. print follows
 * the calling thread's binding to a CaseOutput; with no binding, or once that output is closed,
 * the text goes through write_uncaptured to the console set by ConsoleRoute, else to std::cout.
 */
#include "harness/capture.hpp"

#include <iostream>

#include "harness/case.hpp"

namespace harness {

namespace {

// Text from threads that run no case can arrive while a run ends and its
// console goes away, so the route is read and used under one lock.
std::mutex route_lock;
Console* routed_console = nullptr;

thread_local OutputBinding thread_binding;

}  // namespace

CaseOutput::CaseOutput(Console* passthrough) : passthrough_(passthrough) {}

void CaseOutput::write(std::string_view text) {
  {
    std::lock_guard guard(lock_);
    if (open_) {
      if (passthrough_ != nullptr) {
        passthrough_->out(text);
      } else {
        captured_ += text;
      }
      return;
    }
  }
  // Reached only after close. The inner block has released lock_, so it is not held while
  // route_lock is taken.
  write_uncaptured(text);
}

std::string CaseOutput::close() {
  std::lock_guard guard(lock_);
  open_ = false;
  return std::move(captured_);
}

ConsoleRoute::ConsoleRoute(Console& console) {
  std::lock_guard guard(route_lock);
  previous_ = routed_console;
  routed_console = &console;
}

ConsoleRoute::~ConsoleRoute() {
  std::lock_guard guard(route_lock);
  // Puts back the console found at construction, so nested routes must end in reverse order.
  routed_console = previous_;
}

void write_uncaptured(std::string_view text) {
  std::lock_guard guard(route_lock);
  if (routed_console != nullptr) {
    routed_console->out(text);
    return;
  }
  std::cout << text;
  std::cout.flush();
}

OutputBinding current_output() { return thread_binding; }

ScopedOutput::ScopedOutput(OutputBinding binding) : previous_(std::move(thread_binding)) {
  thread_binding = std::move(binding);
}

ScopedOutput::~ScopedOutput() { thread_binding = std::move(previous_); }

void print(std::string_view text) {
  const auto& target = thread_binding.target();
  if (target) {
    target->write(text);
  } else {
    write_uncaptured(text);
  }
}

}  // namespace harness
