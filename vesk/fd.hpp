#pragma once

namespace vesk {

/// An owned file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }             ///< the descriptor, -1 when none
  explicit operator bool() const { return fd_ >= 0; }  ///< whether it holds one
  /// Gives the descriptor up to the caller, who then closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes now and returns close()'s errno (0 when it succeeded): a write
  /// error can first show up there.
  int close_now();

 private:
  int fd_ = -1;
};

}  // namespace vesk
