#pragma once

#include <filesystem>
#include <string>

#include "vesk/home_path.hpp"

namespace vesk {

/// The tool's home: where all of its state lives, and the fixed places in it.
/// Places below the root are `HomePath`s, opened only through `HomeDir`, so
/// no link below the root is ever followed.
///
/// Layout:
///   <root>/veskery/<id>/            one listener (see listener.hpp)
///   <root>/veskery/<id>/inbox/      its waiting messages (see inbox.hpp)
///   <root>/veskery/<id>/info.json   its info record (see info_record.hpp)
///   <root>/veskery/<id>/ready       present while it is registered
///   <root>/veskery/<id>/received.log  senders of what it received
///   <root>/veskery/<id>/signed_off  present while it is signed off
///   <root>/live/commune.log         the log shared by the live agents
class Home {
 public:
  /// A home rooted at `root`.
  explicit Home(std::filesystem::path root);

  /// The home named by the environment: `ZEM_HOME` when set and not empty,
  /// else `$HOME/.zem`. Throws `ToolError` when neither can be found.
  static Home from_environment();

  /// The root directory (it may not exist: then there are no listeners).
  const std::filesystem::path& root() const { return root_; }
  /// The root as a place in the home.
  HomePath top() const { return {root_, {}}; }
  /// The directory that holds one directory per listener.
  HomePath veskery() const;
  /// The directory of listener `id` (the id must be valid).
  HomePath listener_dir(const std::string& id) const;
  /// The inbox directory of listener `id`.
  HomePath inbox(const std::string& id) const;
  /// The info record of listener `id`.
  HomePath info_file(const std::string& id) const;
  /// The ready marker of listener `id`.
  HomePath ready_marker(const std::string& id) const;
  /// The log of senders whose messages listener `id` received.
  HomePath received_log(const std::string& id) const;
  /// The signed-off marker of listener `id`.
  HomePath signoff_marker(const std::string& id) const;
  /// The commune log shared by the live agents.
  HomePath commune_log() const;

 private:
  std::filesystem::path root_;
};

}  // namespace vesk
