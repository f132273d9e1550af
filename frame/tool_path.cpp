#include "frame/tool_path.hpp"

namespace frame {

namespace {

// Written once by main() before any case thread starts, only read after.
std::string& stored_path() {
  static std::string path;
  return path;
}

}  // namespace

void set_tool_path(std::string path) { stored_path() = std::move(path); }

std::string_view tool_path() { return stored_path(); }

}  // namespace frame
