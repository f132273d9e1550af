/*
 * Runs the faulty suite as a child process with one fault switched on through VESK_FAULT, then
 * judges it from outside by its exit code and printed report. The table tests run the whole suite
 * once per fault and hold both sides: the listed cases fail with the listed message, the others
 * pass. The remaining tests run a single case each, to see that a failure leaves no process or
 * folder behind and that its output says what was compared. No state is shared between tests, so
 * they may run in any order.
 */
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "suite_report.hpp"

namespace {

/// A case the fault must make fail, and a part of the message it fails with.
struct Failing {
  // Compared whole with the names in the suite's report, so it must be the full name of a case.
  std::string_view case_name;
  // Searched for as a substring, so it can stop before a part that varies, such as captured
  // output, or run over a line break to pin the compared values, as in "left: 2\n right: 0".
  std::string_view message;
};

/// One way the tool can misbehave (a VESK_FAULT of the faulty wrapper) and
/// exactly the cases that catch it. A row without failing cases is
/// misbehaviour that every case must accept.
struct FaultRow {
  // Serves twice: as the value of VESK_FAULT and as the name of the test, so it must be unique in
  // the table and hold only letters, digits and underscores.
  std::string_view fault;
  // Holds a case at most once, since the lookup stops at the first match and the message of a
  // second entry would not be the one compared. Left empty, it asks for exit code 0 and "ok" from
  // every case.
  std::vector<Failing> failing;
};

// Part of each resolution case's message when the exit code is not 1.
constexpr std::string_view should_exit_1 = "should exit 1 when resolution fails";

// A case left out of a row is a claim too: `list_hint_on_stdout` names one case, so the other 21
// must print "ok" under it. A new case or a changed message therefore has to be weighed against
// all the rows, not only those that name it.
const std::vector<FaultRow> fault_rows = {
    {"markers_on_stdout",
     {
         {"native_setup", "setup stderr should contain 'READY:testid', got: "},
         {"native_stop_nonexistent", "stop_nonexistent stderr should contain 'STOPPED:nosuchid'"},
         {"native_stop_all", "stop_all stderr should contain 'STOPPED:all', got: "},
         {"native_list_empty", "list empty stdout should be empty"},
         {"native_deliver", "deliver stderr should contain 'SENT:recvr', got: "},
         {"native_deliver_no_target", "deliver_no_target stderr should contain 'NO_PERCH:nosuchid'"},
         {"native_deliver_with_both_args_backward_compat", "deliver with both args should succeed"},
         {"native_reply", "reply stderr should contain REPLIED or NO_MESSAGES, got: "},
         {"native_poll_and_deliver", "deliver should confirm SENT:p2ptest, got: "},
         {"native_deliver_without_from_arg_resolution_error",
          "deliver without from stderr should contain resolution error, got: "},
         {"native_reply_without_my_id_resolution_error", "reply without my_id should show resolution"},
         {"native_send_without_from_resolution_error", "send without from should show resolution"},
         {"native_reboot_without_id_resolution_error", "reboot without id should show resolution"},
         {"native_live_psyche_download_without_self_id_resolution_error",
          "psyche-download without self_id should show resolution error"},
         {"native_live_signoff_with_true_as_first_arg",
          "signoff true should attempt resolution and show error"},
     }},
    {"wrong_exit_codes",
     {
         {"native_setup", "setup should exit 0\n  left: 2\n right: 0"},
         {"native_stop_all", "stop --all should exit 0"},
         {"native_list_empty", "list empty should exit 0"},
         {"native_deliver", "deliver should exit 0"},
         {"native_deliver_no_target", "deliver to nonexistent should exit 1\n  left: 3\n right: 1"},
         {"native_deliver_with_both_args_backward_compat", "deliver with both args should exit 0"},
         {"native_cleanup_session_empty", "cleanup-session empty should exit 0"},
         {"native_session_resume_empty", "session-resume empty should exit 0"},
         {"native_deliver_without_from_arg_resolution_error", should_exit_1},
         {"native_reply_without_my_id_resolution_error", should_exit_1},
         {"native_send_without_from_resolution_error", should_exit_1},
         {"native_reboot_without_id_resolution_error", should_exit_1},
         {"native_live_psyche_download_without_self_id_resolution_error", should_exit_1},
         {"native_live_signoff_with_true_as_first_arg", should_exit_1},
         {"native_spool_fallback", "assertion `left == right` failed\n  left: 2\n right: 0"},
         {"deferred_send_does_not_wake_idle_poll", "vesk send --deferred should exit 0; stderr: "},
     }},
    {"no_ready_marker",
     {
         {"native_setup",
          R"(assertion failed: home.path().join(".zem/veskery/testid/ready").exists())"},
         {"native_deliver", "deliver should exit 0"},
         {"native_deliver_with_both_args_backward_compat", "deliver with both args should exit 0"},
         {"native_spool_fallback", "  left: 1\n right: 0"},
     }},
    {"list_hint_reworded",
     {{"native_list_empty", "list_empty stderr should contain the LIST-05 hint, got: "}}},
    {"list_hint_on_stdout", {{"native_list_empty", "list empty stdout should be empty"}}},
    {"marker_without_id",
     {
         {"native_setup", "setup stderr should contain 'READY:testid'"},
         {"native_stop_nonexistent", "stop_nonexistent stderr should contain"},
         {"native_stop_all", "stop_all stderr should contain 'STOPPED:all', got: STOPPED:"},
         {"native_deliver", "deliver stderr should contain 'SENT:recvr'"},
         {"native_deliver_no_target", "deliver_no_target stderr should contain"},
         {"native_deliver_with_both_args_backward_compat", "deliver with both args should succeed"},
         {"native_poll_and_deliver", "deliver should confirm SENT:p2ptest"},
     }},
    {"marker_without_colon",
     {
         {"native_setup", "setup stderr should contain 'READY:testid'"},
         {"native_stop_nonexistent", "stop_nonexistent stderr should contain"},
         {"native_stop_all", "stop_all stderr should contain 'STOPPED:all', got: STOPPED all"},
         {"native_deliver", "deliver stderr should contain 'SENT:recvr'"},
         {"native_deliver_no_target", "deliver_no_target stderr should contain"},
         {"native_deliver_with_both_args_backward_compat", "deliver with both args should succeed"},
         {"native_poll_and_deliver", "deliver should confirm SENT:p2ptest"},
         {"native_reply", "reply stderr should contain REPLIED or NO_MESSAGES"},
     }},
    {"unpolled_message_lost",
     {{"native_spool_fallback", "poll did not end within 10 s after the message was delivered"}}},
    {"deferred_wakes",
     {{"deferred_send_does_not_wake_idle_poll",
       "poll child exited early after deferred send (status: exit status: 0); stdout captured: "}}},
    {"deferred_printed_early",
     {{"deferred_send_does_not_wake_idle_poll",
       "deferred send must not wake idle poll, but stdout contained DEFERRED_NOTICE: "
       "\"DEFERRED_NOTICE\\n"}}},
    {"deferred_body_lost",
     {{"deferred_send_does_not_wake_idle_poll",
       "on wake, poll should drain all messages incl. deferred; got: \""}}},
    {"poll_exits_nonzero",
     {{"deferred_send_does_not_wake_idle_poll",
       "poll should exit successfully; got: exit status: 3"}}},
    {"wakes_late",
     {{"deferred_send_does_not_wake_idle_poll",
       "normal send did not wake poll within 2 s; captured stdout: \""}}},
    {"resume_lists_workers",
     {{"native_session_resume_skip_worker",
       "session-resume should NOT include worker perch 'testbird-w1', got: "}}},
    {"usage_instead_of_resolution",
     {
         {"native_deliver_without_from_arg_resolution_error",
          "deliver without from should exit 1 when resolution fails\n  left: 2"},
         {"native_reply_without_my_id_resolution_error", should_exit_1},
         {"native_send_without_from_resolution_error", should_exit_1},
         {"native_reboot_without_id_resolution_error", should_exit_1},
         {"native_live_psyche_download_without_self_id_resolution_error", should_exit_1},
         {"native_live_signoff_with_true_as_first_arg", should_exit_1},
     }},
    {"resolution_lowercase",
     {
         {"native_deliver_without_from_arg_resolution_error",
          "deliver without from stderr should contain resolution error, got: could not"},
         {"native_reply_without_my_id_resolution_error", "reply without my_id should show resolution"},
         {"native_send_without_from_resolution_error", "send without from should show resolution"},
         {"native_reboot_without_id_resolution_error", "reboot without id should show resolution"},
         {"native_live_psyche_download_without_self_id_resolution_error",
          "psyche-download without self_id should show resolution error"},
         {"native_live_signoff_with_true_as_first_arg",
          "signoff true should attempt resolution and show error"},
     }},
    {"live_error_lowercase_usage",
     {{"native_live_commune_without_self_id_resolution_error",
       "commune without self_id should not produce a usage error"}}},
    // Faults no case catches; the exploration finds them (tests/explore).
    {"racing_delivery_lost", {}},
    {"prefix_misrouted", {}},
    {"body_cut_4k", {}},
    {"body_cut_64k", {}},
    {"dead_after_restart", {}},
    {"poll_hands_out_first_only", {}},
    // Misbehaviour within what the cases accept.
    {"markers_in_longer_lines", {}},
    {"invalid_utf8_near_markers", {}},
    {"crlf_poll_output", {}},
    {"nonzero_where_unexamined", {}},
    {"reply_no_messages", {}},
};

// Names the row in test output rather than dumping its bytes.
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.fault; }

