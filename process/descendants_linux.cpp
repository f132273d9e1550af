#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "process/descendants.hpp"
#include "process/group.hpp"
#include "process/unique_fd.hpp"

namespace process {
namespace {

using Clock = std::chrono::steady_clock;

// The kernel's P_PIDFD, spelled out for C libraries that do not name it yet.
constexpr idtype_t wait_by_pidfd = static_cast<idtype_t>(3);

// What /proc/PID/stat says of one process.
struct Entry {
  pid_t pid = -1;
  pid_t parent = -1;
  pid_t group = -1;
  pid_t session = -1;
  char state = '?';
  unsigned long long start = 0;
};

// One look at the descendants.
struct Look {
  std::vector<Entry> claimed;
  // Ended children of this process that no Child handle can own (see
  // may_lead_a_child): orphans handed to this process as its subreaper.
  std::vector<Entry> orphans;
  // The first error that kept a part of /proc unread (0 when none): a
  // process in that part may be claimed and running.
  int blind = 0;
};

// A process found by a look, held so that it is never mistaken for a later
// process given the same id.
struct Target {
  Entry entry;
  UniqueFd pidfd;  // empty where the kernel has no pidfd_open or it was given up
  bool to_kill = false;
  bool signalled = false;
  bool settled = false;
  int trouble = 0;  // the last error that kept it from being read or signalled
};

// Whether a look reads the process again, and what it found.
enum class Seen { same, gone, unknown };

// The text of a /proc file, or the error that kept it unread.
struct ProcText {
  std::string text;
  int error = 0;
};

// Keeps the first error met.
void note_blind(int& blind, int error) {
  if (blind == 0) blind = error;
}

// A process that has ended and been reaped has no /proc entry left.
bool vanished(int error) { return error == ENOENT || error == ESRCH; }

std::string proc_path(pid_t pid, std::string_view file) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(file);
}

ProcText read_proc_file(const std::string& path, std::size_t cap) {
  ProcText read;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    read.error = errno;
    return read;
  }
  char buffer[4096];
  while (read.text.size() < cap) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read.error = errno;
    if (got <= 0) break;
    read.text.append(buffer, static_cast<std::size_t>(got));
  }
  return read;
}

// The command name may hold blanks and parentheses, so the fields are read
// from after the last ')': state, then parent, group, session, ... and the
// start time as the 19th number. Nothing, with `error` left 0, for a process
// that is gone; `error` is set when the entry could not be read.
std::optional<Entry> read_entry(pid_t pid, int& error) {
  const ProcText stat = read_proc_file(proc_path(pid, "stat"), 4096);
  if (stat.error != 0 && !vanished(stat.error)) {
    note_blind(error, stat.error);
    return std::nullopt;
  }
  const auto name_end = stat.text.rfind(')');
  if (name_end == std::string::npos || name_end + 3 >= stat.text.size()) return std::nullopt;
  Entry entry;
  entry.pid = pid;
  entry.state = stat.text[name_end + 2];
  const char* cursor = stat.text.c_str() + name_end + 3;
  unsigned long long fields[19] = {};
  for (unsigned long long& field : fields) {
    char* end = nullptr;
    field = std::strtoull(cursor, &end, 10);
    if (end == cursor) return std::nullopt;
    cursor = end;
  }
  entry.parent = static_cast<pid_t>(fields[0]);
  entry.group = static_cast<pid_t>(fields[1]);
  entry.session = static_cast<pid_t>(fields[2]);
  entry.start = fields[18];
  return entry;
}

std::vector<Entry> all_entries(int& blind) {
  std::vector<Entry> entries;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    note_blind(blind, errno);
    return entries;
  }
  while (const dirent* item = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(item->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (auto entry = read_entry(static_cast<pid_t>(pid), blind)) entries.push_back(*entry);
  }
  ::closedir(proc);
  return entries;
}

bool lies_in(std::string_view path, std::string_view directory) {
  return !directory.empty() && path.starts_with(directory) &&
         (path.size() == directory.size() || path[directory.size()] == '/');
}

// The environment a process was started with (a process that rewrites its
// own in memory is read as it left it). One that cannot be read for want of
// a descriptor or memory leaves the look blind.
bool names_a_directory(pid_t pid, const Claim& claim, int& blind) {
  if (claim.directories.empty() || claim.variables.empty()) return false;
  const ProcText environment = read_proc_file(proc_path(pid, "environ"), 1 << 20);
  if (environment.error == EMFILE || environment.error == ENFILE || environment.error == ENOMEM) {
    note_blind(blind, environment.error);
  }
  std::string_view rest = environment.text;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    const std::string_view item = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto equals = item.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = item.substr(0, equals);
    if (std::find(claim.variables.begin(), claim.variables.end(), name) == claim.variables.end()) {
      continue;
    }
    const std::string_view value = item.substr(equals + 1);
    for (const std::string& directory : claim.directories) {
      if (lies_in(value, directory)) return true;
    }
  }
  return false;
}

