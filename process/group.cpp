#include "process/group.hpp"

#include <utility>

// What an owner of a group does the same on every system; how a group is
// killed, finished and reaped is each system's own (group_posix.cpp,
// group_windows.cpp).
namespace process {

ProcessGroup& ProcessGroup::operator=(ProcessGroup&& other) noexcept {
  if (this != &other) {
    ProcessGroup dropped(std::move(*this));
    id_ = std::exchange(other.id_, -1);
    killed_ = std::exchange(other.killed_, false);
    native_ = std::move(other.native_);
  }
  return *this;
}

ProcessGroup::~ProcessGroup() {
  if (id_ <= 0) return;
  kill();
  finish(end_bound);
}

}  // namespace process
