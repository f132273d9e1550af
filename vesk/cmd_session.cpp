// Session commands: resume and clean up the listeners of a session.
#include <cstdlib>

#include "vesk/args.hpp"
#include "vesk/command_handlers.hpp"
#include "vesk/home.hpp"
#include "vesk/info_record.hpp"
#include "vesk/listener.hpp"
#include "vesk/output.hpp"
#include "vesk/tool_error.hpp"

namespace vesk {

int cmd_session_resume(const Arguments& args) {
  // The result is dropped: the call is there to throw on any argument.
  parse_command_args(args, {"vesk session-resume", 0, 0, {}});
  Home home = Home::from_environment();
  std::string listing;
  for (const std::string& id : listener_ids(home)) {
    auto record = load_info_record(home, id);
    // Listeners without a record and those in the worker state are left out of the list to resume.
    if (!record || record->state == worker_state) continue;
    listing += id + '\n';
  }
  // Written once after the loop, so an error while loading a record leaves no partial list on
  // standard output.
  write_stdout(listing);
  return exit_ok;
}

int cmd_cleanup_session(const Arguments& args) {
  parse_command_args(args, {"vesk cleanup-session", 0, 0, {}});
  const char* session = std::getenv("VESK_SESSION_ID");
  // An empty variable is treated like an unset one; otherwise it would match records whose session
  // id is empty.
  if (session == nullptr || *session == '\0') {
    say("CLEANED:0 (VESK_SESSION_ID is unset: no session to clean up)");
    return exit_ok;
  }
  Home home = Home::from_environment();
  std::size_t stopped = 0;
  for (const std::string& id : listener_ids(home)) {
    auto record = load_info_record(home, id);
    // Byte for byte: the record keeps session ids that are not UTF-8 exactly.
    if (!record || record->session_id != session || !is_registered(home, id)) continue;
    unregister_listener(home, id);
    say("STOPPED:" + id);
    ++stopped;
  }
  // Counts the listeners unregistered by this run; those of the session that were already offline
  // are passed over and not included.
  say("CLEANED:" + std::to_string(stopped));
  return exit_ok;
}

}  // namespace vesk
