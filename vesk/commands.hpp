#pragma once

// The commands of the tool, one handler each; `main` dispatches to them.

#include <string>
#include <vector>

#include "vesk/errors.hpp"

namespace vesk {

/// One handler per command. Each takes the arguments after the command name,
/// returns the exit status, writes its confirmation to standard error, and
/// throws `ToolError` for anything it cannot do.
using Arguments = std::vector<std::string>;

int cmd_setup(const Arguments& args);            ///< setup <id>
int cmd_stop(const Arguments& args);             ///< stop <id> | stop --all
int cmd_list(const Arguments& args);             ///< list [--all]
int cmd_reboot(const Arguments& args);           ///< reboot [<id>]
int cmd_deliver(const Arguments& args);          ///< deliver <target> [<from>]
int cmd_send(const Arguments& args);             ///< send <to> [<from>] [--deferred]
int cmd_reply(const Arguments& args);            ///< reply <target> [<my_id>]
int cmd_poll(const Arguments& args);             ///< poll <id> [--setup] [--once]
int cmd_session_resume(const Arguments& args);   ///< session-resume
int cmd_cleanup_session(const Arguments& args);  ///< cleanup-session
int cmd_live(const Arguments& args);             ///< live <subcommand> ...

}  // namespace vesk
