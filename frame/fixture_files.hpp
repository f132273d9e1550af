#pragma once

#include <filesystem>
#include "harness/source_location.hpp"
#include <string_view>

namespace frame {

// Both helpers add the shell line that repeats what they made to the running
// case's transcript, so that a pasted transcript makes the home again.

/// Creates `dir` with any missing parents. A failure fails the case with the
/// generic message for an unexpected error and the error.
void make_directories(const std::filesystem::path& dir,
                        harness::SourceLocation where = harness::SourceLocation::current());

/// Writes `content` as the whole of the file `path`, creating it or replacing
/// what it held. A failure fails the case as make_directories does.
void write_file(const std::filesystem::path& path, std::string_view content,
                harness::SourceLocation where = harness::SourceLocation::current());

}  // namespace frame
