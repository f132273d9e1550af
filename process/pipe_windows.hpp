#pragma once

#include "process/unique_handle_windows.hpp"

namespace process {

/// The two ends of a pipe between this process and a child.
struct PipeEnds {
  UniqueHandle parent;  ///< overlapped, not inherited: read or written by the layer's waits
  UniqueHandle child;   ///< synchronous and inheritable: handed to the child alone
};

/// A new pipe, made as a named pipe of a fresh random name so that the
/// parent's end can be read and written with overlapped I/O. `child_reads`:
/// the child reads (its stdin); else it writes. Throws std::system_error.
PipeEnds make_pipe(bool child_reads);

}  // namespace process
