// The poll command: serve a listener's inbox on standard output.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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
#include "vesk/poll.hpp"

namespace vesk {

namespace {

// What to add to an inotify error so that the limit that was hit is named:
// these limits are per user, so other programs' watches count against them.
std::string inotify_limit_hint(int err, bool adding_watch) {
  if (!adding_watch && err == EMFILE) {
    return " (the per-user limit of inotify instances, fs.inotify.max_user_instances, or the "
           "limit of open files is reached)";
  }
  if (adding_watch && err == ENOSPC) {
    return " (the per-user limit of inotify watches, fs.inotify.max_user_watches, is reached)";
  }
  return "";
}

class Inotify {
 public:
  Inotify() : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ < 0) {
      const int err = errno;
      throw ToolError(os_error("cannot start inotify", system_error_code(err)).what() +
                          inotify_limit_hint(err, false),
                      exit_failure);
    }
  }
  ~Inotify() { ::close(fd_); }
  Inotify(const Inotify&) = delete;
  Inotify& operator=(const Inotify&) = delete;

  // Watches the directory already opened as `dir`, through its descriptor,
  // so the watch is on what was opened without following links.
  int watch(const HomeDir& dir, uint32_t mask) {
    const std::string by_fd = "/proc/self/fd/" + std::to_string(dir.fd());
    int wd = inotify_add_watch(fd_, by_fd.c_str(), mask | IN_ONLYDIR);
    if (wd < 0 && errno == ENOENT) {
      // No /proc: the path, with its last component not followed.
      wd = inotify_add_watch(fd_, dir.place().full().c_str(), mask | IN_ONLYDIR | IN_DONT_FOLLOW);
    }
    if (wd < 0) {
      const int err = errno;
      throw ToolError(os_error("cannot watch " + dir.place().full().string(),
                               system_error_code(err))
                              .what() +
                          inotify_limit_hint(err, true),
                      exit_failure);
    }
    return wd;
  }
  // Gives up watch `wd` (of a directory that was removed or replaced); -1
  // is no watch. The kernel may have dropped it already.
  void unwatch(int wd) {
    if (wd >= 0) ::inotify_rm_watch(fd_, wd);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Which directory an open descriptor is, to notice one replaced by another
// under the same name.
struct DirIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  friend bool operator==(const DirIdentity&, const DirIdentity&) = default;
};

DirIdentity identity_of(const HomeDir& dir) {
  struct stat st{};
  if (::fstat(dir.fd(), &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

// Where a claim's poll cannot be watched for its end (no pidfds, or a pid
// of another namespace), claims are looked at again this often, so a
// message held by a poll that died is still taken over.
constexpr int claim_recheck_ms = 1000;

// The polls that hold claims in the inbox now, each watched for its end.
struct ClaimHolders {
  std::vector<pid_t> pids;  // the holders looked at
  std::vector<Fd> ends;     // one pidfd per holder that is running
  bool one_gone = false;    // a claim's poll is gone: its message is free
  bool unwatched = false;   // a holder runs but cannot be watched for its end
};

enum class Wake { messages, stopped };

class Poller {
 public:
  Poller(const Home& home, const std::string& id)
      : home_(home), id_(id), self_(this_process_id()) {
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
      inotify_.unwatch(dir_wd_);
      dir_wd_ = inotify_.watch(*dir, IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                         IN_DELETE_SELF | IN_MOVE_SELF);
      dir_ = std::move(dir);
    }
    auto inbox = open_sub(*dir_, "inbox");
    if (inbox && inbox_ && identity_of(*inbox) == identity_of(*inbox_)) return;
    inotify_.unwatch(inbox_wd_);
    inbox_wd_ = -1;
    inbox_.reset();
    if (!inbox) return;
    inbox_wd_ = inotify_.watch(*inbox, IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
    inbox_ = std::move(inbox);
  }

  std::vector<MessageName> waiting() const {
    return inbox_ ? takeable_messages(*inbox_) : std::vector<MessageName>();
  }

  bool reason_to_hand_out() const {
    for (const MessageName& name : waiting()) {
      if (name.claimer ? is_claim_free(*inbox_, name) : !name.deferred) return true;
    }
    return false;
  }

  std::size_t hand_out_waiting() {
    sweep_now_and_then();
    std::size_t handed = 0;
    for (const MessageName& name : waiting()) {
      if (hand_out(name)) ++handed;
    }
    return handed;
  }

  // Temporaries of writers that crashed are cleared here, at most once per
  // age limit, and not by each writer: a deliver never lists the inbox, so
  // its cost does not grow with the messages waiting.
  void sweep_now_and_then() {
    const std::time_t now = std::time(nullptr);
    if (!inbox_ || (swept_at_ != 0 && now - swept_at_ < stale_temporary_age_s)) return;
    remove_stale_temporaries(*inbox_);
    swept_at_ = now;
  }

  // Gives the message back for the next poll, then fails with `error`; the
  // reader that is gone may have seen a part of it.
  [[noreturn]] void give_back(Claim claim, const MessageName& name, const std::string& what,
                              std::error_code error) {
    // The rename wakes every other poll of this listener at once; a poll
    // that looked at the claim once its lock was let go may have taken it
    // over first.
    const std::error_code kept = put_back(*inbox_, std::move(claim), name.base);
    const char* where = !kept ? " (the message is put back for the next poll)"
                        : kept == std::errc::no_such_file_or_directory
                            ? " (another poll has taken the message over)"
                            : " (the message stays claimed; the next poll takes it over)";
    throw os_error(what + where, error);
  }

  bool hand_out(const MessageName& name) {
    const HomeDir& inbox = *inbox_;
    auto claim = claim_message(inbox, name, home_.faults());
    if (!claim) return false;
    ReadMessage read = read_claimed(*claim);
    if (read.error) {
      give_back(std::move(*claim), name, "cannot read " + (inbox.place() / name.base).full().string(),
                read.error);
    }
    if (!read.message) {
      // An entry that cannot be handed out (not a message, a link, a FIFO,
      // too large, unreadable) is moved out of every reader's view rather
      // than lost or retried forever, so it never holds up the inbox.
      set_aside(inbox, std::move(*claim), name.base, read.why_not);
      return false;
    }
    if (auto error = write_all(STDOUT_FILENO, poll_output(*read.message))) {
      give_back(std::move(*claim), name, "cannot write to standard output", error);
    }
    remove_handed_out(inbox, std::move(*claim), name.base, home_.faults());
    return true;
  }

  // The polls holding claims here, other than this one. A claim of a poll
  // that is gone frees its message at once; a running one is watched, so its
  // end wakes this poll without waiting for a new message.
  ClaimHolders claim_holders() const {
    ClaimHolders holders;
    if (!inbox_) return holders;
    for (const MessageName& name : takeable_messages(*inbox_)) {
      if (!name.claimer) continue;
      const pid_t holder = *name.claimer;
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
      if (end && holder != self_) {
        holders.ends.push_back(std::move(end).value());
      } else {
        holders.unwatched = true;
      }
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
    for (;;) {
      if (holders.one_gone) return Wake::messages;
      std::vector<pollfd> fds{{inotify_.fd(), POLLIN, 0}};
      for (const Fd& end : holders.ends) fds.push_back({end.get(), POLLIN, 0});
      const int ready = ::poll(fds.data(), fds.size(), holders.unwatched ? claim_recheck_ms : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        throw os_error("cannot wait for messages", last_system_error());
      }
      // A holder that ended, or the recheck of one that cannot be watched.
      if (ready == 0 || (fds[0].revents & POLLIN) == 0) return Wake::messages;
      Seen seen;
      if (auto wake = read_events(holders, seen)) return *wake;
      if (seen.new_claimer) holders = claim_holders();
    }
  }

  // Reads the inotify events that are waiting; nothing when none of them is
  // a reason to wake.
  std::optional<Wake> read_events(const ClaimHolders& holders, Seen& seen) {
    alignas(inotify_event) char buf[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    ssize_t n = -1;
    do {
      n = ::read(inotify_.fd(), buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw os_error("cannot wait for messages", last_system_error());
    for (char* p = buf; p < buf + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + event->len;
      classify(*event, holders, seen);
    }
    if (seen.maybe_stopped && !is_registered(home_, id_)) return Wake::stopped;
    if (seen.places_changed) {
      const bool had_inbox = inbox_.has_value();
      const DirIdentity before = inbox_ ? identity_of(*inbox_) : DirIdentity{};
      attach();
      // A new inbox may hold messages that no event of this poll announced.
      if (inbox_ && (!had_inbox || identity_of(*inbox_) != before)) seen.wake = true;
    }
    if (seen.wake) return Wake::messages;
    return std::nullopt;
  }


  void classify(const inotify_event& event, const ClaimHolders& holders, Seen& seen) const {
    if (event.mask & IN_Q_OVERFLOW) {
      // Events were lost: look at everything, including the marker.
      seen = {true, true, true, true};
      return;
    }
    if (event.wd != dir_wd_ && event.wd != inbox_wd_) return;  // a watch given up
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
      seen.maybe_stopped = true;
      seen.places_changed = true;
      return;
    }
    std::string_view name = event.len > 0 ? std::string_view(event.name) : std::string_view();
    if (event.wd == dir_wd_) {
      if (name == "ready") seen.maybe_stopped = true;
      if (name == "inbox") seen.places_changed = true;
    } else if (event.mask & IN_MOVED_TO) {
      // Deferred messages land here too, and so do claims: only a new
      // normal message is a reason to wake; a claim of a poll not watched
      // yet is a reason to watch it.
      auto parsed = parse_message_name(name);
      if (!parsed) return;
      if (!parsed->claimer) {
        seen.wake |= !parsed->deferred;
      } else if (*parsed->claimer != self_ &&
                 std::find(holders.pids.begin(), holders.pids.end(), *parsed->claimer) ==
                     holders.pids.end()) {
        seen.new_claimer = true;
      }
    }
  }

  const Home& home_;
  const std::string& id_;
  const pid_t self_;
  Inotify inotify_;
  std::optional<HomeDir> dir_;
  std::optional<HomeDir> inbox_;
  int dir_wd_ = -1;
  int inbox_wd_ = -1;
  std::time_t swept_at_ = 0;
};

}  // namespace

std::string poll_output(const Message& message) {
  std::string out = message.body;
  if (out.empty() || out.back() != '\n') out += '\n';
  out += std::string(reply_marker) + message.from + "\n";
  return out;
}

int run_poll(const Home& home, const std::string& id, const PollOptions& options) {
  // A reader that goes away must show up as EPIPE from write(), so the claim
  // is kept and the poll ends with an error instead of dying silently.
  ::signal(SIGPIPE, SIG_IGN);
  if (options.setup) {
    create_dir(home.inbox(id));
  } else {
    require_registered(home, id);
  }
  // Watching starts before registration, so nothing sent once the listener
  // is registered can be missed; "READY" waits for the first look as well.
  Poller poller(home, id);
  if (options.setup) register_listener(home, id, static_cast<long long>(::getpid()));
  return poller.run(options, [&] {
    if (options.setup) say("READY:" + id);
  });
}

int cmd_poll(const Arguments& args) {
  auto parsed =
      parse_command_args(args, {"vesk poll <id> [--setup] [--once]", 1, 1, {"--setup", "--once"}});
  const std::string id = checked_id(parsed.positional[0], "listener id");
  Home home = Home::from_environment();
  return run_poll(home, id, PollOptions{parsed.has("--once"), parsed.has("--setup")});
}

}  // namespace vesk
