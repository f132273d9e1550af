#include "harness/system/wakeup.hpp"

namespace harness {

// A pipe write on Windows cannot be waited for beside another handle: the
// writer thread that makes it is left to finish on its own (see OutputWriter).
Wakeup::Wakeup() = default;

Wakeup::~Wakeup() = default;

void Wakeup::raise() noexcept {}

}  // namespace harness
