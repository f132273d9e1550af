#pragma once

// The suite's cases. Each runs the tool in a sandbox home of its own, passes
// by returning and fails at its first check that does not hold.

#include "cases/case_definition.hpp"

namespace cases {

// Listener lifecycle.

/// `setup testid` exits 0, confirms "READY:testid" on stderr and leaves the
/// listener's ready marker on disk.
NATIVE_VESK_CASE_DECLARATION(native_setup);
/// `stop nosuchid` confirms "STOPPED:nosuchid" for an id never set up,
/// whatever its exit code.
NATIVE_VESK_CASE_DECLARATION(native_stop_nonexistent);
/// `stop --all` in an empty home exits 0 and confirms "STOPPED:all".
NATIVE_VESK_CASE_DECLARATION(native_stop_all);
/// `list` with no listener online exits 0, prints nothing on stdout and
/// hints on stderr that offline listeners need `--all`.
NATIVE_VESK_CASE_DECLARATION(native_list_empty);

// Delivery.

/// `deliver recvr senderid` to a registered listener exits 0 and confirms
/// "SENT:recvr".
NATIVE_VESK_CASE_DECLARATION(native_deliver);
/// `reply target replier` after a delivery from target to replier reports
/// "REPLIED:" or "NO_MESSAGES:".
NATIVE_VESK_CASE_DECLARATION(native_reply);
/// `deliver` to an id never set up exits 1 with "NO_PERCH:nosuchid".
NATIVE_VESK_CASE_DECLARATION(native_deliver_no_target);
/// `deliver <target> <from>` keeps working with both ids given.
NATIVE_VESK_CASE_DECLARATION(native_deliver_with_both_args_backward_compat);
/// A message delivered while no poll runs is handed over by the next
/// `poll <id> --once`.
NATIVE_VESK_CASE_DECLARATION(native_spool_fallback);

// Polls kept running in the background.

/// A `poll --setup --once` registers its listener, receives a delivery made
/// 500 ms later and writes the body to stdout.
NATIVE_VESK_CASE_DECLARATION(native_poll_and_deliver);
/// A deferred send leaves a waiting poll quiet; a normal send then wakes it
/// within 2 s, and it hands out both messages and exits 0.
NATIVE_VESK_CASE_DECLARATION(deferred_send_does_not_wake_idle_poll);

// Sessions.

/// `cleanup-session` exits 0 in a home without listeners.
NATIVE_VESK_CASE_DECLARATION(native_cleanup_session_empty);
/// `session-resume` exits 0 in a home without listeners.
NATIVE_VESK_CASE_DECLARATION(native_session_resume_empty);
/// `session-resume` names a normal listener on stdout and leaves out a
/// worker listener.
NATIVE_VESK_CASE_DECLARATION(native_session_resume_skip_worker);

// Own-id resolution.

/// `deliver targetid` without a sender and without a session id fails with
/// the resolution error and hints at "vesk send".
NATIVE_VESK_CASE_DECLARATION(native_deliver_without_from_arg_resolution_error);
/// `reply sometarget` without the replier's id fails with the resolution
/// error.
NATIVE_VESK_CASE_DECLARATION(native_reply_without_my_id_resolution_error);
/// `send sometarget` without a sender fails with the resolution error.
NATIVE_VESK_CASE_DECLARATION(native_send_without_from_resolution_error);
/// `reboot` without an id fails with the resolution error.
NATIVE_VESK_CASE_DECLARATION(native_reboot_without_id_resolution_error);
/// `live commune hello` without a session id never answers with a usage
/// message.
NATIVE_VESK_CASE_DECLARATION(native_live_commune_without_self_id_resolution_error);
/// `live psyche-download` without an id fails with the resolution error,
/// not a usage message.
NATIVE_VESK_CASE_DECLARATION(native_live_psyche_download_without_self_id_resolution_error);
/// `live signoff true` takes "true" as the flag, not an id, and fails with
/// the resolution error, not a usage message.
NATIVE_VESK_CASE_DECLARATION(native_live_signoff_with_true_as_first_arg);
/// `live commune communer` with the id given explicitly is accepted without
/// a usage message.
NATIVE_VESK_CASE_DECLARATION(native_live_commune_with_explicit_id);

}  // namespace cases
