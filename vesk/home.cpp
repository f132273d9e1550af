/*
 * Builds the places of the tool's home and the texts for its errors, opening none of its files. A
 * `Home` takes its root from the caller or from the environment, and its fixed places grow from
 * `top()` one component at a time. Root and relative part stay separate until `full()` joins them.
 */
#include "vesk/home.hpp"

#include <string>
#include <utility>

#include "vesk/environment.hpp"
#include "vesk/errors.hpp"

namespace vesk {

namespace fs = std::filesystem;

HomePath HomePath::operator/(const std::string& name) const {
  return {root, rel / path_from_utf8(name)};
}

// For "veskery/a1" this gives "veskery"; for a top-level name `rel` becomes empty, which stands
// for the root.
HomePath HomePath::parent() const { return {root, rel.parent_path()}; }

std::string HomePath::name() const { return utf8_of(rel.filename()); }

// Joining an empty `rel` would add a trailing separator to the root, hence the separate case.
fs::path HomePath::full() const { return rel.empty() ? root : root / rel; }

std::string HomePath::shown() const { return utf8_of(full()); }

// The u8 forms convert from and to the system's own encoding where it has
// another (UTF-16 on Windows) and copy the bytes where it has none.
fs::path path_from_utf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

namespace {

class HomeCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "vesk home"; }
  std::string message(int value) const override {
    return value == static_cast<int>(HomeErrc::not_regular) ? "it is not a regular file"
                                                            : "unknown error";
  }
};

}  // namespace

std::error_code make_error_code(HomeErrc value) {
  // An error code keeps a pointer to its category, and categories compare by address, so one
  // static instance serves every call.
  static const HomeCategory category;
  return {static_cast<int>(value), category};
}

std::string describe_home_error(std::error_code error) {
  if (error == std::errc::too_many_symbolic_link_levels || error == std::errc::cross_device_link) {
    return "it is (or passes through) a link, and links are not followed in the tool home";
  }
  // Opening a FIFO for writing without blocking fails so when none reads it.
  if (error == std::errc::no_such_device_or_address) {
    return "it is not a regular file (a FIFO or device without a reader)";
  }
  if (error == std::errc::not_a_directory) return "it is not a directory";
  // `not_regular` lands here too: its own category keeps it from matching the system conditions
  // above, and `message()` supplies its text.
  return error.message();
}

Home::Home(fs::path root, FaultPlan faults) : root_(std::move(root)), faults_(std::move(faults)) {}

Home Home::from_environment() {
  // An empty variable counts as unset. `ZEM_HOME` is the root itself, while a user home gets
  // ".zem" appended; `absolute` ties a relative value to the current directory of this moment.
  if (auto zem = environment_variable("ZEM_HOME"); zem && !zem->empty()) {
    return Home(fs::absolute(path_from_utf8(*zem)), FaultPlan::from_environment());
  }
  std::string names;
  for (const char* name : user_home_variables()) {
    if (auto home = environment_variable(name); home && !home->empty()) {
      return Home(fs::absolute(path_from_utf8(*home) / ".zem"), FaultPlan::from_environment());
    }
    // Collects the names tried, so with `HOME` alone the error ends "set ZEM_HOME or HOME".
    names += std::string(" or ") + name;
  }
  throw ToolError("error: cannot find the tool home: set ZEM_HOME" + names, exit_failure);
}

HomePath Home::veskery() const { return top() / "veskery"; }
// The id becomes a path component unchecked, so callers pass a valid one: "a1" gives "veskery/a1"
// below the root.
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
