#pragma once

#include <filesystem>
#include <string>

namespace vesk {

/// A place in the tool's home: the home's root, and a path below it that is
/// resolved without following links (see home_dir.hpp). The root itself is
/// the user's choice and may be reached through links; nothing below it is.
struct HomePath {
  std::filesystem::path root;  ///< the home's root, absolute
  std::filesystem::path rel;   ///< below the root; empty for the root itself

  /// The place one level down, named `name` (a single path component).
  HomePath operator/(const std::string& name) const;
  /// The directory that holds this place (the root for a top-level name).
  HomePath parent() const;
  /// The last component's name ("" for the root).
  std::string name() const;
  /// The whole path, as shown in messages.
  std::filesystem::path full() const;
};

}  // namespace vesk
