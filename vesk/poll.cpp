// Serving a listener's inbox on standard output.
#include "vesk/poll.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <vector>

#include "vesk/args.hpp"
#include "vesk/commands.hpp"
#include "vesk/console.hpp"
#include "vesk/errors.hpp"
#include "vesk/fd_io.hpp"
#include "vesk/file_io.hpp"
#include "vesk/home.hpp"
#include "vesk/inbox.hpp"
#include "vesk/listener.hpp"
#include "vesk/liveness.hpp"
#include "vesk/message.hpp"
#include "vesk/watch.hpp"

namespace vesk {

namespace {

// Which directory an open descriptor is, to notice one replaced by another
// under the same name.
FileId identity_of(const HomeDir& dir) {
  Result<FileId> id = dir.id();
  return id ? *id : FileId{};
}

// While another poll holds a claim or a message's lock, they are looked at
// again this often: the pid in a claim's name may not be its holder's (a
// poll of another pid namespace, or no pidfds), and the lock of a message
// not yet claimed names no one at all, so an end of its holder can go
// unseen. A pidfd only wakes the poll sooner.
constexpr auto lock_recheck = std::chrono::milliseconds(1000);

// The polls that hold claims in the inbox now, each watched for its end
// where that can be done.
struct ClaimHolders {
  std::vector<ProcessId> pids;  // the holders looked at
  std::vector<Fd> ends;         // one pidfd per holder that is running
  bool one_gone = false;        // a claim's poll is gone: its message is free
};

enum class Wake { messages, stopped };

// How trying to hand out one message ended.
enum class HandOut { handed, skipped, set_aside };

// Milliseconds left until `at`, for a wait that must end by then.
int ms_until(std::chrono::steady_clock::time_point at) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(at - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

class Poller {
 public:
  Poller(const Home& home, const std::string& id) : home_(home), id_(id), self_(this_process_id()) {
    // Both watches exist before the first look at the inbox, so nothing that
    // lands after that look can go unnoticed.
    attach();
    if (!dir_) throw ToolError("error: listener '" + id + "' has no directory", exit_failure);
    if (!inbox_) throw ToolError("error: listener '" + id + "' has no inbox", exit_failure);
  }

  // `on_ready` runs once the first look at the inbox is done: a message
  // queued after it can only be handed out by a later wake-up, so a deferred
  // one sent right after "READY" stays queued.
  template <typename OnReady>
  int run(const PollOptions& options, OnReady on_ready) {
    if (!is_registered(home_, id_)) {
      on_ready();
      return exit_ok;
    }
    std::size_t handed = hand_out_waiting();
    on_ready();
    for (;;) {
      if (options.once && handed > 0) return exit_ok;
      if (wait_for_wake() == Wake::stopped) return exit_ok;
      // An event can be older than the last look (it was queued while that
      // look ran); only a normal message still waiting, or a claim whose
      // poll died in the middle of a batch, is a reason to hand out.
      handed = reason_to_hand_out() ? hand_out_waiting() : 0;
    }
  }

 private:
  // Opens the listener's directory and inbox as they stand now and watches
  // them, replacing the watches of ones that were removed or replaced: an
  // inbox deleted and made again (`rm -rf inbox; vesk setup <id>`) is
  // served from then on. Nothing changes while the directory is missing;
  // the caller then finds the listener stopped.
  void attach() {
    auto dir = open_dir(home_.listener_dir(id_));
    if (!dir) return;
    if (!dir_ || identity_of(*dir) != identity_of(*dir_)) {
      watcher_.unwatch(dir_wd_);
      dir_wd_ = watcher_.watch(*dir, WatchScope::any_entry);
      dir_ = std::move(dir);
    }
    auto inbox = open_sub(*dir_, "inbox");
    if (inbox && inbox_ && identity_of(*inbox) == identity_of(*inbox_)) return;
    watcher_.unwatch(inbox_wd_);
    inbox_wd_ = -1;
    inbox_.reset();
    if (!inbox) return;
    inbox_wd_ = watcher_.watch(*inbox, WatchScope::names_made);
    inbox_ = std::move(inbox);
  }

  std::vector<MessageName> waiting() const {
    return inbox_ ? takeable_messages(*inbox_) : std::vector<MessageName>();
  }

  // A message skipped because another poll held its lock is free again
  // once that lock is: its holder ended, or failed before its claim.
  bool reason_to_hand_out() {
    std::vector<std::string> still_skipped;
    bool reason = false;
    for (const MessageName& name : waiting()) {
      const bool skipped =
          std::find(skipped_.begin(), skipped_.end(), name.entry) != skipped_.end();
      if (skipped) still_skipped.push_back(name.entry);
      if (reason) continue;
      reason = name.claimer || skipped ? is_claim_free(*inbox_, name) : !name.deferred;
    }
    skipped_ = std::move(still_skipped);
    return reason;
  }

  std::size_t hand_out_waiting() {
    sweep_now_and_then();
    std::size_t handed = 0;
    skipped_.clear();
    for (const MessageName& name : waiting()) {
      const HandOut done = hand_out(name);
      if (done == HandOut::handed) ++handed;
      if (done == HandOut::skipped && !name.claimer) skipped_.push_back(name.entry);
    }
    return handed;
  }

  // Temporaries of writers that crashed are cleared here, at most once per
  // age limit, and not by each writer: a deliver never lists the inbox, so
  // its cost does not grow with the messages waiting. A leftover that
  // cannot be removed is named once and left: it never stops a hand-out.
  void sweep_now_and_then() {
    const std::time_t now = std::time(nullptr);
    if (!inbox_ || (swept_at_ != 0 && now - swept_at_ < stale_temporary_age_s)) return;
    for (const SweepFailure& failure : remove_stale_temporaries(*inbox_, home_.faults())) {
      const std::string warning = sweep_warning(*inbox_, failure);
      if (std::find(warned_.begin(), warned_.end(), warning) != warned_.end()) continue;
      say(warning);
      warned_.push_back(warning);
    }
    swept_at_ = now;
  }

  // Gives the message back for the next poll, then fails with `error`; the
  // reader that is gone may have seen a part of it.
  [[noreturn]] void give_back(Claim claim, const MessageName& name, const std::string& what,
                              std::error_code error) {
    // The rename wakes every other poll of this listener at once; a poll
    // that looked at the claim once its lock was let go may have taken it
    // over first.
    const std::error_code kept = put_back(*inbox_, std::move(claim), name.base, home_.faults());
    const char* where = !kept ? " (the message is put back for the next poll)"
                        : kept == std::errc::no_such_file_or_directory
                            ? " (another poll has taken the message over)"
                            : " (the message stays claimed; the next poll takes it over)";
    throw os_error(what + where, error);
  }

  HandOut hand_out(const MessageName& name) {
    const HomeDir& inbox = *inbox_;
    auto claim = claim_message(inbox, name, home_.faults());
    if (!claim) return HandOut::skipped;
    ReadMessage read = read_claimed(*claim);
    if (read.error) {
      give_back(std::move(*claim), name, "cannot read " + (inbox.place() / name.base).shown(),
                read.error);
    }
    if (!read.message) {
      // An entry that cannot be handed out (not a message, a link, a FIFO,
      // too large, unreadable) is moved out of every reader's view rather
      // than lost or retried forever, so it never holds up the inbox.
      set_aside(inbox, std::move(*claim), name.base, read.why_not);
      return HandOut::set_aside;
    }
    if (auto error =
            write_all(standard_handle(StandardStream::output), poll_output(*read.message))) {
      give_back(std::move(*claim), name, "cannot write to standard output", error);
    }
    remove_handed_out(inbox, std::move(*claim), name.base, home_.faults());
    return HandOut::handed;
  }

  // The polls holding claims here, other than this one. A claim of a poll
  // that is gone frees its message at once; a running one is watched, so its
  // end wakes this poll without waiting for a new message.
  ClaimHolders claim_holders() const {
    ClaimHolders holders;
    if (!inbox_) return holders;
    for (const MessageName& name : takeable_messages(*inbox_)) {
      if (!name.claimer) continue;
      const ProcessId holder = *name.claimer;
      const bool watched =
          std::find(holders.pids.begin(), holders.pids.end(), holder) != holders.pids.end();
      Result<Fd> end = watched ? Result<Fd>(Fd()) : watch_process_end(holder);
      // Looked at once its pid is watched, so an end after the look wakes
      // this poll. The lock settles it: the pid may name another process.
      if (is_claim_free(*inbox_, name)) {
        holders.one_gone = true;
        return holders;
      }
      if (watched) continue;
      holders.pids.push_back(holder);
      // A pid of this very process is another namespace's poll.
      if (end && holder != self_) holders.ends.push_back(std::move(end).value());
    }
    return holders;
  }

  struct Seen {
    bool wake = false;            // a normal message may wait
    bool maybe_stopped = false;   // the ready marker may be gone
    bool places_changed = false;  // the directory or inbox may have been replaced
    bool new_claimer = false;     // a poll not watched yet claimed a message
  };

  Wake wait_for_wake() {
    // The inbox is looked at again only when a poll not yet watched claims
    // something, so a flood of deferred messages costs no listing each.
    ClaimHolders holders = claim_holders();
    // One time for the whole wait: events that are no reason to wake (a
    // flood of deferred messages) must not put the recheck off.
    std::optional<std::chrono::steady_clock::time_point> recheck_at;
    for (;;) {
      if (holders.one_gone) return Wake::messages;
      if (!recheck_at && (!holders.pids.empty() || !skipped_.empty())) {
        recheck_at = std::chrono::steady_clock::now() + lock_recheck;
      }
      WatchWait got = watcher_.wait(holders.ends, recheck_at ? ms_until(*recheck_at) : -1);
      // A holder that ended, or the time to look at held locks again.
      if (got.timed_out || got.process_ended) return Wake::messages;
      Seen seen;
      if (auto wake = take_events(got.events, holders, seen)) return *wake;
      if (seen.new_claimer) holders = claim_holders();
    }
  }

  // Weighs the changes seen; nothing when none of them is a reason to wake.
  std::optional<Wake> take_events(const std::vector<WatchEvent>& events,
                                  const ClaimHolders& holders, Seen& seen) {
    for (const WatchEvent& event : events) classify(event, holders, seen);
    if (seen.maybe_stopped && !is_registered(home_, id_)) return Wake::stopped;
    if (seen.places_changed) {
      const bool had_inbox = inbox_.has_value();
      const FileId before = inbox_ ? identity_of(*inbox_) : FileId{};
      attach();
      // A new inbox may hold messages that no event of this poll announced.
      if (inbox_ && (!had_inbox || identity_of(*inbox_) != before)) seen.wake = true;
    }
    if (seen.wake) return Wake::messages;
    return std::nullopt;
  }

  void classify(const WatchEvent& event, const ClaimHolders& holders, Seen& seen) const {
    if (event.overflow) {
      // Events were lost: look at everything, including the marker.
      seen = {true, true, true, true};
      return;
    }
    if (event.watch != dir_wd_ && event.watch != inbox_wd_) return;  // a watch given up
    if (event.self) {
      seen.maybe_stopped = true;
      seen.places_changed = true;
      return;
    }
    const std::string_view name = event.name;
    if (event.watch == dir_wd_) {
      if (name == "ready") seen.maybe_stopped = true;
      if (name == "inbox") seen.places_changed = true;
    } else {
      // Only names made in the inbox are watched: by a rename, or by a link
      // where the file system has no rename that never replaces (the link
      // also makes claims and temporaries). Deferred messages land here
      // too: only a new normal message is a reason to wake, a deferred one
      // waits for the next batch; a claim of a poll not watched yet is a
      // reason to watch it.
      auto parsed = parse_message_name(name);
      if (!parsed) return;
      if (!parsed->claimer) {
        seen.wake |= !parsed->deferred;
      } else if (*parsed->claimer != self_ && std::find(holders.pids.begin(), holders.pids.end(),
                                                        *parsed->claimer) == holders.pids.end()) {
        seen.new_claimer = true;
      }
    }
  }

  const Home& home_;
  const std::string& id_;
  const ProcessId self_;
  DirWatcher watcher_;
  std::optional<HomeDir> dir_;
  std::optional<HomeDir> inbox_;
  int dir_wd_ = -1;
  int inbox_wd_ = -1;
  std::time_t swept_at_ = 0;
  std::vector<std::string> skipped_;  // waiting messages last skipped, their lock held
  std::vector<std::string> warned_;   // sweep failures already reported
};

}  // namespace

std::string poll_output(const Message& message) {
  std::string out = message.body;
  if (out.empty() || out.back() != '\n') out += '\n';
  out += std::string(reply_marker) + message.from + "\n";
  return out;
}

int run_poll(const Home& home, const std::string& id, const PollOptions& options) {
  // A reader that goes away shows up as EPIPE from write() (the process is
  // set up so), so the claim is kept and the poll ends with an error.
  if (options.setup) {
    create_dir(home.inbox(id));
  } else {
    require_registered(home, id);
  }
  // Watching starts before registration, so nothing sent once the listener
  // is registered can be missed; "READY" waits for the first look as well.
  Poller poller(home, id);
  if (options.setup) register_listener(home, id, static_cast<long long>(this_process_id()));
  return poller.run(options, [&] {
    if (options.setup) say("READY:" + id);
  });
}

}  // namespace vesk