// Carries no fixture state; each row becomes a test of its own with its own run of the suite, so
// one fault's failure does not hide another's.
class FaultTable : public testing::TestWithParam<FaultRow> {};

// Finds the row's entry for a case by a linear search; null means that the case must pass. The
// pointer leads into the row's own vector, so it is good only while that row lives and is left
// unchanged.
const Failing* expected_failure(const FaultRow& row, std::string_view name) {
  const auto found = std::find_if(row.failing.begin(), row.failing.end(),
                                  [&](const Failing& f) { return f.case_name == name; });
  // The end iterator may not be dereferenced, so it is ruled out before the iterator is turned
  // into a pointer.
  return found == row.failing.end() ? nullptr : &*found;
}

// Checks in two directions: first that the row's names exist in the report, then that each
// reported case did what the row says of it.
TEST_P(FaultTable, FailsExactlyTheCasesThatCatchIt) {
  const FaultRow& row = GetParam();
  // The empty argument list sets no filter, so the whole suite runs under the fault.
  const auto run = suite_report::run_suite(NATIVE_VESK_FAULTY, {},
                                           {{"VESK_FAULT", std::string(row.fault)}});
  // One failing case is enough for 101, and more do not change it: the code tells whether
  // something failed, and the loops below tell what. A mismatch does not end the test, so the
  // cases at odds with the row are still listed.
  EXPECT_EQ(run.status.code, row.failing.empty() ? 0 : 101) << run.stderr_bytes;
  const auto outcomes = suite_report::outcomes(run.stdout_bytes);
  // Stops here if the report is short or cannot be read as expected, since the loops would then
  // judge only some of the cases. The count is that of the case table and must change with it.
  ASSERT_EQ(outcomes.size(), 22u) << run.stdout_bytes;
  // The second loop starts from the reported names, so it would never look up an entry with a
  // misspelled one; this loop makes such an entry fail.
  for (const Failing& failing : row.failing) {
    EXPECT_TRUE(std::any_of(outcomes.begin(), outcomes.end(),
                            [&](const auto& o) { return o.first == failing.case_name; }))
        << failing.case_name << " is no case of the suite";
  }
  for (const auto& [name, outcome] : outcomes) {
    SCOPED_TRACE(name);
    const Failing* failing = expected_failure(row, name);
    // The failure text is added only to explain a mismatch. A case may have none, so an empty
    // string stands in rather than reading an empty optional.
    EXPECT_EQ(outcome, failing ? "FAILED" : "ok") << suite_report::failure_output(run.stdout_bytes, name).value_or("");
    if (!failing) continue;
    const auto output = suite_report::failure_output(run.stdout_bytes, name);
    // Ends the test when the case shows no failure output, because the next check dereferences it.
    ASSERT_TRUE(output.has_value()) << run.stdout_bytes;
    // Failing is not enough: the message shows that the case failed at the check meant to catch
    // this fault and not at some other one.
    EXPECT_NE(output->find(failing->message), std::string::npos)
        << "expected: " << failing->message << "\nshown: " << *output;
  }
}

