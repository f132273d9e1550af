#include <cerrno>

#include "vesk/errors.hpp"
#include "vesk/liveness.hpp"

namespace vesk {

// Plain POSIX can wait only for its own children: a claim's holder is
// looked at again by its lock, on the poll's recheck.
Result<Fd> watch_process_end(ProcessId) { return system_error_code(ENOSYS); }

}  // namespace vesk
