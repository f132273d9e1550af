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

HomePath Home::veskery() const { return top() / "veskery"; }
HomePath Home::listener_dir(const std::string& id) const { return veskery() / id; }
HomePath Home::inbox(const std::string& id) const { return listener_dir(id) / "inbox"; }
HomePath Home::info_file(const std::string& id) const { return listener_dir(id) / "info.json"; }
HomePath Home::ready_marker(const std::string& id) const { return listener_dir(id) / "ready"; }
HomePath Home::received_log(const std::string& id) const {
  return listener_dir(id) / "received.log";
}
HomePath Home::signoff_marker(const std::string& id) const {
  return listener_dir(id) / "signed_off";
}
HomePath Home::commune_log() const { return top() / "live" / "commune.log"; }

}  // namespace vesk
