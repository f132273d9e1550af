#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cases/cases.hpp"
#include "frame/checks.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"

namespace cases {

namespace {

constexpr std::string_view resolution_error = "Could not determine your perch";

/// A text that must be present on (or absent from) the tool's stderr.
struct TextCheck {
  std::string_view needle;
  bool present;
  std::string_view message;
};

/// A command that needs the caller's own id, run with neither the id on its
/// command line nor a session id to find it by, and what its stderr and
/// exit code must then show.
struct ResolutionCase {
  std::vector<std::string_view> args;
  std::optional<std::string_view> input = std::nullopt;
  std::string_view context;
  /// Set when the exit code must be 1.
  std::optional<std::string_view> exit_message = std::nullopt;
  /// Set when stderr must hold the resolution error.
  std::optional<std::string_view> resolution_message = std::nullopt;
  /// Made after the two above, in order.
  std::vector<TextCheck> further = {};
  /// A listener set up before the run and stopped after the checks.
  std::optional<std::string_view> registered_target = std::nullopt;
};

const ResolutionCase deliver_without_from{
    .args = {"deliver", "targetid"},
    .input = "test message\n",
    .context = "deliver without from failed",
    .exit_message = "deliver without from should exit 1 when resolution fails",
    .resolution_message = "deliver without from stderr should contain resolution error, got: {}",
    .further = {{"vesk send", true, "error should contain command hint, got: {}"}},
    .registered_target = "targetid",
};

const ResolutionCase reply_without_my_id{
    .args = {"reply", "sometarget"},
    .input = "reply body\n",
    .context = "reply without my_id failed",
    .exit_message = "reply without my_id should exit 1 when resolution fails",
    .resolution_message = "reply without my_id should show resolution error, got: {}",
};

const ResolutionCase send_without_from{
    .args = {"send", "sometarget"},
    .input = "send body\n",
    .context = "send without from failed",
    .exit_message = "send without from should exit 1 when resolution fails",
    .resolution_message = "send without from should show resolution error, got: {}",
};

const ResolutionCase reboot_without_id{
    .args = {"reboot"},
    .context = "reboot without id failed",
    .exit_message = "reboot without id should exit 1 when resolution fails",
    .resolution_message = "reboot without id should show resolution error, got: {}",
};

// "hello" names no listener here; whatever the tool makes of it, it must not
// be a usage message, in either spelling.
constexpr std::string_view commune_usage_message =
    "commune without self_id should not produce a usage error from vesk's argument parser, "
    "got: {}";
const ResolutionCase commune_without_self_id{
    .args = {"live", "commune", "hello"},
    .input = "world",
    .context = "commune without self_id failed",
    .further = {{"Usage:", false, commune_usage_message}, {"usage:", false, commune_usage_message}},
};

const ResolutionCase psyche_download_without_self_id{
    .args = {"live", "psyche-download"},
    .context = "psyche-download without self_id failed",
    .exit_message = "psyche-download without self_id should exit 1 when resolution fails",
    .resolution_message = "psyche-download without self_id should show resolution error, got: {}",
    .further = {{"Usage:", false,
                 "psyche-download should not show a usage error from vesk's argument parser, "
                 "got: {}"}},
};

// "true" is the sign-off flag, not an id.
const ResolutionCase signoff_with_true_first{
    .args = {"live", "signoff", "true"},
    .context = "signoff true failed",
    .exit_message = "signoff true should exit 1 when resolution fails",
    .resolution_message = "signoff true should attempt resolution and show error, got: {}",
    .further = {{"Usage:", false,
                 "signoff true should not show a usage error from vesk's argument parser, "
                 "got: {}"}},
};

frame::ToolInvocation resolution_run(const frame::SandboxHome& home, const ResolutionCase& c) {
  auto invocation = frame::vesk_cmd(home);
  for (const auto arg : c.args) invocation.arg(std::string(arg));
  // Taken from the tool's environment alone, so that the suite's own session
  // id cannot tell the tool who is calling.
  invocation.remove_env("VESK_SESSION_ID");
  if (c.input) invocation.input(std::string(*c.input));
  return invocation;
}

void check_resolution_case(const harness::CaseContext& context, const ResolutionCase& c) {
  const auto home = frame::make_home(context);
  if (c.registered_target) {
    frame::run_tool(frame::vesk_cmd(home).arg("setup").arg(std::string(*c.registered_target)),
                    "setup failed");
  }
  const auto out = frame::run_tool(resolution_run(home, c), c.context);
  if (c.exit_message) frame::check_exit(out, 1, *c.exit_message);
  const auto err = frame::stderr_text(out);
  if (c.resolution_message) frame::check_contains(err, resolution_error, *c.resolution_message);
  for (const auto& check : c.further) {
    if (check.present) {
      frame::check_contains(err, check.needle, check.message);
    } else {
      frame::check_not_contains(err, check.needle, check.message);
    }
  }
  if (c.registered_target) {
    frame::run_tool_cleanup(
        frame::vesk_cmd(home).arg("stop").arg(std::string(*c.registered_target)));
  }
}

}  // namespace

NATIVE_VESK_CASE(native_deliver_without_from_arg_resolution_error) {
  check_resolution_case(context, deliver_without_from);
}

NATIVE_VESK_CASE(native_reply_without_my_id_resolution_error) {
  check_resolution_case(context, reply_without_my_id);
}

NATIVE_VESK_CASE(native_send_without_from_resolution_error) {
  check_resolution_case(context, send_without_from);
}

NATIVE_VESK_CASE(native_reboot_without_id_resolution_error) {
  check_resolution_case(context, reboot_without_id);
}

NATIVE_VESK_CASE(native_live_commune_without_self_id_resolution_error) {
  check_resolution_case(context, commune_without_self_id);
}

NATIVE_VESK_CASE(native_live_psyche_download_without_self_id_resolution_error) {
  check_resolution_case(context, psyche_download_without_self_id);
}

NATIVE_VESK_CASE(native_live_signoff_with_true_as_first_arg) {
  check_resolution_case(context, signoff_with_true_first);
}

}  // namespace cases
