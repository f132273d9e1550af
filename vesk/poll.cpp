#include "vesk/poll.hpp"

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "vesk/say.hpp"
#include "vesk/delivery.hpp"
#include "vesk/file_io.hpp"
#include "vesk/inbox.hpp"
#include "vesk/listener.hpp"
#include "vesk/message.hpp"
#include "vesk/tool_error.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

class Inotify {
 public:
  Inotify() : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ < 0) throw os_error("cannot start inotify", errno);
  }
  ~Inotify() { ::close(fd_); }
  Inotify(const Inotify&) = delete;
  Inotify& operator=(const Inotify&) = delete;

  int watch(const fs::path& path, uint32_t mask) {
    int wd = inotify_add_watch(fd_, path.c_str(), mask);
    if (wd < 0) throw os_error("cannot watch " + path.string(), errno);
    return wd;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

enum class Wake { messages, stopped };

class Poller {
 public:
  Poller(const Home& home, const std::string& id)
      : home_(home), id_(id), inbox_(home.inbox(id)) {
    // Both watches exist before the first look at the inbox, so nothing that
    // lands after that look can go unnoticed.
    inbox_wd_ = inotify_.watch(inbox_, IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
    dir_wd_ = inotify_.watch(home.listener_dir(id),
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
    auto content = read_file(*claimed);
    if (!content) return false;
    auto message = decode_message(*content);
    if (!message) {
      // A file with no sender line cannot be answered; it is set aside under
      // a dot name (invisible to readers) rather than lost or retried forever.
      fs::path aside = inbox_ / (".rejected." + name.base);
      ::rename(claimed->c_str(), aside.c_str());
      return false;
    }
    std::string out = std::move(message->body);
    if (out.empty() || out.back() != '\n') out += '\n';
    out += "__REPLY_TO__:" + message->from + "\n";
    if (int err = write_all(STDOUT_FILENO, out); err != 0) {
      throw os_error("cannot write to standard output (the message stays claimed for the "
                     "next poll)",
                     err);
    }
    ::unlink(claimed->c_str());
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
  fs::path inbox_;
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
    make_dirs(home.inbox(id));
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

}  // namespace vesk
