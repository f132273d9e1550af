#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace process {

/// An environment as a process gets it: "NAME=value" entries, in order.
/// Immutable and cheap to copy (copies share the entries), so a run can hand
/// the same one to every case and every thread. The process layer never
/// reads its own process's environment: whoever starts a child gives the
/// environment it starts from.
class Environment {
 public:
  /// No variables at all.
  Environment() = default;
  /// Takes `entries` as they are; an entry without '=' is a name with an
  /// empty value, as the system would show it.
  explicit Environment(std::vector<std::string> entries);

  /// The value of `name`; nothing when it is not set. With the name twice,
  /// the first entry counts, as getenv(3) finds it.
  std::optional<std::string_view> find(std::string_view name) const;
  /// The entries, in order.
  const std::vector<std::string>& entries() const;

  /// This environment with `set` applied in order (a later pair for the same
  /// name wins, an existing entry keeps its place) and the names in `remove`
  /// taken out, as a child is given it.
  std::vector<std::string> with(const std::vector<std::pair<std::string, std::string>>& set,
                                const std::vector<std::string>& remove) const;

 private:
  std::shared_ptr<const std::vector<std::string>> entries_;
};

}  // namespace process
