/*
 * Prints a refused run's reasons with the failing status, and settles whether the report is
 * painted.
 */
#include "harness/run/entry_common.hpp"

#include "harness/harness.hpp"

namespace harness {

// Each line of `reason` is one error (several report files may fail).
int refuse(const IoContext& io, std::string_view reason) {
  while (true) {
    const auto end = reason.find('\n');
    io.err << "error: " << reason.substr(0, end) << '\n';
    // The last line has no newline. Going on would remove npos + 1, which wraps to 0, and print
    // that line forever.
    if (end == std::string_view::npos) break;
    reason.remove_prefix(end + 1);
  }
  io.err.flush();
  return exit_failure;
}

bool wants_color(const Options& options, const IoContext& io) {
  switch (options.color) {
    case ColorChoice::always:
      return true;
    case ColorChoice::never:
      return false;
    case ColorChoice::automatic:
      break;
  }
  const auto no_color = io.env(no_color_variable);
  return io.out_is_terminal && io.out_shows_color && (!no_color || no_color->empty());
}

}  // namespace harness