bool contains(const std::vector<pid_t>& ids, pid_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A Child handle's process leads a group of its own in this process's
// session; such a process is reaped by its handle or its case, never here.
bool may_lead_a_child(const Entry& entry, pid_t own_session) {
  return entry.pid == entry.group && entry.session == own_session;
}

// Whether the kernel lists each thread's children (/proc/PID/task/TID/children),
// which makes a look cost what this process's own descendants cost, not
// what every process on the machine does.
// Asked each time rather than cached: one access(2) per look is cheap beside
// the /proc reads it saves, and keeps the layer free of process-wide state.
bool kernel_lists_children() {
  return ::access(("/proc/self/task/" + std::to_string(::gettid()) + "/children").c_str(), R_OK) ==
         0;
}

std::vector<pid_t> numbers_in(const std::string& text) {
  std::vector<pid_t> numbers;
  const char* cursor = text.c_str();
  for (;;) {
    char* end = nullptr;
    const long number = std::strtol(cursor, &end, 10);
    if (end == cursor) break;
    if (number > 0) numbers.push_back(static_cast<pid_t>(number));
    cursor = end;
  }
  return numbers;
}

// A child is listed under the thread that started it (or, for an orphan,
// that became its parent), so every thread's list is read.
std::vector<Entry> listed_children(pid_t parent, int& blind) {
  std::vector<Entry> children;
  DIR* tasks = ::opendir(proc_path(parent, "task").c_str());
  if (tasks == nullptr) {
    if (!vanished(errno)) note_blind(blind, errno);
    return children;
  }
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] < '0' || task->d_name[0] > '9') continue;
    const ProcText list = read_proc_file(
        proc_path(parent, "task/" + std::string(task->d_name) + "/children"), 1 << 20);
    if (list.error != 0 && !vanished(list.error)) note_blind(blind, list.error);
    for (const pid_t pid : numbers_in(list.text)) {
      const auto entry = read_entry(pid, blind);
      if (entry && entry->parent == parent) children.push_back(*entry);
    }
  }
  ::closedir(tasks);
  return children;
}

// Every process's entry by its parent, where the kernel keeps no lists.
std::multimap<pid_t, Entry> entries_by_parent(int& blind) {
  std::multimap<pid_t, Entry> by_parent;
  if (kernel_lists_children()) return by_parent;
  for (const Entry& entry : all_entries(blind)) by_parent.emplace(entry.parent, entry);
  return by_parent;
}

std::vector<Entry> children_of(pid_t parent, const std::multimap<pid_t, Entry>& by_parent,
                               int& blind) {
  if (kernel_lists_children()) return listed_children(parent, blind);
  std::vector<Entry> children;
  const auto [first, last] = by_parent.equal_range(parent);
  for (auto it = first; it != last; ++it) children.push_back(it->second);
  return children;
}

Look look_for(const Claim& claim) {
  const pid_t self = ::getpid();
  const pid_t own_session = ::getsid(0);
  Look look;
  const std::multimap<pid_t, Entry> by_parent = entries_by_parent(look.blind);
  std::set<pid_t> seen{self};
  std::vector<std::pair<pid_t, bool>> queue{{self, false}};
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const auto [parent, parent_claimed] = queue[next];
    for (const Entry& entry : children_of(parent, by_parent, look.blind)) {
      if (!seen.insert(entry.pid).second) continue;
      const bool claimed = parent_claimed || claim.everything ||
                           contains(claim.groups, entry.group) ||
                           (entry.state != 'Z' && names_a_directory(entry.pid, claim, look.blind));
      if (claimed) {
        look.claimed.push_back(entry);
      } else if (entry.state == 'Z' && parent == self && !may_lead_a_child(entry, own_session)) {
        look.orphans.push_back(entry);
      }
      queue.emplace_back(entry.pid, claimed);
    }
  }
  return look;
}

// Where the starter of the claimed processes has gone, its orphans hang
// below init: the whole of /proc is read, and what a claimed process started
// is claimed with it.
Look look_anywhere(const Claim& claim) {
  const pid_t self = ::getpid();
  Look look;
  std::multimap<pid_t, Entry> by_parent;
  std::vector<Entry> queue;
  std::set<pid_t> seen{self};
  for (const Entry& entry : all_entries(look.blind)) {
    if (entry.pid == self) continue;
    by_parent.emplace(entry.parent, entry);
    if (contains(claim.groups, entry.group) ||
        (entry.state != 'Z' && names_a_directory(entry.pid, claim, look.blind))) {
      seen.insert(entry.pid);
      queue.push_back(entry);
    }
  }
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const auto [first, last] = by_parent.equal_range(queue[next].pid);
    for (auto it = first; it != last; ++it) {
      if (seen.insert(it->second.pid).second) queue.push_back(it->second);
    }
  }
  look.claimed = std::move(queue);
  return look;
}

