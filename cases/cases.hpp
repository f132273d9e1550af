#pragma once

// The suite's cases. Each runs the tool in a sandbox home of its own, passes
// by returning and fails at its first check that does not hold.

#include "harness/case.hpp"

namespace cases {

// Listener lifecycle.

/// `setup testid` exits 0, confirms "READY:testid" on stderr and leaves the
/// listener's ready marker on disk.
void native_setup(const harness::CaseContext& context);
/// `stop nosuchid` confirms "STOPPED:nosuchid" for an id never set up,
/// whatever its exit code.
void native_stop_nonexistent(const harness::CaseContext& context);
/// `stop --all` in an empty home exits 0 and confirms "STOPPED:all".
void native_stop_all(const harness::CaseContext& context);
/// `list` with no listener online exits 0, prints nothing on stdout and
/// hints on stderr that offline listeners need `--all`.
void native_list_empty(const harness::CaseContext& context);

// Delivery.

/// `deliver recvr senderid` to a registered listener exits 0 and confirms
/// "SENT:recvr".
void native_deliver(const harness::CaseContext& context);
/// `reply target replier` after a delivery from target to replier reports
/// "REPLIED:" or "NO_MESSAGES:".
void native_reply(const harness::CaseContext& context);
/// `deliver` to an id never set up exits 1 with "NO_PERCH:nosuchid".
void native_deliver_no_target(const harness::CaseContext& context);
/// `deliver <target> <from>` keeps working with both ids given.
void native_deliver_with_both_args_backward_compat(const harness::CaseContext& context);
/// A message delivered while no poll runs is handed over by the next
/// `poll <id> --once`.
void native_spool_fallback(const harness::CaseContext& context);

// Polls kept running in the background.

/// A `poll --setup --once` registers its listener, receives a delivery made
/// 500 ms later and writes the body to stdout.
void native_poll_and_deliver(const harness::CaseContext& context);
/// A deferred send leaves a waiting poll quiet; a normal send then wakes it
/// within 2 s, and it hands out both messages and exits 0.
void deferred_send_does_not_wake_idle_poll(const harness::CaseContext& context);

// Sessions.

/// `cleanup-session` exits 0 in a home without listeners.
void native_cleanup_session_empty(const harness::CaseContext& context);
/// `session-resume` exits 0 in a home without listeners.
void native_session_resume_empty(const harness::CaseContext& context);
/// `session-resume` names a normal listener on stdout and leaves out a
/// worker listener.
void native_session_resume_skip_worker(const harness::CaseContext& context);

// Own-id resolution.

/// `deliver targetid` without a sender and without a session id fails with
/// the resolution error and hints at "vesk send".
void native_deliver_without_from_arg_resolution_error(const harness::CaseContext& context);
/// `reply sometarget` without the replier's id fails with the resolution
/// error.
void native_reply_without_my_id_resolution_error(const harness::CaseContext& context);
/// `send sometarget` without a sender fails with the resolution error.
void native_send_without_from_resolution_error(const harness::CaseContext& context);
/// `reboot` without an id fails with the resolution error.
void native_reboot_without_id_resolution_error(const harness::CaseContext& context);
/// `live commune hello` without a session id never answers with a usage
/// message.
void native_live_commune_without_self_id_resolution_error(const harness::CaseContext& context);
/// `live psyche-download` without an id fails with the resolution error,
/// not a usage message.
void native_live_psyche_download_without_self_id_resolution_error(
    const harness::CaseContext& context);
/// `live signoff true` takes "true" as the flag, not an id, and fails with
/// the resolution error, not a usage message.
void native_live_signoff_with_true_as_first_arg(const harness::CaseContext& context);
/// `live commune communer` with the id given explicitly is accepted without
/// a usage message.
void native_live_commune_with_explicit_id(const harness::CaseContext& context);

}  // namespace cases