// Processes whose environment gives them a HOME below `root`.
std::vector<std::string> processes_at_home_in(const std::string& root) {
  // Reads the environment of running processes from /proc, so it works only where that is mounted,
  // as on Linux. It needs no process ids from the suite, which lets it find a child that outlived
  // its parent.
  std::vector<std::string> found;
  // The closing slash makes the match end at a folder name: with root `/tmp/background-ab`, a home
  // under `/tmp/background-abc` does not count, nor does a HOME that is the root itself.
  const std::string wanted = "HOME=" + root + "/";
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    // Processes are the entries named by digits alone; others, such as `self` and `meminfo`, are
    // passed over.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end after it was listed, or belong to another user. The stream then yields
    // nothing and the process is skipped without an error.
    std::ifstream environ(entry.path() / "environ");
    // The entries in `environ` end in a zero byte rather than a newline, and a value may itself
    // hold newlines, hence the delimiter.
    for (std::string variable; std::getline(environ, variable, '\0');) {
      if (variable.starts_with(wanted)) found.push_back(pid);
    }
  }
  return found;
}

// A background case that fails while its poll waits kills the poll rather
// than leave it waiting on a home that is gone.
TEST(FailedBackgroundCase, LeavesNoPollRunning) {
  // mkdtemp writes the chosen letters over the six X's in place, so it is given the string's own
  // buffer, and `root` then holds the real path.
  std::string root = (std::filesystem::temp_directory_path() / "background-XXXXXX").string();
  ASSERT_NE(::mkdtemp(root.data()), nullptr);
  // A fresh TMPDIR gives this run a place of its own, so whatever is found below `root` afterwards
  // came from it and not from a test running alongside.
  const auto run = suite_report::run_suite(
      NATIVE_VESK_FAULTY, {"--exact", "native_poll_and_deliver"},
      {{"VESK_FAULT", "marker_without_id"}, {"TMPDIR", root}});
  // These two checks come first because the searches below would also find nothing if the case had
  // passed or had failed before its poll was started.
  EXPECT_EQ(run.status.code, 101) << run.stdout_bytes << run.stderr_bytes;
  EXPECT_NE(run.stdout_bytes.find("deliver should confirm SENT:p2ptest"), std::string::npos)
      << run.stdout_bytes;
  // Compared with an empty list rather than tested for emptiness, so that a failure prints the ids
  // of the processes left.
  EXPECT_EQ(processes_at_home_in(root), std::vector<std::string>{});
  // The case's temporary folders must be gone as well, even though it failed.
  EXPECT_TRUE(std::filesystem::is_empty(root));
  std::filesystem::remove_all(root);
}

