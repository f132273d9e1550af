#pragma once

#include <string>
#include <string_view>

namespace harness {

/// `text` with every control character other than line feed and tab shown as
/// a visible escape such as `\u{1b}` (C0 controls, DEL and the C1 controls
/// encoded in UTF-8), so that text a tool wrote cannot move the cursor, set a
/// window title or hide what follows when it is shown on a terminal. Every
/// other byte is kept.
std::string visible_text(std::string_view text);

}  // namespace harness
