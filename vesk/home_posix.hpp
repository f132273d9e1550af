#pragma once

// The calls of a home's POSIX form that only some systems have in one step
// (home_linux.cpp on Linux). Each answers "not supported" where the system
// lacks it, and home_posix.cpp then takes the plain POSIX way.

#include <filesystem>
#include <system_error>

#include "vesk/fd_io.hpp"
#include "vesk/result.hpp"

namespace vesk {

/// Opens the directory `rel` below the directory `root_fd` with `flags`,
/// refusing every link and every step out of `root_fd`, in one call. Fails
/// with ENOSYS or EPERM where no such call is to be had.
Result<Fd> open_beneath_at_once(int root_fd, const std::filesystem::path& rel, int flags);

/// Renames `from` to `to` in the directory `dir_fd` unless `to` exists, in
/// one call. Fails with EINVAL or ENOSYS where the system or the file system
/// has no such call.
std::error_code rename_no_replace(int dir_fd, const char* from, const char* to);

}  // namespace vesk
