// The poll command: serve a listener's inbox on standard output.
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "vesk/args.hpp"
#include "vesk/commands.hpp"
#include "vesk/console.hpp"
#include "vesk/file_io.hpp"
#include "vesk/home.hpp"
#include "vesk/inbox.hpp"
#include "vesk/listener.hpp"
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
      throw ToolError(os_error("cannot start inotify", err).what() +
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
      throw ToolError(os_error("cannot watch " + dir.place().full().string(), err).what() +
                          inotify_limit_hint(err, true),
                      exit_failure);
    }
    return wd;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The inbox of `id`, opened without following links; it exists, since the
// caller created it or found the listener registered.
HomeDir open_inbox(const Home& home, const std::string& id) {
  auto inbox = HomeDir::open(home.inbox(id));
  if (!inbox) throw ToolError("error: listener '" + id + "' has no inbox", exit_failure);
  return std::move(*inbox);
}

HomeDir open_listener_dir(const Home& home, const std::string& id) {
  auto dir = HomeDir::open(home.listener_dir(id));
  if (!dir) throw ToolError("error: listener '" + id + "' has no directory", exit_failure);
  return std::move(*dir);
}

enum class Wake { messages, stopped };

class Poller {
 public:
  Poller(const Home& home, const std::string& id)
      : home_(home), id_(id), inbox_(open_inbox(home, id)) {
    // Both watches exist before the first look at the inbox, so nothing that
    // lands after that look can go unnoticed.
    inbox_wd_ = inotify_.watch(inbox_, IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
    dir_wd_ = inotify_.watch(open_listener_dir(home, id),
                             IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF);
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
      // look ran); only a normal message still waiting is a reason to hand
      // out, deferred ones included.
      handed = normal_message_waits() ? hand_out_waiting() : 0;
    }
  }

 private:
  bool normal_message_waits() const {
    for (const MessageName& name : takeable_messages(inbox_)) {
      if (!name.deferred) return true;
    }
    return false;
  }

  std::size_t hand_out_waiting() {
    std::size_t handed = 0;
    for (const MessageName& name : takeable_messages(inbox_)) {
      if (hand_out(name)) ++handed;
    }
    return handed;
  }

  bool hand_out(const MessageName& name) {
    auto claimed = claim_message(inbox_, name);
    if (!claimed) return false;
    ReadMessage read = read_claimed(inbox_, *claimed);
    if (!read.message) {
      // An entry that cannot be handed out (not a message, a link, a FIFO,
      // too large, unreadable) is moved out of every reader's view rather
      // than lost or retried forever, so it never holds up the inbox.
      set_aside(inbox_, *claimed, name.base, read.why_not);
      return false;
    }
    Message& message = *read.message;
    std::string out = std::move(message.body);
    if (out.empty() || out.back() != '\n') out += '\n';
    out += "__REPLY_TO__:" + message.from + "\n";
    if (int err = write_all(STDOUT_FILENO, out); err != 0) {
      throw os_error("cannot write to standard output (the message stays claimed for the "
                     "next poll)",
                     err);
    }
    inbox_.remove(*claimed);
    return true;
  }

  Wake wait_for_wake() {
    alignas(inotify_event) char buf[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
      ssize_t n = ::read(inotify_.fd(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw os_error("cannot wait for messages", errno);
      }
      bool wake = false;
      bool maybe_stopped = false;
      for (char* p = buf; p < buf + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        p += sizeof(inotify_event) + event->len;
        classify(*event, wake, maybe_stopped);
      }
      if (maybe_stopped && !is_registered(home_, id_)) return Wake::stopped;
      if (wake) return Wake::messages;
    }
  }

  void classify(const inotify_event& event, bool& wake, bool& maybe_stopped) const {
    if (event.mask & IN_Q_OVERFLOW) {
      // Events were lost: look at everything, including the marker.
      wake = true;
      maybe_stopped = true;
      return;
    }
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
      maybe_stopped = true;
      return;
    }
    std::string_view name = event.len > 0 ? std::string_view(event.name) : std::string_view();
    if (event.wd == dir_wd_ && name == "ready") {
      maybe_stopped = true;
    } else if (event.wd == inbox_wd_ && (event.mask & IN_MOVED_TO)) {
      // Deferred messages and claims land here too; only a new normal
      // message is a reason to wake.
      auto parsed = parse_message_name(name);
      if (parsed && !parsed->deferred && !parsed->claimer) wake = true;
    }
  }

  const Home& home_;
  const std::string& id_;
  HomeDir inbox_;
  Inotify inotify_;
  int inbox_wd_ = -1;
  int dir_wd_ = -1;
};

}  // namespace

int run_poll(const Home& home, const std::string& id, const PollOptions& options) {
  // A reader that goes away must show up as EPIPE from write(), so the claim
  // is kept and the poll ends with an error instead of dying silently.
  ::signal(SIGPIPE, SIG_IGN);
  if (options.setup) {
    HomeDir::create(home.inbox(id));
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
