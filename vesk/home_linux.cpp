#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "vesk/errors.hpp"
#include "vesk/home_posix.hpp"

namespace vesk {

// openat2 refuses every link and every escape in one call. ENOSYS (older
// kernels) and EPERM (some seccomp filters) send the caller to the walk.
Result<Fd> open_beneath_at_once(int root_fd, const std::filesystem::path& rel, int flags) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = static_cast<__u64>(flags | O_NOFOLLOW);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, root_fd, rel.c_str(), &how, sizeof how);
  if (fd < 0) return last_system_error();
  return Fd(static_cast<int>(fd));
#else
  (void)root_fd;
  (void)rel;
  (void)flags;
  return system_error_code(ENOSYS);
#endif
}

// NFS, 9p and FUSE answer EINVAL to the flag; kernels before 3.15 ENOSYS.
std::error_code rename_no_replace(int dir_fd, const char* from, const char* to) {
  if (::renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE) == 0) return {};
  return last_system_error();
}

}  // namespace vesk
