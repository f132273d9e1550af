#include "harness/system/stopped_time.hpp"

namespace harness {

void StoppedTime::set_watched(bool watched) {
  {
    std::lock_guard guard(lock_);
    watched_ = watched;
  }
  counted_.notify_all();
}

void StoppedTime::count(const std::function<std::optional<Duration>()>& take) {
  {
    std::lock_guard guard(lock_);
    if (const auto length = take()) total_ += *length;
  }
  counted_.notify_all();
}

std::optional<StoppedTime::Duration> StoppedTime::total() const {
  std::lock_guard guard(lock_);
  if (watched_ && continue_pending()) return std::nullopt;
  return total_;
}

StoppedTime::Duration StoppedTime::settled_total(Duration patience) const {
  std::unique_lock lock(lock_);
  // The watch counts a continue as soon as it runs; the bound only keeps a
  // watch that died from holding a case.
  counted_.wait_for(lock, patience, [this] { return !watched_ || !continue_pending(); });
  return total_;
}

}  // namespace harness
