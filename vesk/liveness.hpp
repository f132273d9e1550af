#pragma once

// Whether a poll that claimed a message still lives, and waiting for a
// process to end: the part of the tool that depends on how the system
// tracks processes.
//
// A claiming poll holds an exclusive lock on the claimed file for as long as
// it works on the message, and the kernel drops that lock when the poll ends,
// however it ends (a crash, a kill, a zombie not yet reaped). A claim whose
// lock can be taken is therefore free; no process id is read, so a home
// without /proc, or one shared across process namespaces, is judged right.

#include "vesk/fd_io.hpp"
#include "vesk/native.hpp"
#include "vesk/result.hpp"

namespace vesk {

/// What an attempt to take a claim's lock found.
enum class ClaimLock {
  taken,  ///< the caller holds the lock now: no live poll works on the entry
  busy,   ///< a live poll (possibly this one, through another open) holds it
};

/// Tries to take the exclusive lock of the open entry `fd` without waiting.
/// The lock lasts while that open file description does (flock; on Windows
/// LockFileEx on the byte `lock_exclusive` uses, which Windows also drops
/// when the process ends, however it ends).
Result<ClaimLock> try_lock_claim(NativeHandle fd);

/// A descriptor that becomes readable when process `pid` ends (a pidfd; on
/// Windows a process handle opened with SYNCHRONIZE, signalled at its end);
/// ENOSYS where the system has none (plain POSIX).
/// Only a hint for waking up early: a pid may name another process in
/// another namespace, or a reused id, so a claim's state is always settled
/// by its lock.
Result<Fd> watch_process_end(ProcessId pid);

/// This process's id, as claim names show it.
ProcessId this_process_id();

/// The id of the process that started this one (informative only: it may
/// have ended, and its id may be reused).
ProcessId parent_process_id();

}  // namespace vesk