// Whether the id still names the process the look found; `error` is set when
// that cannot be read.
Seen check_same(const Entry& entry, int& error) {
  int unread = 0;
  const auto now = read_entry(entry.pid, unread);
  if (unread != 0) {
    error = unread;
    return Seen::unknown;
  }
  return now && now->start == entry.start ? Seen::same : Seen::gone;
}

bool short_of_resources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

// How end_claimed holds its targets: by pidfd while the system gives them,
// by id (checked before each use) once it has refused one.
struct Holding {
  bool pidfds = true;
};

// A pidfd opened after the id was checked, so that it names the process the
// look found, or an empty one (the id is then checked again before each
// use). Nothing when the process is gone. A refused pidfd turns `holding` to
// ids: the caller gives up the pidfds it holds.
std::optional<UniqueFd> hold(const Entry& entry, Holding& holding, int& trouble) {
#ifdef SYS_pidfd_open
  if (holding.pidfds) {
    const long fd = ::syscall(SYS_pidfd_open, entry.pid, 0);
    if (fd >= 0) {
      UniqueFd pidfd(static_cast<int>(fd));
      const Seen seen = check_same(entry, trouble);
      if (seen == Seen::gone) return std::nullopt;
      if (seen == Seen::same) return pidfd;
      holding.pidfds = false;
      return UniqueFd();
    }
    if (errno == ESRCH) return std::nullopt;
    if (errno != ENOSYS) trouble = errno;
    holding.pidfds = false;
  }
#endif
  // Unread, it is kept all the same: the check is made again before each use.
  if (check_same(entry, trouble) == Seen::gone) return std::nullopt;
  return UniqueFd();
}

// Sends SIGKILL; gives whether it reached the process, or found it gone.
Seen send_kill(Target& target) {
#ifdef SYS_pidfd_send_signal
  if (target.pidfd) {
    if (::syscall(SYS_pidfd_send_signal, target.pidfd.get(), SIGKILL, nullptr, 0) == 0) {
      return Seen::same;
    }
    if (errno == ESRCH) return Seen::gone;
    target.trouble = errno;
    return Seen::unknown;
  }
#endif
  const Seen seen = check_same(target.entry, target.trouble);
  if (seen != Seen::same) return seen;
  if (::kill(target.entry.pid, SIGKILL) == 0) return Seen::same;
  if (errno == ESRCH) return Seen::gone;
  target.trouble = errno;
  return Seen::unknown;
}

// False also when the process's state cannot be read: only a process seen
// to end counts as ended.
bool has_ended(Target& target) {
  if (target.pidfd) {
    pollfd ready{target.pidfd.get(), POLLIN, 0};
    const int result = ::poll(&ready, 1, 0);
    if (result < 0) target.trouble = errno;
    return result > 0;
  }
  int unread = 0;
  const auto now = read_entry(target.entry.pid, unread);
  if (unread != 0) {
    target.trouble = unread;
    return false;
  }
  return !now || now->start != target.entry.start || now->state == 'Z';
}

// Reaps the target if it is this process's child by now. True once it is
// nobody's to wait for: reaped here, or by its own parent.
bool reap(Target& target) {
  siginfo_t info{};
  int result = -1;
  if (target.pidfd) {
    result =
        ::waitid(wait_by_pidfd, static_cast<id_t>(target.pidfd.get()), &info, WEXITED | WNOHANG);
  }
  // Kernels before 5.4 have pidfd_open but cannot wait on one.
  if (!target.pidfd || (result < 0 && errno == EINVAL)) {
    const Seen seen = check_same(target.entry, target.trouble);
    if (seen != Seen::same) return seen == Seen::gone;
    result = ::waitid(P_PID, static_cast<id_t>(target.entry.pid), &info, WEXITED | WNOHANG);
  }
  if (result == 0) return info.si_pid != 0;
  // Not (or no longer) a child of this process: settled once its own parent
  // has reaped it; a zombie of a parent that is being killed comes here next.
  return check_same(target.entry, target.trouble) == Seen::gone;
}

// Sends the kill where it has not reached its target yet.
void kill_targets(std::map<pid_t, Target>& targets) {
  for (auto& [pid, target] : targets) {
    if (!target.to_kill || target.signalled || target.settled) continue;
    const Seen seen = send_kill(target);
    target.signalled = seen != Seen::unknown;
    if (seen == Seen::gone) target.settled = true;
  }
}

