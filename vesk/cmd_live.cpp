// The live subcommands: commune, signoff and psyche-download.
#include <cerrno>
#include <string>
#include <vector>

#include "vesk/args.hpp"
#include "vesk/commands.hpp"
#include "vesk/console.hpp"
#include "vesk/errors.hpp"
#include "vesk/file_io.hpp"
#include "vesk/home.hpp"
#include "vesk/inbox.hpp"
#include "vesk/json.hpp"
#include "vesk/listener.hpp"
#include "vesk/live.hpp"
#include "vesk/message.hpp"

namespace vesk {

namespace {

constexpr const char* live_synopsis =
    "vesk live commune [<id>] | vesk live signoff [<id>] [true|false] | "
    "vesk live psyche-download [<id>]";

// Asks whether the listener exists, not whether it is registered. psyche-download reports
// registration as a field of its own, so an unregistered listener has to get past this check.
void require_listener(const Home& home, const std::string& id) {
  if (!listener_exists(home, id)) {
    throw ToolError("NO_PERCH:" + id + "\nerror: no listener '" + id + "'", exit_failure);
  }
}

int live_commune(const Arguments& args) {
  auto parsed = parse_command_args(args, {"vesk live commune [<id>]", 0, 1, {}});
  Home home = Home::from_environment();
  const std::string id = resolve_own_id(home, parsed.at(0), "vesk live commune <id>");
  require_registered(home, id);
  // Standard input is read after the id and registration checks, so a refused command consumes
  // none of it. A body over the limit throws before append_commune starts, and nothing is logged.
  append_commune(home, id, read_stdin(max_body_size));
  say("COMMUNED:" + id);
  return exit_ok;
}

bool is_flag(const std::string& word) { return word == "true" || word == "false"; }

int live_signoff(const Arguments& args) {
  const char* synopsis = "vesk live signoff [<id>] [true|false]";
  auto parsed = parse_command_args(args, {synopsis, 0, 2, {}});
  std::optional<std::string> id_arg;
  // The default holds unless a word replaces it: no words sign off the own id, "false" clears the
  // own id's marker, "bob" signs off bob, and "true false" clears the marker of a listener called
  // "true".
  std::string flag = "true";
  // Two words are the id and the flag, so `true` and `false` can be ids;
  // one word that is true/false is the flag, and the id is the own one.
  if (parsed.positional.size() == 2) {
    id_arg = parsed.positional[0];
    flag = parsed.positional[1];
    if (!is_flag(flag)) throw usage_error(synopsis, "the flag is 'true' or 'false'");
  } else if (auto only = parsed.at(0); only && is_flag(*only)) {
    flag = *only;
  } else {
    // The variable from the else-if is still in scope here; it is empty when no word was given,
    // which leaves the choice of id to resolve_own_id.
    id_arg = only;
  }
  // Called for its throw alone, before the home is looked up.
  if (id_arg) checked_id(*id_arg, "listener id");
  Home home = Home::from_environment();
  const std::string id = resolve_own_id(home, id_arg, "vesk live signoff <id> true|false");
  require_listener(home, id);
  const HomePath marker = home.signoff_marker(id);
  // Being signed off is the presence of the marker file: psyche-download looks at the kind of the
  // entry and does not read the time written here.
  if (flag == "true") {
    write_file_atomic(marker, utc_now_rfc3339() + "\n");
  } else if (auto dir = open_dir(marker.parent())) {
    // A marker that is already gone counts as success, so signing off with "false" can be
    // repeated.
    if (auto error = dir->remove(marker.name());
        error && error != std::errc::no_such_file_or_directory) {
      throw os_error("cannot remove " + marker.shown(), error);
    }
  }
  say("SIGNOFF:" + id + ":" + flag);
  return exit_ok;
}

// Output is gathered to about this size before it is written.
constexpr std::size_t output_chunk = 64 * 1024;

int live_psyche_download(const Arguments& args) {
  auto parsed = parse_command_args(args, {"vesk live psyche-download [<id>]", 0, 1, {}});
  Home home = Home::from_environment();
  const std::string id = resolve_own_id(home, parsed.at(0), "vesk live psyche-download <id>");
  require_listener(home, id);
  JsonObjectText out;
  out.string("vesk_id", id);
  auto record = load_info_record(home, id);
  // Inserted as JSON text, so a missing record becomes a bare null and not the string "null".
  out.json("info", record ? to_json_text(*record) : "null");
  out.boolean("registered", is_registered(home, id));
  auto dir = open_dir(home.listener_dir(id));
  out.boolean("signed_off",
              dir && entry_kind(*dir, home.signoff_marker(id).name()) == EntryKind::regular);
  // The entries go out as they are read: the log can be far larger than
  // what the tool should hold.
  std::string head = out.text();
  // Drops the object's closing brace so that the commune array can follow as a further member:
  // {"vesk_id":"a"} becomes {"vesk_id":"a","commune":[ and the brace is put back after the loop.
  // This relies on text() ending in that brace.
  head.pop_back();
  std::string pending = head + ",\"commune\":[";
  bool first = true;
  // The number of skipped lines is known once the walk is over, which is why it is the last
  // member. An error during the walk can leave the part already written without its closing
  // brackets.
  const std::size_t skipped = each_commune_entry_of(home, id, [&](const CommuneEntry& entry) {
    if (!first) pending += ',';
    first = false;
    pending += to_json_text(entry);
    // Tested after a whole entry is added, so pending can pass output_chunk by up to one entry.
    if (pending.size() >= output_chunk) {
      write_stdout(pending);
      pending.clear();
    }
  });
  pending += "],\"skipped\":" + std::to_string(skipped) + "}\n";
  write_stdout(pending);
  return exit_ok;
}

}  // namespace

int cmd_live(const Arguments& args) {
  if (args.empty()) throw usage_error(live_synopsis, "missing subcommand");
  // The empty check above makes begin() + 1 valid; a lone subcommand yields an empty list.
  const Arguments rest(args.begin() + 1, args.end());
  if (args[0] == "commune") return live_commune(rest);
  if (args[0] == "signoff") return live_signoff(rest);
  if (args[0] == "psyche-download") return live_psyche_download(rest);
  throw usage_error(live_synopsis, "unknown subcommand '" + shown_id(args[0]) + "'");
}

}  // namespace vesk
