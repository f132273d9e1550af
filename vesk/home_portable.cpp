#include <cerrno>

#include "vesk/errors.hpp"
#include "vesk/home_posix.hpp"

namespace vesk {

// Plain POSIX has neither call: home_posix.cpp walks the path one component
// at a time, none followed, and moves a name with a link and an unlink.
Result<Fd> open_beneath_at_once(int, const std::filesystem::path&, int) {
  return system_error_code(ENOSYS);
}

std::error_code rename_no_replace(int, const char*, const char*) {
  return system_error_code(ENOSYS);
}

}  // namespace vesk
