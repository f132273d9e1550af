#pragma once

#include <random>
#include <string>
#include <string_view>

namespace harness {

/// The message of a report file that cannot be written at `path` for
/// `reason`, shared by every platform's report files.
std::string cannot_write(std::string_view path, std::string_view reason);

/// A name beside `file` that no other file has: `FILE.XXXXXX`, its letters
/// drawn from `random`.
std::string temporary_name(const std::string& file, std::mt19937_64& random);

}  // namespace harness
