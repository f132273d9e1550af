#include "process/environment.hpp"

#include <algorithm>
#include <string_view>

namespace process {
namespace {

// A Windows entry may start with '=' ("=C:=C:\\dir"); the '=' is then part
// of its name.
std::string_view entry_name(std::string_view entry) {
  return entry.substr(0, entry.find('=', entry.empty() ? 0 : 1));
}

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b, NameCase names) {
  if (names == NameCase::exact) return a == b;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return fold(x) == fold(y); });
}

bool is_removed(std::string_view name, const std::vector<std::string>& removed, NameCase names) {
  return std::any_of(removed.begin(), removed.end(), [&](const std::string& candidate) {
    return same_name(candidate, name, names);
  });
}

}  // namespace

std::vector<std::string> child_environment(const std::vector<std::string>& base,
                                           const SpawnRequest& request, NameCase names) {
  std::vector<std::string> entries;
  for (const std::string& entry : base) {
    if (!is_removed(entry_name(entry), request.env_remove, names)) entries.push_back(entry);
  }
  for (const auto& [name, value] : request.env_set) {
    std::string entry = name + "=" + value;
    const auto existing = std::find_if(entries.begin(), entries.end(), [&](const std::string& e) {
      return same_name(entry_name(e), name, names);
    });
    if (existing != entries.end()) {
      *existing = std::move(entry);
    } else {
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

}  // namespace process
