#include "vesk/listener.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "vesk/file_io.hpp"
#include "vesk/ids.hpp"
#include "vesk/info_record.hpp"
#include "vesk/tool_error.hpp"

namespace vesk {

namespace fs = std::filesystem;

bool is_registered(const Home& home, const std::string& id) {
  std::error_code ec;
  return fs::exists(home.ready_marker(id), ec);
}

bool listener_exists(const Home& home, const std::string& id) {
  std::error_code ec;
  return fs::is_directory(home.listener_dir(id), ec);
}

void register_listener(const Home& home, const std::string& id, long long pid) {
  make_dirs(home.inbox(id));
  store_info_record(home, fresh_info_record(id, pid));
  write_file_atomic(home.ready_marker(id), "");
}

void unregister_listener(const Home& home, const std::string& id) {
  const fs::path marker = home.ready_marker(id);
  if (::unlink(marker.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    throw os_error("cannot remove " + marker.string(), errno);
  }
}

std::vector<std::string> listener_ids(const Home& home) {
  std::vector<std::string> ids;
  std::error_code ec;
  fs::directory_iterator it(home.veskery(), ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return ids;
    throw os_error("cannot read " + home.veskery().string(), ec.value());
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code dir_ec;
    if (is_valid_id(name) && it->is_directory(dir_ec)) ids.push_back(std::move(name));
  }
  if (ec) throw os_error("cannot read " + home.veskery().string(), ec.value());
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace vesk
