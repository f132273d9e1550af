#include "vesk/args.hpp"

#include <algorithm>

#include "vesk/ids.hpp"
#include "vesk/tool_error.hpp"

namespace vesk {

std::optional<std::string> CommandArgs::at(std::size_t index) const {
  if (index >= positional.size()) return std::nullopt;
  return positional[index];
}

CommandArgs parse_command_args(const std::vector<std::string>& args, const ArgShape& shape) {
  CommandArgs parsed;
  for (const std::string& arg : args) {
    if (!arg.empty() && arg.front() == '-') {
      bool allowed = std::find(shape.options.begin(), shape.options.end(), arg) !=
                     shape.options.end();
      if (!allowed) throw usage_error(shape.synopsis, "unknown option '" + shown_id(arg) + "'");
      parsed.options.insert(arg);
    } else {
      parsed.positional.push_back(arg);
    }
  }
  if (parsed.positional.size() < shape.min_positional) {
    throw usage_error(shape.synopsis, "missing argument");
  }
  if (parsed.positional.size() > shape.max_positional) {
    throw usage_error(shape.synopsis,
                      "unexpected argument '" + shown_id(parsed.positional[shape.max_positional]) + "'");
  }
  return parsed;
}

}  // namespace vesk
