#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace harness {

/// `path` as text in UTF-8, as reports, transcripts and the guardian's
/// records hold it: on POSIX its bytes as they are, on Windows its UTF-16
/// converted (never through the system's code page). The one way a path
/// becomes text in the suite.
std::string path_text(const std::filesystem::path& path);

/// The path the UTF-8 `text` names (never read through the system's code
/// page): path_text's way back.
std::filesystem::path text_path(std::string_view text);

}  // namespace harness
