#include "vesk/listener.hpp"

#include <algorithm>
#include <cerrno>

#include "vesk/file_io.hpp"
#include "vesk/home_dir.hpp"
#include "vesk/ids.hpp"
#include "vesk/info_record.hpp"
#include "vesk/tool_error.hpp"

namespace vesk {

bool is_registered(const Home& home, const std::string& id) {
  auto dir = HomeDir::open(home.listener_dir(id));
  return dir && dir->kind_of(home.ready_marker(id).name()) == EntryKind::regular;
}

bool listener_exists(const Home& home, const std::string& id) {
  auto veskery = HomeDir::open(home.veskery());
  return veskery && veskery->kind_of(id) == EntryKind::directory;
}

void register_listener(const Home& home, const std::string& id, long long pid) {
  HomeDir::create(home.inbox(id));
  store_info_record(home, fresh_info_record(id, pid));
  write_file_atomic(home.ready_marker(id), "");
}

void unregister_listener(const Home& home, const std::string& id) {
  const HomePath marker = home.ready_marker(id);
  auto dir = HomeDir::open(marker.parent());
  if (!dir) return;
  if (int err = dir->remove(marker.name()); err != 0 && err != ENOENT) {
    throw os_error("cannot remove " + marker.full().string(), err);
  }
}

std::vector<std::string> listener_ids(const Home& home) {
  std::vector<std::string> ids;
  auto veskery = HomeDir::open(home.veskery());
  if (!veskery) return ids;
  for (DirEntry& entry : veskery->entries()) {
    // A link in place of a listener's directory is not a listener.
    if (entry.kind == EntryKind::directory && is_valid_id(entry.name)) {
      ids.push_back(std::move(entry.name));
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace vesk
