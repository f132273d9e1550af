#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace process {

/// How variable names compare: exactly (POSIX) or without regard to case
/// (Windows, where Path and PATH are one variable).
enum class NameCase { exact, ignored };

/// How the system this is built for compares variable names.
#if defined(_WIN32)
inline constexpr NameCase system_name_case = NameCase::ignored;
#else
inline constexpr NameCase system_name_case = NameCase::exact;
#endif

/// An environment as a process gets it: "NAME=value" entries, in order.
/// Immutable and cheap to copy (copies share the entries), so a run can hand
/// the same one to every case and every thread. The process layer never
/// reads its own process's environment: whoever starts a child gives the
/// environment it starts from.
class Environment {
 public:
  /// No variables at all.
  Environment() = default;
  /// Takes `entries` as they are, their names compared as `names` says; an
  /// entry without '=' is a name with an empty value. On Windows an entry
  /// may start with '=' ("=C:=C:\dir"), which is then part of its name.
  explicit Environment(std::vector<std::string> entries, NameCase names = system_name_case);

  /// The value of `name`; nothing when it is not set. With the name twice,
  /// the first entry counts, as getenv(3) finds it.
  std::optional<std::string_view> find(std::string_view name) const;
  /// The entries, in order.
  const std::vector<std::string>& entries() const;

  /// This environment as a child is given it: without the names in
  /// `remove`, then with `set` applied in order, each pair replacing the
  /// entry of its name in place or, when there is none, added at the end (a
  /// later pair for the same name wins).
  std::vector<std::string> with(const std::vector<std::pair<std::string, std::string>>& set,
                                const std::vector<std::string>& remove) const;

 private:
  std::shared_ptr<const std::vector<std::string>> entries_;
  NameCase names_ = system_name_case;
};

}  // namespace process