/// A failed check of one case under one fault, and the line its failure
/// output must show for it.
struct ComparedRow {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  std::string_view label;
  std::string_view fault;
  std::string_view case_name;
  // Written without the leading "# " and the line breaks, which the test adds around it.
  std::string_view line;
};

// Like FaultTable, a fixture without state, but a row here runs only its one case.
class FailedCheck : public testing::TestWithParam<ComparedRow> {};

// Each kind of check names what it compared after its message, which stays
// whole, and before the rerun line, whatever the message says.
TEST_P(FailedCheck, NamesWhatItCompared) {
  const ComparedRow& row = GetParam();
  const auto run =
      suite_report::run_suite(NATIVE_VESK_FAULTY, {std::string(row.case_name), "--exact"},
                              {{"VESK_FAULT", std::string(row.fault)}});
  EXPECT_EQ(run.status.code, 101) << run.stdout_bytes << run.stderr_bytes;
  // Takes this case's part of the report, so text printed elsewhere in the run cannot satisfy the
  // checks below.
  const auto output = suite_report::failure_output(run.stdout_bytes, row.case_name);
  ASSERT_TRUE(output.has_value()) << run.stdout_bytes;
  const std::string header = "thread '" + std::string(row.case_name) + "' failed at ";
  const std::size_t at = output->find(header);
  // The offset is added to and searched from below, so the test cannot go on without it.
  ASSERT_NE(at, std::string::npos) << *output;
  // The position names the case's file under the project root, however the
  // build named it to the compiler.
  EXPECT_EQ(output->compare(at + header.size(), 6, "cases/"), 0) << *output;
  // The line break before and the rerun line after pin both the whole line and its place: extra
  // words at its end, or another line between the two, make the search fail.
  const std::string shown = "\n# " + std::string(row.line) + "\nrerun: ";
  const std::size_t line = output->find(shown, at);
  EXPECT_NE(line, std::string::npos) << "expected: " << shown << "\nshown: " << *output;
  // This search starts at the beginning and finds the first copy. `line` is the offset of the line
  // break, so the text itself starts one further: with the break at 240 the first copy must be at
  // 241, and one printed earlier, say within the message, gives a smaller offset and fails.
  EXPECT_EQ(output->find("# " + std::string(row.line)), line + 1)
      << "shown elsewhere too: " << *output;
}

