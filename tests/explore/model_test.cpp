/*
 * Checks the model's verdict on hand-written histories, so the observations are made up here and
 * no poll is run for them. Small builders make the steps and what was seen of each, and a table
 * row puts these pairs in order. One parameterized test feeds a row to a fresh model, asking
 * whether each step is allowed before showing its result, then compares the first finding with the
 * row's. Order matters, as the model's judgment of a step rests on the steps before it. A last
 * test checks which steps the model allows at all in a given state.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "explore/model.hpp"
#include "explore/sequence.hpp"

namespace {

using explore::Message;
using explore::Observation;
using explore::Step;
using explore::StepKind;

// Sender and token come from the same number, so "00001" gives "s00001" and "tk00001" and no two
// numbers share either. The default size of 12 is just the token line: "tok:" is 4 bytes,
// "tk00001" is 7 and the line feed is 1.
Message message(const std::string& number, std::size_t size = 12) {
  return Message{"s" + number, "tk" + number, size};
}

// Builds a step with its third member left empty. To ask for a poll with setup, a row must pass an
// empty message list first, as with_setup comes after it.
Step step(StepKind kind, const std::string& id, std::vector<Message> messages = {},
          bool with_setup = false) {
  return Step{kind, id, {}, with_setup, std::move(messages)};
}

// A command that ran to its end. The error text comes before the output because the markers such
// as SENT and READY are expected there, and many answers have nothing else; message bodies go in
// out.
Observation ended(int code, std::string err, std::string out = {}) {
  Observation seen;
  seen.exit_code = code;
  seen.err = std::move(err);
  seen.out = std::move(out);
  return seen;
}

// A setup that worked leaves two signs, the READY line with exactly this id and the listener's
// ready entry. Both are set here, while other builders give just one of them to test what the
// model makes of it.
Observation set_up(const std::string& id) {
  Observation seen = ended(0, "READY:" + id + "\n");
  seen.ready_entry = true;
  return seen;
}

// What a poll writes for a message: its body and the line naming its sender.
std::string handed(const Message& m) { return explore::body_of(m) + "__REPLY_TO__:" + m.from + "\n"; }

// Leaves the exit code at its default, since a poll stopped at its limit gave none. Whether this
// is a finding depends on the history: after a confirmed deliver to "ab" it is "never ended", but
// after a send that no poll waited for it is allowed.
Observation timed_out() {
  Observation seen;
  seen.timed_out = true;
  return seen;
}

// A poll killed at its limit after it wrote `out`.
Observation killed_while_writing(std::string out) {
  // Keeps the timed-out mark next to the partial output, so that the model can tell a body cut by
  // the kill from one that a finished poll handed over short.
  Observation seen = timed_out();
  seen.out = std::move(out);
  return seen;
}

// A background poll that said its READY line in time. No exit code is set, because the poll is
// still running; its end is observed by a later await_poll step.
Observation registered(const std::string& id) {
  Observation seen;
  seen.err = "READY:" + id + "\n";
  seen.registered_after = 0.01;
  return seen;
}

// A background poll whose READY line was not waited for: messages waited.
Observation waived() {
  // Unlike a plain Observation{}, this tells the model that nobody watched for the registration. A
  // deliver right after it may therefore still be answered with NO_PERCH, as one allowed row
  // shows.
  Observation seen;
  seen.registration_waived = true;
  return seen;
}

// A background poll --setup that said no READY line while it was waited for
// (it says it only at its end), though its listener's ready entry is there.
Observation registered_without_ready_line() {
  // The ready entry alone is enough to avoid a "registration" finding. With neither the entry nor
  // the line, a poll with setup gets that finding.
  Observation seen;
  seen.ready_entry = true;
  return seen;
}

// A poll's output with every line ended by "\r\n".
std::string crlf(const std::string& text) {
  // Expects text with bare line feeds: "a\nb\n" becomes "a\r\nb\r\n". Text that already has "\r\n"
  // would get a second carriage return.
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// One step and what was seen of it. A background poll that is waited for takes two entries, one
// for its start and one for the await_poll that sees its end, so steps can be placed between them.
struct Entry {
  Step step;
  Observation seen;
};

/// A hand-written history and the model's verdict on it: the kind of its
/// first finding, or none when every answer is one the contract allows.
struct HistoryRow {
  // Also becomes the name of the test, so it must be unique in the table and hold only letters,
  // digits and underscores, as GoogleTest demands.
  std::string label;
  // Replayed from first to last on one model. Moving an entry can change the verdict: a message
  // sent before a second setup may stay unseen, while one delivered after it and confirmed is owed
  // to the next poll.
  std::vector<Entry> history;
  // Compared as exact text with the kind of the remark, so a row expecting "lost" fails if the
  // model says "misrouted" first.
  std::optional<std::string> finding;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HistoryRow. Without it a failing row would be printed as raw bytes instead of by its label.
void PrintTo(const HistoryRow& row, std::ostream* out) { *out << row.label; }

// Needs no state of its own, as the model is built inside the test and nothing carries over from
// one row to another.
class Verdict : public testing::TestWithParam<HistoryRow> {};

TEST_P(Verdict, FindsOnlyWhereNoAllowedStateIsLeft) {
  const HistoryRow& row = GetParam();
  // "ab" is a prefix of "abc" on purpose: a message for one that reaches the other must be seen as
  // misrouted, and "SENT:abc" must not pass as the marker for "ab" though it starts with the same
  // letters. "zz" is the id the rows never set up.
  explore::Model model({"ab", "abc", "zz"});
  for (std::size_t index = 0; index < row.history.size(); ++index) {
    // A row with a step the model would not run is a mistake in the row, so it stops here before
    // its verdict can mean anything. The message counts steps from 1, while observe gets the index
    // from 0.
    ASSERT_TRUE(model.allows(row.history[index].step)) << "step " << index + 1;
    model.observe(index, row.history[index].step, row.history[index].seen);
  }
  std::optional<std::string> first;
  std::string all;
  // Every remark is gathered for the failure message, but only one with the severity of a finding
  // can set the verdict. The first one is kept, so later findings that follow from it do not
  // matter.
  for (const auto& remark : model.remarks()) {
    all += remark.kind + ": " + remark.text + "\n";
    if (!first && remark.severity == explore::Severity::finding) first = remark.kind;
  }
  // Both sides are optional, so an allowed history passes only when both are empty, and an
  // unexpected finding fails just as a missing one does.
  EXPECT_EQ(first, row.finding) << all;
}

const Message m1 = message("00001");
const Message m2 = message("00002");
// Large enough that the table accepts a "too large" refusal of it. Once its delivery is confirmed,
// though, a finished poll that hands over only 4096 of its bytes with a sender line is
// "corrupted".
const Message big = message("00003", 70000);
// At 300 bytes the body goes well beyond its 12-byte token line, so the row with "\r\n" line ends
// tests more than the first line.
const Message lines = message("00004", 300);

// A 70000-byte body cut after its first 4 KiB.
std::string cut_body() { return explore::body_of(big).substr(0, 4096); }

INSTANTIATE_TEST_SUITE_P(
    Histories, Verdict,
    testing::Values(
        HistoryRow{"allowed_in_any_order",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::deliver, "ab", {m2}), ended(0, "SENT:ab\n")},
                    {step(StepKind::poll_foreground, "ab"), ended(0, "", handed(m2) + handed(m1))}},
                   std::nullopt},
        HistoryRow{"allowed_body_by_sender_line_alone",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::poll_foreground, "ab"), ended(0, "", "__REPLY_TO__:s00001\n")}},
                   std::nullopt},
        HistoryRow{"allowed_lost_after_stop_and_second_setup",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::stop, "ab"), ended(0, "STOPPED:ab\n")},
                    {step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {m2}), ended(0, "SENT:ab\n")},
                    {step(StepKind::poll_foreground, "ab"), ended(0, "", handed(m2))}},
                   std::nullopt},
        HistoryRow{"allowed_large_body_refused",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {big}), ended(1, "error: too large\n")}},
                   std::nullopt},
        HistoryRow{"allowed_stop_of_an_id_never_set_up",
                   {{step(StepKind::stop, "zz"), ended(1, "STOPPED:zz\n")},
                    {step(StepKind::deliver, "zz", {m1}), ended(1, "NO_PERCH:zz\n")},
                    {step(StepKind::list, ""),
                     ended(0, "No online listeners. Pass --all to include offline.\n")}},
                   std::nullopt},
        HistoryRow{"allowed_refusal_before_an_unwatched_poll_registers",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::stop_all, ""), ended(0, "STOPPED:all\n")},
                    {step(StepKind::poll_background, "ab", {}, true), waived()},
                    {step(StepKind::deliver, "ab", {m2}), ended(1, "NO_PERCH:ab\n")}},
                   std::nullopt},
        // Regression: a poll that found only messages the contract leaves
        // open waiting (a send's when no poll waited, a deferred one, one
        // from before a second setup) was taken to owe an end, so a tool
        // that kept them back, or dropped them, made a finding.
        HistoryRow{"allowed_poll_waits_on_past_a_send_no_poll_waited_for",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::send, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::poll_background, "ab"), waived()},
                    {step(StepKind::await_poll, "ab"), timed_out()}},
                   std::nullopt},
        HistoryRow{"allowed_poll_waits_on_past_a_deferred_send",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::send_deferred, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::poll_background, "ab"), waived()},
                    {step(StepKind::await_poll, "ab"), timed_out()}},
                   std::nullopt},
        HistoryRow{"allowed_poll_waits_on_past_a_body_from_before_a_second_setup",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::poll_background, "ab"), waived()},
                    {step(StepKind::await_poll, "ab"), timed_out()}},
                   std::nullopt},
        HistoryRow{"never_ended_with_a_confirmed_message_waiting",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::poll_background, "ab"), waived()},
                    {step(StepKind::await_poll, "ab"), timed_out()}},
                   "never ended"},
        HistoryRow{"allowed_no_end_with_only_messages_from_before_a_stop",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::stop, "ab"), ended(0, "STOPPED:ab\n")},
                    {step(StepKind::poll_background, "ab", {}, true), waived()},
                    {step(StepKind::await_poll, "ab"), timed_out()}},
                   std::nullopt},
        HistoryRow{"allowed_no_end_of_a_plain_poll_after_a_deferred_send",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::poll_background, "ab"), Observation{}},
                    {step(StepKind::send_deferred, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::deliver, "ab", {big}), ended(1, "error: too large\n")},
                    {step(StepKind::await_poll, "ab"), timed_out()}},
                   std::nullopt},
        HistoryRow{"allowed_crlf_line_ends",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {lines}), ended(0, "SENT:ab\n")},
                    {step(StepKind::poll_foreground, "ab"), ended(0, "", crlf(handed(lines)))}},
                   std::nullopt},
        HistoryRow{"allowed_ready_line_only_at_the_end",
                   {{step(StepKind::poll_background, "ab", {}, true),
                     registered_without_ready_line()},
                    {step(StepKind::deliver, "ab", {m1}), ended(0, "[vesk] SENT:ab (done)\n")},
                    {step(StepKind::await_poll, "ab"),
                     ended(0, "[vesk] READY:ab (done)\n", handed(m1))}},
                   std::nullopt},
        HistoryRow{"allowed_loss_of_what_came_before_a_ready_line",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::poll_background, "ab", {}, true),
                     registered_without_ready_line()},
                    {step(StepKind::deliver, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::await_poll, "ab"), timed_out()}},
                   std::nullopt},
        HistoryRow{"allowed_body_cut_by_the_end_of_a_poll_not_owed_one",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {big}), ended(0, "SENT:ab\n")},
                    {step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::poll_background, "ab"), Observation{}},
                    {step(StepKind::await_poll, "ab"), killed_while_writing(cut_body())}},
                   std::nullopt},
        HistoryRow{"registration_neither_said_nor_left",
                   {{step(StepKind::poll_background, "ab", {}, true), Observation{}}},
                   "registration"},
        HistoryRow{"lost_one_of_two_waiting",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::deliver, "ab", {m2}), ended(0, "SENT:ab\n")},
                    {step(StepKind::poll_foreground, "ab"), ended(0, "", handed(m1))}},
                   "lost"},
        HistoryRow{"lost_by_a_poll_woken_for_it",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::poll_background, "ab"), Observation{}},
                    {step(StepKind::send, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::await_poll, "ab"), ended(0, "")}},
                   "lost"},
        HistoryRow{"misrouted_to_the_prefix_id",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::setup, "abc"), set_up("abc")},
                    {step(StepKind::deliver, "abc", {m1}), ended(0, "SENT:abc\n")},
                    {step(StepKind::deliver, "ab", {m2}), ended(0, "SENT:ab\n")},
                    {step(StepKind::poll_foreground, "ab"), ended(0, "", handed(m2) + handed(m1))}},
                   "misrouted"},
        HistoryRow{"marker_of_the_longer_id_is_not_the_marker",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {m1}), ended(0, "SENT:abc\n")}},
                   "marker"},
        HistoryRow{"corrupted_cut_at_4_kib",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {big}), ended(0, "SENT:ab\n")},
                    {step(StepKind::poll_foreground, "ab"),
                     ended(0, "", cut_body() + "\n__REPLY_TO__:s00003\n")}},
                   "corrupted"},
        HistoryRow{"never_ended_with_a_message_waiting",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::poll_foreground, "ab"), timed_out()}},
                   "never ended"},
        HistoryRow{"never_ended_after_a_wake",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::poll_background, "ab", {}, true), registered("ab")},
                    {step(StepKind::send_deferred, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::send, "ab", {m2}), ended(0, "SENT:ab\n")},
                    {step(StepKind::await_poll, "ab"), timed_out()}},
                   "never ended"},
        HistoryRow{"never_ended_after_a_delivery_though_it_may_have_ended_before",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::poll_background, "ab"), Observation{}},
                    {step(StepKind::send_deferred, "ab", {m1}), ended(0, "SENT:ab\n")},
                    {step(StepKind::deliver, "ab", {m2}), ended(0, "SENT:ab\n")},
                    {step(StepKind::await_poll, "ab"), timed_out()}},
                   "never ended"},
        HistoryRow{"delivery_to_a_set_up_id_refused",
                   {{step(StepKind::setup, "ab"), set_up("ab")},
                    {step(StepKind::deliver, "ab", {m1}), ended(1, "NO_PERCH:ab\n")}},
                   "exit"}),
    [](const testing::TestParamInfo<HistoryRow>& info) { return info.param.label; });

// A poll that waits for nothing is never run in the foreground, and nothing
// changes a listener while a poll runs in the background.
TEST(Preconditions, KeepEveryStepRunnable) {
  explore::Model model({"ab"});
  // Nothing has been set up yet, so no message can be waiting for "ab".
  EXPECT_FALSE(model.allows(step(StepKind::poll_foreground, "ab")));
  model.observe(0, step(StepKind::setup, "ab"), set_up("ab"));
  // Setup alone brings no message, so the answer stays false. The foreground polls in the table
  // each come after at least one deliver to their id.
  EXPECT_FALSE(model.allows(step(StepKind::poll_foreground, "ab")));
  // From here the poll counts as running until an await_poll is observed, which is what the next
  // three checks rest on.
  model.observe(1, step(StepKind::poll_background, "ab"), registered("ab"));
  EXPECT_FALSE(model.allows(step(StepKind::stop, "ab")));
  // A second poll on the same id is refused too, so an await_poll has just one poll to wait for.
  EXPECT_FALSE(model.allows(step(StepKind::poll_background, "ab")));
  EXPECT_TRUE(model.allows(step(StepKind::await_poll, "ab")));
}

}  // namespace
