#pragma once

#include <cstdint>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace harness {

#if defined(__cpp_lib_source_location)

/// A position in the source code: the file, line and column of a call, taken
/// at the call site when `current()` is a default argument.
using SourceLocation = std::source_location;

#else

/// What std::source_location does, for compilers that lack it: clang 14 with
/// GCC's standard library (Debian's defaults) has no std::source_location,
/// and a user's build must not depend on which compiler they use.
class SourceLocation {
 public:
  /// The position of the call that evaluates this default argument.
  static constexpr SourceLocation current(
      const char* file = __builtin_FILE(), std::uint_least32_t line = __builtin_LINE(),
      std::uint_least32_t column = __builtin_COLUMN()) noexcept {
    SourceLocation where;
    where.file_ = file;
    where.line_ = line;
    where.column_ = column;
    return where;
  }

  constexpr SourceLocation() noexcept = default;

  /// The file's path as the compiler was given it.
  constexpr const char* file_name() const noexcept { return file_; }
  /// 1-based line.
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  /// 1-based column.
  constexpr std::uint_least32_t column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
  std::uint_least32_t column_ = 0;
};

#endif

}  // namespace harness