// The rows differ in how the check came by its output: straight from a command, after a background
// start, through a variable, for text that must be absent, and for an exit code.
INSTANTIATE_TEST_SUITE_P(
    Checks, FailedCheck,
    testing::Values(
        ComparedRow{"contains", "markers_on_stdout", "native_setup",
                    "looked for \"READY:testid\" in the stderr of `faulty_vesk setup testid`: "
                    "not found"},
        ComparedRow{"contains_after_a_background_start", "markers_on_stdout",
                    "native_poll_and_deliver",
                    "looked for \"SENT:p2ptest\" in the stderr of `faulty_vesk deliver p2ptest "
                    "sender`: not found"},
        ComparedRow{"contains_kept_in_a_variable", "resolution_lowercase",
                    "native_deliver_without_from_arg_resolution_error",
                    "looked for \"Could not determine your perch\" in the stderr of `faulty_vesk "
                    "deliver targetid`: not found"},
        ComparedRow{"not_contains", "resume_lists_workers", "native_session_resume_skip_worker",
                    "looked for \"testbird-w1\" in the stdout of `faulty_vesk session-resume`: "
                    "found, where it must not be"},
        ComparedRow{"exit", "wrong_exit_codes", "native_deliver",
                    "compared the exit code of `faulty_vesk deliver recvr senderid`"}),
    [](const auto& info) { return std::string(info.param.label); });

// Makes one test per row, and so one full run of the suite per fault; a row added to the table is
// picked up without a change here.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, testing::ValuesIn(fault_rows),
                         [](const testing::TestParamInfo<FaultRow>& info) {
                           // The name has to be an owned string, so the view is copied; a test can
                           // then be picked by its fault with a filter.
                           return std::string(info.param.fault);
                         });

}  // namespace
