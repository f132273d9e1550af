#pragma once

#include <string>
#include <utility>
#include <vector>

#include "process/environment.hpp"

namespace process {

/// Where one standard stream of a child goes.
enum class Stdio {
  pipe,     ///< a new pipe whose other end the parent holds
  inherit,  ///< the parent's own stream
  null,     ///< /dev/null
};

/// Everything needed to start one child process.
struct SpawnRequest {
  std::string program;            ///< absolute path, executed as is (no PATH search)
  std::vector<std::string> args;  ///< arguments after argv[0] (argv[0] is `program`)
  /// The environment the child starts from (env_set and env_remove apply on
  /// top of it). Nothing is taken from this process's own: a caller that
  /// wants it passes it.
  Environment environment;
  /// Set on the child only, on top of `environment`, in order; a later pair
  /// for the same name wins.
  std::vector<std::pair<std::string, std::string>> env_set;
  /// Removed from the child's environment only.
  std::vector<std::string> env_remove;
  Stdio stdin_mode = Stdio::pipe;
  Stdio stdout_mode = Stdio::pipe;
  Stdio stderr_mode = Stdio::pipe;
};

}  // namespace process
