#include "process/environment.hpp"

#include <algorithm>

namespace process {
namespace {

std::string_view entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

const std::vector<std::string>& no_entries() {
  static const std::vector<std::string> none;
  return none;
}

}  // namespace

Environment::Environment(std::vector<std::string> entries)
    : entries_(std::make_shared<const std::vector<std::string>>(std::move(entries))) {}

const std::vector<std::string>& Environment::entries() const {
  return entries_ ? *entries_ : no_entries();
}

std::optional<std::string_view> Environment::find(std::string_view name) const {
  for (const std::string& entry : entries()) {
    if (entry_name(entry) != name) continue;
    const std::string_view value(entry);
    return name.size() < value.size() ? value.substr(name.size() + 1) : std::string_view();
  }
  return std::nullopt;
}

std::vector<std::string> Environment::with(
    const std::vector<std::pair<std::string, std::string>>& set,
    const std::vector<std::string>& remove) const {
  const auto removed = [&remove](std::string_view name) {
    return std::find(remove.begin(), remove.end(), name) != remove.end();
  };
  std::vector<std::string> result;
  for (const std::string& entry : entries()) {
    if (!removed(entry_name(entry))) result.push_back(entry);
  }
  for (const auto& [name, value] : set) {
    std::string entry = name + "=" + value;
    const auto existing = std::find_if(result.begin(), result.end(), [&name](const auto& held) {
      return entry_name(held) == name;
    });
    if (existing != result.end()) {
      *existing = std::move(entry);
    } else {
      result.push_back(std::move(entry));
    }
  }
  return result;
}

}  // namespace process
