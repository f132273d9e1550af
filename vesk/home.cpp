#include "vesk/home.hpp"

#include <cstdlib>
#include <utility>

#include "vesk/tool_error.hpp"

namespace vesk {

namespace fs = std::filesystem;

Home::Home(fs::path root) : root_(std::move(root)) {}

Home Home::from_environment() {
  if (const char* zem = std::getenv("ZEM_HOME"); zem != nullptr && *zem != '\0') {
    return Home(fs::absolute(zem));
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return Home(fs::absolute(fs::path(home) / ".zem"));
  }
  throw ToolError("error: cannot find the tool home: set ZEM_HOME or HOME", exit_failure);
}

fs::path Home::veskery() const { return root_ / "veskery"; }
fs::path Home::listener_dir(const std::string& id) const { return veskery() / id; }
fs::path Home::inbox(const std::string& id) const { return listener_dir(id) / "inbox"; }
fs::path Home::info_file(const std::string& id) const { return listener_dir(id) / "info.json"; }
fs::path Home::ready_marker(const std::string& id) const { return listener_dir(id) / "ready"; }
fs::path Home::received_log(const std::string& id) const {
  return listener_dir(id) / "received.log";
}
fs::path Home::signoff_marker(const std::string& id) const {
  return listener_dir(id) / "signed_off";
}
fs::path Home::commune_log() const { return root_ / "live" / "commune.log"; }

}  // namespace vesk
