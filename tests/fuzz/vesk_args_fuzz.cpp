// The reference tool's argument parsing and id checks: any argument list is
// parsed or refused as a usage fault, never a crash, and every id the checks
// let through names one directory right below the tool's veskery folder.
#include <filesystem>

#include "tests/fuzz/fuzz_input.hpp"
#include "vesk/args.hpp"
#include "vesk/home.hpp"
#include "vesk/errors.hpp"

namespace {

const vesk::ArgShape shapes[] = {
    {"vesk poll <id> [--setup] [--once]", 1, 1, {"--setup", "--once"}},
    {"vesk send <to> [<from>] [--deferred]", 1, 2, {"--deferred"}},
    {"vesk stop <id>|--all", 0, 1, {"--all"}},
    {"vesk live signoff [<id>] [true|false]", 0, 2},
};

void check_id(const std::string& id) {
  const bool valid = vesk::is_valid_id(id);
  bool accepted = true;
  try {
    fuzz::require(vesk::checked_id(id, "listener id") == id, "a checked id is returned as is");
  } catch (const vesk::ToolError&) {
    accepted = false;
  }
  fuzz::require(accepted == valid, "checked_id accepts exactly the valid ids");
  if (!valid) return;
  const vesk::Home home("/zem");
  const std::filesystem::path dir = home.listener_dir(id).full().lexically_normal();
  fuzz::require(dir.parent_path() == home.veskery().full(), "a valid id stays below veskery");
  fuzz::require(dir.filename() == id, "a valid id is one path component");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const vesk::ArgShape& shape = shapes[data[0] % std::size(shapes)];
  std::vector<std::string> args = fuzz::split_words(data + 1, size - 1);
  try {
    const vesk::CommandArgs parsed = vesk::parse_command_args(args, shape);
    fuzz::require(parsed.positional.size() >= shape.min_positional &&
                      parsed.positional.size() <= shape.max_positional,
                  "a parse keeps the positional count in bounds");
  } catch (const vesk::ToolError& error) {
    fuzz::require(std::string_view(error.what()).starts_with("Usage:"), "a refusal is a usage fault");
  }
  for (const std::string& arg : args) check_id(arg);
  return 0;
}
