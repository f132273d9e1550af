#pragma once

#include <filesystem>
#include <string_view>

namespace frame {

/// Writes `content` as the whole of the file `path`, creating it or replacing
/// what it held. Throws std::system_error carrying the OS error.
void write_whole_file(const std::filesystem::path& path, std::string_view content);

}  // namespace frame
