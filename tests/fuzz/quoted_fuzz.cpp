// Quoting of captured output: the quoted text holds no raw control byte, is
// framed by double quotes, and reading its escapes back gives the input as
// the fuzz targets' own decoder reads it (bytes that are not UTF-8 as U+FFFD).
#include "harness/text/text.hpp"
#include "tests/fuzz/fuzz_input.hpp"
#include "tests/fuzz/reference_utf8.hpp"

namespace {

// Reads a quoted text back, escape by escape; nothing on failure.
bool unquote(std::string_view quoted, std::string& out) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  quoted = quoted.substr(1, quoted.size() - 2);
  for (std::size_t pos = 0; pos < quoted.size(); ++pos) {
    if (quoted[pos] == '"') return false;
    if (quoted[pos] != '\\') {
      out += quoted[pos];
      continue;
    }
    if (++pos == quoted.size()) return false;
    switch (quoted[pos]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        const std::size_t close = quoted.find('}', pos);
        if (close == std::string_view::npos || quoted.substr(pos, 2) != "u{") return false;
        const unsigned code = std::stoul(std::string(quoted.substr(pos + 2, close - pos - 2)),
                                         nullptr, 16);
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code <= 0x9F) {
          out += '\xC2';
          out += static_cast<char>(code);
        } else {
          return false;
        }
        pos = close;
        break;
      }
      default: return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string quoted = harness::quoted(input);
  for (const char byte : quoted) {
    const auto value = static_cast<unsigned char>(byte);
    fuzz::require(value >= 0x20 && value != 0x7F, "no raw control byte in quoted text");
  }
  std::string back;
  fuzz::require(unquote(quoted, back), "quoted text reads back");
  fuzz::require(back == fuzz::reference_lossy(input), "quoted text reads back to its input");
  return 0;
}
