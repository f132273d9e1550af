#pragma once

#ifndef _WIN32
#include <stdlib.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace test_common {

/// `path` as UTF-8, as the harness takes paths (on POSIX, its bytes).
inline std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

/// The path a UTF-8 string names.
inline std::filesystem::path from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

/// A test's own scratch directory, new in the system's temporary directory
/// and removed with everything in it when dropped: "PREFIX-XXXXXX" created
/// exclusively by mkdtemp (mode 0700) on POSIX, "PREFIX-" and a random number
/// created by create_directory (which fails on a name that exists) on Windows.
class Scratch {
 public:
  /// Creates the directory; throws std::system_error when it cannot.
  explicit Scratch(std::string_view prefix) : path_(create(prefix)) {}
  ~Scratch() {
    std::error_code ignored;  // a test's leftovers in the temporary folder fail nothing
    std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  /// The directory's absolute path.
  const std::filesystem::path& path() const { return path_; }

 private:
  static std::filesystem::path create(std::string_view prefix) {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
    // No mkdtemp here: a name that is taken fails create_directory, and the
    // next draw tries another.
    std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path candidate =
          base / from_utf8(std::string(prefix) + '-' + std::to_string(random() % 100000000));
      if (std::filesystem::create_directory(candidate)) return candidate;
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists),
                            "no new folder in " + utf8(base));
#else
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    return pattern;
#endif
  }

  std::filesystem::path path_;
};

/// The names of the entries of the folder `path`, sorted.
inline std::vector<std::string> entry_names(const std::filesystem::path& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

/// The whole content of the file at `path`, byte for byte; throws
/// std::system_error when it cannot be opened or read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "open " + utf8(path));
  std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::system_error(errno, std::generic_category(), "read " + utf8(path));
  return content;
}

/// Makes the file at `path` hold exactly `bytes`, creating or truncating it;
/// throws std::system_error when it cannot be written whole.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::system_error(errno, std::generic_category(), "open " + utf8(path));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::system_error(errno, std::generic_category(), "write " + utf8(path));
}

}  // namespace test_common
