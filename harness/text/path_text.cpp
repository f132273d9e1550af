#include "harness/text/path_text.hpp"

namespace harness {

// u8string is UTF-8 on every system; string() would go through the code
// page under Visual Studio's library, and may throw there.
std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path text_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace harness
