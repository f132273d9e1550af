/*
 * Turns the tool's argument list into an exit status. run_vesk calls dispatch, which answers help
 * itself or finds the first word in a table and hands the remaining words to that entry's handler.
 * Handlers return a status or throw, and run_vesk is where exceptions become a line on standard
 * error and a status.
 */
#include "vesk/commands.hpp"

#include <string_view>

#include "vesk/command_handlers.hpp"
#include "vesk/ids.hpp"
#include "vesk/output.hpp"
#include "vesk/tool_error.hpp"

namespace vesk {

namespace {

struct CommandEntry {
  std::string_view name;
  int (*handler)(const Arguments&);
};

// Names are compared whole, so abbreviations do not match. A new command needs an entry here and a
// line in command_overview, whose text is kept by hand.
constexpr CommandEntry commands[] = {
    {"setup", cmd_setup},
    {"stop", cmd_stop},
    {"list", cmd_list},
    {"reboot", cmd_reboot},
    {"deliver", cmd_deliver},
    {"send", cmd_send},
    {"reply", cmd_reply},
    {"poll", cmd_poll},
    {"session-resume", cmd_session_resume},
    {"cleanup-session", cmd_cleanup_session},
    {"live", cmd_live},
};

int dispatch(const std::vector<std::string>& args) {
  // Must come first, since args[0] does not exist in an empty list.
  if (args.empty()) throw usage_error("vesk <command> [arguments]", command_overview());
  if (args[0] == "help" || args[0] == "--help") {
    // Help that was asked for goes to standard output and succeeds; the same text after a mistake
    // travels in a usage error.
    write_stdout(command_overview());
    return exit_ok;
  }
  for (const CommandEntry& entry : commands) {
    if (entry.name == args[0]) return entry.handler(Arguments(args.begin() + 1, args.end()));
  }
  throw usage_error("vesk <command> [arguments]",
                    "unknown command '" + shown_id(args[0]) + "'\n" + command_overview());
}

}  // namespace

std::string command_overview() {
  return "commands:\n"
         "  vesk setup <id>                        register a listener\n"
         "  vesk stop <id> | vesk stop --all       unregister listeners\n"
         "  vesk list [--all]                      list online (or all) listeners\n"
         "  vesk deliver <target> [<from>]         queue the message on stdin\n"
         "  vesk send <to> [<from>] [--deferred]   the same; --deferred does not wake\n"
         "  vesk reply <target> [<my_id>]          answer a listener that wrote to you\n"
         "  vesk poll <id> [--setup] [--once]      hand out messages on stdout\n"
         "  vesk session-resume                    list listeners to resume\n"
         "  vesk cleanup-session                   stop this session's listeners\n"
         "  vesk reboot [<id>]                     re-register a listener\n"
         "  vesk live commune [<id>]               add stdin to the commune log\n"
         "  vesk live signoff [<id>] [true|false]  mark a listener signed off\n"
         "  vesk live psyche-download [<id>]       print what is stored for a listener\n";
}

int run_vesk(const std::vector<std::string>& args) {
  try {
    return dispatch(args);
  } catch (const ToolError& error) {
    // Printed without a prefix because the message brings its own lead, such as "NO_PERCH:" or
    // "error:". This handler stands first to keep the exit code the error carries; the one below
    // returns exit_failure for whatever it catches.
    say(error.what());
    return error.exit_code();
  } catch (const std::exception& error) {
    say(std::string("error: ") + error.what());
    return exit_failure;
  }
}

}  // namespace vesk
