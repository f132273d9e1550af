/*
 * Builds the list of the suite's cases once and passes it to the harness along with the process
 * arguments. Each row ties a case's site to its body; CaseTable turns the rows into descriptions
 * at the same index, and case_table hands out a view of them. A new case needs its site and body
 * in namespace cases and one row here.
 */
#include "native_vesk.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "cases/cases.hpp"
#include "explore/entry.hpp"
#include "harness/case/failure_block.hpp"
#include "harness/harness.hpp"

namespace {

// The rows, in ascending byte order of name, each with its body and the site
// where the body is defined.
struct Row {
  // A reference, so the site has to outlive the row.
  const cases::CaseSite& site;
  harness::CaseBody body;
};

// The site and the body of one case, by its name alone.
#define NATIVE_VESK_ROW(name) Row{cases::name##_site, cases::name}

// The macro pastes the name: native_setup gives cases::native_setup_site and cases::native_setup.
// CaseTable keeps this order, so a new row belongs at its sorted place.
const Row rows[] = {
    NATIVE_VESK_ROW(deferred_send_does_not_wake_idle_poll),
    NATIVE_VESK_ROW(native_cleanup_session_empty),
    NATIVE_VESK_ROW(native_deliver),
    NATIVE_VESK_ROW(native_deliver_no_target),
    NATIVE_VESK_ROW(native_deliver_with_both_args_backward_compat),
    NATIVE_VESK_ROW(native_deliver_without_from_arg_resolution_error),
    NATIVE_VESK_ROW(native_list_empty),
    NATIVE_VESK_ROW(native_live_commune_with_explicit_id),
    NATIVE_VESK_ROW(native_live_commune_without_self_id_resolution_error),
    NATIVE_VESK_ROW(native_live_psyche_download_without_self_id_resolution_error),
    NATIVE_VESK_ROW(native_live_signoff_with_true_as_first_arg),
    NATIVE_VESK_ROW(native_poll_and_deliver),
    NATIVE_VESK_ROW(native_reboot_without_id_resolution_error),
    NATIVE_VESK_ROW(native_reply),
    NATIVE_VESK_ROW(native_reply_without_my_id_resolution_error),
    NATIVE_VESK_ROW(native_send_without_from_resolution_error),
    NATIVE_VESK_ROW(native_session_resume_empty),
    NATIVE_VESK_ROW(native_session_resume_skip_worker),
    NATIVE_VESK_ROW(native_setup),
    NATIVE_VESK_ROW(native_spool_fallback),
    NATIVE_VESK_ROW(native_stop_all),
    NATIVE_VESK_ROW(native_stop_nonexistent),
};

#undef NATIVE_VESK_ROW

// Every case of the suite passes by returning,
// at the position its definition gives: the name on its line, its file
// relative to the project root.
class CaseTable {
 public:
  CaseTable() {
    for (std::size_t index = 0; index < std::size(rows); ++index) {
      const Row& row = rows[index];
      files_[index] = harness::relative_source_path(row.site.file);
      const std::string_view name = row.site.name;
      // The end column is one past the name: the 12 characters of native_setup end at
      // case_name_column + 12.
      descs_[index] = harness::CaseDesc{
          .name = name,
          .ignored = false,
          .ignore_reason = std::nullopt,
          .source_file = files_[index],
          .start_line = row.site.line,
          .start_column = cases::case_name_column,
          .end_line = row.site.line,
          .end_column = cases::case_name_column + static_cast<unsigned>(name.size()),
          .expected_failure = harness::ExpectedFailure::none,
          .expected_message = {},
          .body = row.body,
      };
    }
  }
  // Copying is refused, which also rules out an implicit move, so descs_ stays beside the files_
  // it was filled from.
  CaseTable(const CaseTable&) = delete;
  CaseTable& operator=(const CaseTable&) = delete;

  std::span<const harness::CaseDesc> descs() const { return descs_; }

 private:
  std::array<std::string, std::size(rows)> files_;
  std::array<harness::CaseDesc, std::size(rows)> descs_;
};

}  // namespace

// The static table is built on the first call, once even with several threads, and lives until the
// process exits, so the span stays valid after the return.
std::span<const harness::CaseDesc> case_table() {
  static const CaseTable table;
  return table.descs();
}

int native_vesk_main(int argc, char** argv, std::string_view tool,
                     std::string_view expectations) {
  return harness::run(argc, argv, case_table(), tool, true, harness::start_guardian, expectations,
                      explore::explore_main);
}
