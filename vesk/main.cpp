// The tool's entry: the process's start, the table of commands and help.
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/args.hpp"
#include "vesk/commands.hpp"
#include "vesk/console.hpp"
#include "vesk/errors.hpp"
#include "vesk/process_setup.hpp"

namespace {

using namespace vesk;

// One row of the command table: the word typed after vesk and the function that runs it, whose
// return value becomes the exit code.
struct CommandEntry {
  std::string_view name;
  int (*handler)(const Arguments&);
};

// Searched from top to bottom for an exact match. A new command needs a row here and its own line
// in command_overview, because the help text is not built from this table.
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
         "                                         (an id true or false: give the flag too)\n"
         "  vesk live psyche-download [<id>]       print what is stored for a listener\n";
}

int dispatch(const std::vector<std::string>& args) {
  // Has to come first, since the lines below read args[0].
  if (args.empty()) throw usage_error("vesk <command> [arguments]", command_overview());
  // Asked-for help goes to standard output and succeeds; a missing or unknown command throws a
  // usage error that carries the same text.
  if (args[0] == "help" || args[0] == "--help") {
    write_stdout(command_overview());
    return exit_ok;
  }
  for (const CommandEntry& entry : commands) {
    // The handler sees only what follows the command word: "vesk stop --all" passes it just
    // "--all".
    if (entry.name == args[0]) return entry.handler(Arguments(args.begin() + 1, args.end()));
  }
  throw usage_error("vesk <command> [arguments]",
                    "unknown command '" + shown_id(args[0]) + "'\n" + command_overview());
}

// Turns what dispatch throws into a message and an exit code, so a handler can report failure by
// throwing.
int run_vesk(const std::vector<std::string>& args) {
  try {
    return dispatch(args);
  } catch (const ToolError& error) {
    // Only a ToolError brings its own exit code; the other standard exceptions end with
    // exit_failure.
    say(error.what());
    return error.exit_code();
  } catch (const std::exception& error) {
    say(std::string("error: ") + error.what());
    return exit_failure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The argument is evaluated first, so the process is set up before a command runs.
  return run_vesk(prepare_process(argc, argv));
}
