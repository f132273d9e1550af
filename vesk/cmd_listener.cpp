// Commands that register, unregister and list listeners.
// Session commands: resume and clean up the listeners of a session.
#include "vesk/args.hpp"
#include "vesk/commands.hpp"
#include "vesk/console.hpp"
#include "vesk/environment.hpp"
#include "vesk/errors.hpp"
#include "vesk/home.hpp"
#include "vesk/inbox.hpp"
#include "vesk/listener.hpp"
#include "vesk/liveness.hpp"

namespace vesk {

int cmd_setup(const Arguments& args) {
  auto parsed = parse_command_args(args, {"vesk setup <id>", 1, 1, {}});
  const std::string id = checked_id(parsed.positional[0], "listener id");
  Home home = Home::from_environment();
  // The listener stands for the session that ran setup, not for this
  // short-lived process.
  register_listener(home, id, static_cast<long long>(parent_process_id()));
  say("READY:" + id);
  return exit_ok;
}

int cmd_stop(const Arguments& args) {
  const char* synopsis = "vesk stop <id> | vesk stop --all";
  auto parsed = parse_command_args(args, {synopsis, 0, 1, {"--all"}});
  const bool all = parsed.has("--all");
  if (all == !parsed.positional.empty()) {
    throw usage_error(synopsis, "give either one id or --all");
  }
  if (!all) {
    const std::string id = checked_id(parsed.positional[0], "listener id");
    unregister_listener(Home::from_environment(), id);
    say("STOPPED:" + id);
    return exit_ok;
  }
  // One listener that cannot be stopped must not keep the others online.
  Home home = Home::from_environment();
  std::string failed;
  for (const std::string& id : listener_ids(home)) {
    try {
      if (!is_registered(home, id)) continue;
      unregister_listener(home, id);
      say("STOPPED:" + id);
    } catch (const ToolError& error) {
      say(error.what());
      failed += (failed.empty() ? "" : ", ") + id;
    }
  }
  if (!failed.empty()) {
    throw ToolError("error: could not stop " + failed + "; every other listener is stopped",
                    exit_failure);
  }
  say("STOPPED:all");
  return exit_ok;
}

int cmd_list(const Arguments& args) {
  auto parsed = parse_command_args(args, {"vesk list [--all]", 0, 0, {"--all"}});
  const bool all = parsed.has("--all");
  Home home = Home::from_environment();
  std::size_t shown = 0;
  std::string listing;
  for (const std::string& id : listener_ids(home)) {
    const bool online = is_registered(home, id);
    if (all) {
      listing += id + '\t' + (online ? "online" : "offline") + '\n';
    } else if (online) {
      listing += id + '\n';
    } else {
      continue;
    }
    ++shown;
  }
  write_stdout(listing);
  if (shown == 0) {
    say(all ? "No listeners." : "No online listeners. Pass --all to include offline.");
  }
  return exit_ok;
}

int cmd_reboot(const Arguments& args) {
  auto parsed = parse_command_args(args, {"vesk reboot [<id>]", 0, 1, {}});
  Home home = Home::from_environment();
  const std::string id = resolve_own_id(home, parsed.at(0), "vesk reboot <id>");
  if (!listener_exists(home, id)) {
    throw ToolError("NO_PERCH:" + id + "\nerror: no listener '" + id + "' to reboot",
                    exit_failure);
  }
  register_listener(home, id, static_cast<long long>(parent_process_id()));
  say("REBOOTED:" + id);
  return exit_ok;
}

int cmd_session_resume(const Arguments& args) {
  parse_command_args(args, {"vesk session-resume", 0, 0, {}});
  Home home = Home::from_environment();
  std::string listing;
  for (const std::string& id : listener_ids(home)) {
    auto record = load_info_record(home, id);
    if (!record || record->state == worker_state) continue;
    listing += id + '\n';
  }
  write_stdout(listing);
  return exit_ok;
}

int cmd_cleanup_session(const Arguments& args) {
  parse_command_args(args, {"vesk cleanup-session", 0, 0, {}});
  const std::optional<std::string> session = environment_variable("VESK_SESSION_ID");
  if (!session || session->empty()) {
    say("CLEANED:0 (VESK_SESSION_ID is unset: no session to clean up)");
    return exit_ok;
  }
  Home home = Home::from_environment();
  std::size_t stopped = 0;
  std::string failed;
  std::string unjudged;
  // As with `stop --all`: one listener that cannot be stopped must not keep
  // the session's others online. One whose record cannot be read may be the
  // session's: it is named, and the command fails as for one not stopped.
  for (const std::string& id : listener_ids(home)) {
    std::optional<InfoRecord> record;
    try {
      record = judge_info_record(home, id);
    } catch (const ToolError& error) {
      say(error.what());
      unjudged += (unjudged.empty() ? "" : ", ") + id;
      continue;
    }
    try {
      // Byte for byte: the record keeps session ids that are not UTF-8 exactly.
      if (!record || record->session_id != *session || !is_registered(home, id)) continue;
      unregister_listener(home, id);
      say("STOPPED:" + id);
      ++stopped;
    } catch (const ToolError& error) {
      say(error.what());
      failed += (failed.empty() ? "" : ", ") + id;
    }
  }
  say("CLEANED:" + std::to_string(stopped));
  if (!failed.empty() || !unjudged.empty()) {
    std::string what = failed.empty() ? "" : "could not stop " + failed;
    if (!unjudged.empty()) {
      what += (what.empty() ? "" : "; ") + std::string("could not read the record of ") +
              unjudged + " to tell whether it is the session's";
    }
    throw ToolError("error: " + what + "; every other listener of the session is stopped",
                    exit_failure);
  }
  return exit_ok;
}

}  // namespace vesk
