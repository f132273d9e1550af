/*
 * Looks variables up by their wide names, growing one buffer until the value fits, and returns
 * UTF-8 text.
 */
#include <windows.h>

#include "vesk/environment.hpp"
#include "vesk/win32.hpp"

namespace vesk {

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      // Set and empty, or unset.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // On success the length leaves out the terminator, so it is below the buffer size; a
    // 300-character value first returns 301, and the second pass fits.
    if (length < value.size()) {
      value.resize(length);
      return narrow(value);
    }
    value.resize(length);  // the size it needs, its terminator included
  }
}

std::vector<const char*> user_home_variables() { return {"HOME", "USERPROFILE"}; }

}  // namespace vesk
