#pragma once

#include <string>
#include <string_view>

namespace harness {

/// Where escaped text goes in an XML document.
enum class XmlPlace { content, attribute };

/// `text` made safe for an XML 1.0 document encoded in UTF-8, whatever bytes
/// it holds: `& < > " '` become entity references; bytes that are not UTF-8
/// become U+FFFD; characters XML 1.0 forbids even as references (control
/// characters other than tab, line feed and carriage return, U+FFFE, U+FFFF)
/// become a visible escape such as `\u{1b}`. Carriage returns, and in
/// attributes tabs and line feeds too, become character references so that
/// a parser keeps them as they were.
std::string xml_escape(std::string_view text, XmlPlace place);

}  // namespace harness
