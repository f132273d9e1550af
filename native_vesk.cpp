#include "native_vesk.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "cases/cases.hpp"
#include "harness/harness.hpp"

namespace {

// Every case of the suite is an integration case that passes by returning.
constexpr harness::CaseDesc row(std::string_view name, std::string_view source_file, unsigned line,
                                unsigned start_column, unsigned end_column,
                                harness::CaseBody body) {
  return harness::CaseDesc{
      .name = name,
      .ignored = false,
      .ignore_reason = std::nullopt,
      .source_file = source_file,
      .start_line = line,
      .start_column = start_column,
      .end_line = line,
      .end_column = end_column,
      .expected_failure = harness::ExpectedFailure::none,
      .expected_message = {},
      .kind = harness::CaseKind::integration,
      .body = body,
  };
}

// Ascending byte order of name; positions are where each name stands in its
// source file (a test keeps them true).
// clang-format off
constexpr std::array case_rows{
    row("deferred_send_does_not_wake_idle_poll", "cases/background_polls.cpp", 132, 6, 43, cases::deferred_send_does_not_wake_idle_poll),
    row("native_cleanup_session_empty", "cases/listeners.cpp", 84, 6, 34, cases::native_cleanup_session_empty),
    row("native_deliver", "cases/delivery.cpp", 51, 6, 20, cases::native_deliver),
    row("native_deliver_no_target", "cases/delivery.cpp", 82, 6, 30, cases::native_deliver_no_target),
    row("native_deliver_with_both_args_backward_compat", "cases/delivery.cpp", 94, 6, 51, cases::native_deliver_with_both_args_backward_compat),
    row("native_deliver_without_from_arg_resolution_error", "cases/resolution_errors.cpp", 142, 6, 54, cases::native_deliver_without_from_arg_resolution_error),
    row("native_list_empty", "cases/listeners.cpp", 73, 6, 23, cases::native_list_empty),
    row("native_live_commune_with_explicit_id", "cases/delivery.cpp", 128, 6, 42, cases::native_live_commune_with_explicit_id),
    row("native_live_commune_without_self_id_resolution_error", "cases/resolution_errors.cpp", 158, 6, 58, cases::native_live_commune_without_self_id_resolution_error),
    row("native_live_psyche_download_without_self_id_resolution_error", "cases/resolution_errors.cpp", 162, 6, 66, cases::native_live_psyche_download_without_self_id_resolution_error),
    row("native_live_signoff_with_true_as_first_arg", "cases/resolution_errors.cpp", 167, 6, 48, cases::native_live_signoff_with_true_as_first_arg),
    row("native_poll_and_deliver", "cases/background_polls.cpp", 163, 6, 29, cases::native_poll_and_deliver),
    row("native_reboot_without_id_resolution_error", "cases/resolution_errors.cpp", 154, 6, 47, cases::native_reboot_without_id_resolution_error),
    row("native_reply", "cases/delivery.cpp", 64, 6, 18, cases::native_reply),
    row("native_reply_without_my_id_resolution_error", "cases/resolution_errors.cpp", 146, 6, 49, cases::native_reply_without_my_id_resolution_error),
    row("native_send_without_from_resolution_error", "cases/resolution_errors.cpp", 150, 6, 47, cases::native_send_without_from_resolution_error),
    row("native_session_resume_empty", "cases/listeners.cpp", 90, 6, 33, cases::native_session_resume_empty),
    row("native_session_resume_skip_worker", "cases/listeners.cpp", 96, 6, 39, cases::native_session_resume_skip_worker),
    row("native_setup", "cases/listeners.cpp", 45, 6, 18, cases::native_setup),
    row("native_spool_fallback", "cases/delivery.cpp", 107, 6, 27, cases::native_spool_fallback),
    row("native_stop_all", "cases/listeners.cpp", 64, 6, 21, cases::native_stop_all),
    row("native_stop_nonexistent", "cases/listeners.cpp", 56, 6, 29, cases::native_stop_nonexistent),
};
// clang-format on

}  // namespace

std::span<const harness::CaseDesc> case_table() { return case_rows; }

int native_vesk_main(int argc, char** argv, std::string_view tool) {
  return harness::run(argc, argv, case_table(), tool);
}
