/*
 * Makes directories and files on disk for a test case and, once each is made, records the matching
 * shell line.
 */
#include "frame/fixture_files.hpp"

#include <system_error>

#include "frame/checks.hpp"
#include "frame/files.hpp"
#include "frame/run_record.hpp"

namespace frame {

void make_directories(const std::filesystem::path& dir, harness::SourceLocation where) {
  // The error_code overload reports failure without throwing; a directory that already exists is
  // no error.
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) fail_unexpected(error, where);
  record_directory(dir);
}

void write_file(const std::filesystem::path& path, std::string_view content,
                harness::SourceLocation where) {
  try {
    write_whole_file(path, content);
    record_file(path, content);
  } catch (const std::system_error& e) {
    fail_unexpected(e.code(), where);
  }
}

}  // namespace frame