// Whether every target is dead and, where it is this process's to reap,
// reaped; the leaders of claimed groups are left for their owner.
bool settle(std::map<pid_t, Target>& targets, const Claim& claim, pid_t own_session) {
  bool all_settled = true;
  for (auto& [pid, target] : targets) {
    if (target.settled) continue;
    if (!has_ended(target)) {
      all_settled = false;
      continue;
    }
    // A process found anywhere is no child of this one: its parent reaps it.
    const bool keep_unreaped = claim.anywhere || contains(claim.groups, pid) ||
                               may_lead_a_child(target.entry, own_session);
    target.settled = keep_unreaped || reap(target);
    all_settled = all_settled && target.settled;
  }
  return all_settled;
}

std::string command_name(pid_t pid) {
  std::string name = read_proc_file(proc_path(pid, "comm"), 256).text;
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Turns every target to being held by id, freeing the descriptors.
void give_up_pidfds(std::map<pid_t, Target>& targets) {
  for (auto& [pid, target] : targets) target.pidfd.reset();
}

// Adds what the look found that is not held yet. Returns whether anything
// running was found.
bool take_in(const Look& look, std::map<pid_t, Target>& targets, Holding& holding,
             std::vector<EndedProcess>& running) {
  bool found_running = false;
  const auto add = [&](const Entry& entry, bool kill_it) {
    const auto known = targets.find(entry.pid);
    if (known != targets.end() && known->second.entry.start == entry.start) return;
    Target target;
    target.entry = entry;
    const bool held_pidfds = holding.pidfds;
    std::optional<UniqueFd> pidfd = hold(entry, holding, target.trouble);
    if (held_pidfds && !holding.pidfds) give_up_pidfds(targets);
    if (!pidfd) return;
    target.pidfd = std::move(*pidfd);
    if (kill_it && entry.state != 'Z') {
      running.push_back({entry.pid, entry.group, command_name(entry.pid), {}});
      target.to_kill = true;
      found_running = true;
    }
    targets.insert_or_assign(entry.pid, std::move(target));
  };
  for (const Entry& entry : look.claimed) add(entry, true);
  for (const Entry& entry : look.orphans) add(entry, false);
  return found_running;
}

// Plain C text, no virtual call: it is made when descriptors may have run
// out, which a sanitizer's checks of a virtual call need.
std::string reason(int error) {
  if (error == 0) return "still running";
  const char* text = ::strerrordesc_np(error);
  return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}

// What the bound left running: the claimed processes not seen to end.
std::vector<EndedProcess> left_running(std::map<pid_t, Target>& targets,
                                       const std::vector<EndedProcess>& running) {
  std::vector<EndedProcess> left;
  for (const EndedProcess& process : running) {
    const auto found = targets.find(process.pid);
    if (found == targets.end() || found->second.settled) continue;
    Target& target = found->second;
    target.trouble = 0;
    if (has_ended(target)) continue;
    EndedProcess still = process;
    if (!target.signalled) {
      still.trouble = "it could not be signalled: " + reason(target.trouble);
    } else if (target.trouble != 0) {
      still.trouble = "its state could not be read: " + reason(target.trouble);
    } else {
      still.trouble = "still running after it was killed";
    }
    left.push_back(std::move(still));
  }
  return left;
}

}  // namespace

EndReport end_claimed(const Claim& claim, std::chrono::milliseconds bound) {
  const auto give_up = Clock::now() + bound;
  const pid_t own_session = ::getsid(0);
  std::map<pid_t, Target> targets;
  Holding holding;
  EndReport report;
  for (;;) {
    const auto look_again = [&claim] {
      return claim.anywhere ? look_anywhere(claim) : look_for(claim);
    };
    Look look = look_again();
    // A look short of descriptors is made again without the pidfds held.
    if (short_of_resources(look.blind) && holding.pidfds) {
      holding.pidfds = false;
      give_up_pidfds(targets);
      look = look_again();
    }
    const bool found_running = take_in(look, targets, holding, report.running);
    kill_targets(targets);
    // Members that are no descendants any more (this process is not a
    // subreaper) are reached by the group; the unreaped leader keeps its id.
    for (const pid_t group : claim.groups) {
      if (group > 0) ::kill(-group, SIGKILL);
    }
    const bool settled = settle(targets, claim, own_session);
    const bool whole = look.blind == 0;
    if (settled && !found_running && whole) break;
    if (Clock::now() >= give_up) {
      report.left = left_running(targets, report.running);
      if (!whole) report.unseen = reason(look.blind);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return report;
}

// Orphaned descendants come to this process, below which end_claimed finds them.
bool become_subreaper() noexcept { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

}  // namespace process
