#pragma once

#include <utility>

namespace process {

/// Sole owner of a Win32 handle (a pipe end, a process, a job, an event);
/// closes it when dropped. Null and INVALID_HANDLE_VALUE both mean none.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(void* handle) : handle_(valid(handle) ? handle : nullptr) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  /// Gives up ownership without closing.
  void* release() { return std::exchange(handle_, nullptr); }

  /// Closes the handle held, if any, and holds `handle` instead.
  void reset(void* handle = nullptr);

 private:
  static bool valid(void* handle) {
    return handle != nullptr && handle != reinterpret_cast<void*>(static_cast<long long>(-1));
  }

  void* handle_ = nullptr;
};

}  // namespace process
