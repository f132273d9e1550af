// The lossy UTF-8 decoder against the fuzz targets' own decoder: the result is
// valid UTF-8, valid input comes back unchanged, and each maximal subpart of
// an ill-formed sequence becomes exactly one U+FFFD. The JSON and XML escapes,
// which read text through the same decoder, are checked against it too: the
// JSON string parses back (with an independent parser) to the reference's
// text, and the XML text is the reference's text with the XML rules applied
// here, character by character.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "harness/text/text.hpp"
#include "harness/report/json_report.hpp"
#include "harness/report/junit_report.hpp"
#include "tests/fuzz/fuzz_input.hpp"
#include "tests/fuzz/reference_utf8.hpp"

namespace {

void append_code(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The XML form of well-formed `text`: markup as entities, carriage returns
// (and in attributes tabs and line feeds) as character references, and what
// XML 1.0 forbids altogether as a visible escape.
std::string reference_xml(std::string_view text, bool attribute) {
  std::string out;
  for (const std::uint32_t code : fuzz::code_points(text)) {
    const bool forbidden = (code < 0x20 && code != '\t' && code != '\n' && code != '\r') ||
                           code == 0xFFFE || code == 0xFFFF;
    if (forbidden) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(code));
      out += escape;
    } else if (code == '&') {
      out += "&amp;";
    } else if (code == '<') {
      out += "&lt;";
    } else if (code == '>') {
      out += "&gt;";
    } else if (code == '"') {
      out += "&quot;";
    } else if (code == '\'') {
      out += "&apos;";
    } else if (code == '\r') {
      out += "&#13;";
    } else if (attribute && code == '\n') {
      out += "&#10;";
    } else if (attribute && code == '\t') {
      out += "&#9;";
    } else {
      append_code(out, code);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string lossy = harness::utf8_lossy(input);
  fuzz::require(harness::is_valid_utf8(lossy), "the lossy text is valid UTF-8");
  const std::string reference = fuzz::reference_lossy(input);
  fuzz::require(lossy == reference, "agrees with the reference decoder");
  if (harness::is_valid_utf8(input)) fuzz::require(lossy == input, "valid text is unchanged");
  fuzz::require(harness::is_valid_utf8(input) == (reference == input),
                "validity agrees with the reference");

  const auto parsed = nlohmann::json::parse(harness::json_string(input), nullptr, false);
  fuzz::require(parsed.is_string(), "the JSON string parses");
  fuzz::require(parsed.get<std::string>() == reference, "the JSON string reads back as decoded");
  fuzz::require(harness::xml_escape(input, harness::XmlPlace::content) ==
                    reference_xml(reference, false),
                "XML content escapes the decoded text");
  fuzz::require(harness::xml_escape(input, harness::XmlPlace::attribute) ==
                    reference_xml(reference, true),
                "XML attributes escape the decoded text");
  return 0;
}
