/*
 * Looks up and edits lists of "NAME=value" strings, splitting and comparing names in one place so
 * that lookup, removal and replacement agree on what counts as the same variable. The held list is
 * shared and never changed; an edit builds a new vector and leaves the object as it was.
 */
#include "process/environment.hpp"

#include <algorithm>

namespace process {
namespace {

// A Windows entry may start with '=' ("=C:=C:\\dir"); the '=' is then part
// of its name.
std::string_view entry_name(std::string_view entry) {
  // The search starts at index 1, so "=C:=C:\\dir" gives "=C:". Without a later '=' the whole
  // entry is the name.
  return entry.substr(0, entry.find('=', entry.empty() ? 0 : 1));
}

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 sequences,
// must match exactly.
char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b, NameCase names) {
  if (names == NameCase::exact) return a == b;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

Environment::Environment(std::vector<std::string> entries, NameCase names)
    : entries_(std::make_shared<const std::vector<std::string>>(std::move(entries))),
      names_(names) {}

const std::vector<std::string>& Environment::entries() const {
  static const std::vector<std::string> none;
  // A default-constructed environment holds a null pointer; the static empty vector gives it
  // something that outlives the call to refer to.
  return entries_ ? *entries_ : none;
}

std::optional<std::string_view> Environment::find(std::string_view name) const {
  for (const std::string& entry : entries()) {
    const std::string_view held = entry_name(entry);
    if (!same_name(held, name, names_)) continue;
    const std::string_view value(entry);
    // For "A=b" the name has 1 character of 3, so the value starts at index 2; an entry that is
    // all name has no '=' to skip. The view points into the shared entries and lasts only as long
    // as they do.
    return held.size() < value.size() ? value.substr(held.size() + 1) : std::string_view();
  }
  return std::nullopt;
}

std::vector<std::string> Environment::with(
    const std::vector<std::pair<std::string, std::string>>& set,
    const std::vector<std::string>& remove) const {
  const auto removed = [&](std::string_view name) {
    return std::any_of(remove.begin(), remove.end(), [&](const std::string& candidate) {
      return same_name(candidate, name, names_);
    });
  };
  std::vector<std::string> result;
  for (const std::string& entry : entries()) {
    if (!removed(entry_name(entry))) result.push_back(entry);
  }
  for (const auto& change : set) {
    const std::string& name = change.first;
    std::string entry = name + "=" + change.second;
    const auto existing = std::find_if(result.begin(), result.end(), [&](const std::string& held) {
      return same_name(entry_name(held), name, names_);
    });
    // The search covers `result`, so a later pair finds what an earlier one added, and a name both
    // removed and set ends up at the end.
    if (existing != result.end()) {
      *existing = std::move(entry);
    } else {
      result.push_back(std::move(entry));
    }
  }
  return result;
}

}  // namespace process
