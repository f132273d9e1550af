/*
 * Runs one overlapped read or write at a time: a start call issues it, and finish collects the
 * result, for poll without waiting and for cancel with waiting. All of them share pending_, which
 * stays true until finish gets a final answer. Bytes from a read point into buffer_, so use them
 * before the next start_read.
 */
#include "process/overlapped_windows.hpp"

#include "process/system_windows.hpp"

namespace process {
namespace {

bool is_end(DWORD error) { return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA; }

}  // namespace

Transfer::Transfer() : event_(make_event()) {}

Transfer::Outcome Transfer::start_read(HANDLE pipe) {
  overlapped_ = {};
  overlapped_.hEvent = event_.get();
  ::ResetEvent(event_.get());
  reading_ = true;
  if (::ReadFile(pipe, buffer_, sizeof buffer_, nullptr, &overlapped_) ||
      ::GetLastError() == ERROR_IO_PENDING) {
    // Set even when ReadFile succeeds at once: finish returns an empty outcome unless pending_ is
    // true, and only GetOverlappedResult gives the count.
    pending_ = true;
    return finish(pipe, false);
  }
  const DWORD error = ::GetLastError();
  Outcome outcome;
  outcome.done = true;
  if (is_end(error)) {
    outcome.ended = true;
  } else {
    outcome.error = error;
  }
  return outcome;
}

Transfer::Outcome Transfer::start_write(HANDLE pipe, std::string_view data) {
  overlapped_ = {};
  overlapped_.hEvent = event_.get();
  ::ResetEvent(event_.get());
  reading_ = false;
  // At most 1 MiB goes per call: of 3 MiB, 1048576 bytes are asked for, and the caller sends the
  // rest, going by count.
  const DWORD size = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1 << 20));
  if (::WriteFile(pipe, data.data(), size, nullptr, &overlapped_) ||
      ::GetLastError() == ERROR_IO_PENDING) {
    pending_ = true;
    return finish(pipe, false);
  }
  const DWORD error = ::GetLastError();
  Outcome outcome;
  outcome.done = true;
  if (is_end(error)) {
    outcome.ended = true;
  } else {
    outcome.error = error;
  }
  return outcome;
}

Transfer::Outcome Transfer::poll(HANDLE pipe) { return finish(pipe, false); }

Transfer::Outcome Transfer::cancel(HANDLE pipe) {
  if (!pending_) return {};
  ::CancelIoEx(pipe, &overlapped_);
  // CancelIoEx only asks; the wait keeps buffer_ and overlapped_ in place until the system has let
  // go of them.
  Outcome outcome = finish(pipe, true);
  // A cancelled transfer is done whatever it says.
  outcome.done = true;
  if (outcome.error == ERROR_OPERATION_ABORTED) outcome.error = 0;
  return outcome;
}

Transfer::Outcome Transfer::finish(HANDLE pipe, bool wait) {
  Outcome outcome;
  if (!pending_) return outcome;
  DWORD count = 0;
  if (::GetOverlappedResult(pipe, &overlapped_, &count, wait ? TRUE : FALSE)) {
    pending_ = false;
    outcome.done = true;
    outcome.count = count;
    // A read of nothing is a write of nothing at the other end, not its
    // close, which comes as ERROR_BROKEN_PIPE.
    if (reading_) outcome.bytes = std::string_view(buffer_, count);
    return outcome;
  }
  const DWORD error = ::GetLastError();
  // Still in flight: pending_ stays true, so a later poll asks again.
  if (error == ERROR_IO_INCOMPLETE) return outcome;
  pending_ = false;
  outcome.done = true;
  if (is_end(error)) {
    outcome.ended = true;
  } else {
    outcome.error = error;
  }
  return outcome;
}

}  // namespace process
