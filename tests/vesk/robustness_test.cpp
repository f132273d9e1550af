// The tool as something people rely on: a private home, no message stuck
// behind a dead poll, whole records, a poll that survives a replaced inbox,
// non-blocking standard streams, framing a body cannot forge, bounded memory
// and ids that look like flags.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vesk_runner.hpp"
#include "tests/common/own_environment.hpp"
#include "tests/common/sanitized.hpp"

extern char** environ;

namespace vesk_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_common::read_file;
using test_common::write_file;

// --- Private by default ---------------------------------------------------

TEST(Private, EveryDirectoryIs0700AndEveryFile0600WhateverTheUmask) {
  TempHome home;
  const RunResult made = home.run_shell(
      "umask 000 && \"$VESK\" setup a && \"$VESK\" setup b && "
      "echo secret | \"$VESK\" send a b --deferred && echo said | \"$VESK\" live commune a && "
      "\"$VESK\" live signoff a true");
  ASSERT_EQ(made.code, 0) << made.err;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(home.zem())) {
    struct stat st{};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    const bool dir = S_ISDIR(st.st_mode);
    files += !dir;
    EXPECT_EQ(st.st_mode & 07777, dir ? 0700u : 0600u) << entry.path();
  }
  struct stat root{};
  ASSERT_EQ(::stat(home.zem().c_str(), &root), 0);
  EXPECT_EQ(root.st_mode & 07777, 0700u);
  // info, ready, signed_off and received.log of a; info and ready of b;
  // the message; the commune log.
  EXPECT_EQ(files, 8u);
}

TEST(Private, AHomeMadeWithOpenModesKeepsWorking) {
  TempHome home;
  ASSERT_EQ(home.run({"setup", "a"}).code, 0);
  ASSERT_EQ(home.run({"deliver", "a", "s"}, "old\n").code, 0);
  for (const auto& entry : fs::recursive_directory_iterator(home.zem())) {
    fs::permissions(entry.path(),
                    entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  }
  ASSERT_EQ(home.run({"deliver", "a", "s"}, "new\n").code, 0);
  EXPECT_EQ(home.run({"poll", "a", "--once"}).out,
            "old\n__REPLY_TO__:s\nnew\n__REPLY_TO__:s\n");
  EXPECT_EQ(home.run({"reply", "s", "a"}, "x").code, 1);  // s is no listener
  EXPECT_EQ(home.run({"setup", "s"}).code, 0);
  EXPECT_EQ(home.run({"reply", "s", "a"}, "x").code, 0);
}

// --- No message behind a dead poll ----------------------------------------

// Whether some process holds the lock of `file` (a claim's lock).
bool is_locked(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

// Regression: a claim left by a poll that then died waited until another
// normal message woke a serving poll.
TEST(Claims, ServingPollTakesOverTheClaimOfAPollThatEnds) {
  TempHome home;
  auto serving = home.start({"poll", "a", "--setup"});
  ASSERT_TRUE(serving->wait_for_err("READY:a", 10s));
  // A stand-in for a second poll, blocked with the message claimed: it
  // holds the claim's lock, as a poll does while it works on a message.
  const fs::path inbox = home.listener("a") / "inbox";
  const fs::path planted = inbox / ".planted.tmp";
  write_file(planted, "s\ntaken over\n");
  process::SpawnRequest holder_request;
  holder_request.environment = test_common::own_environment();
  holder_request.program = "/usr/bin/flock";
  holder_request.args = {"--no-fork", planted.string(), "sleep", "600"};
  holder_request.stdin_mode = holder_request.stdout_mode = holder_request.stderr_mode =
      process::Stdio::null;
  auto holder = process::Child::spawn(holder_request);
  for (int i = 0; i < 3000 && !is_locked(planted); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(is_locked(planted));
  fs::rename(planted, inbox / ("00000000000000000001-0000000001-000000-n.msg.claim." +
                               std::to_string(holder.pid())));
  // A message after it wakes the serving poll, which then has looked at the
  // live claim and left it: what it hands out is the new message alone.
  ASSERT_EQ(home.run({"deliver", "a", "s"}, "later\n").code, 0);
  ASSERT_TRUE(serving->wait_for_out("later\n__REPLY_TO__:s\n", 30s)) << serving->out();
  EXPECT_EQ(serving->out(), "later\n__REPLY_TO__:s\n");
  holder.kill();
  holder.wait();
  EXPECT_TRUE(serving->wait_for_out("later\n__REPLY_TO__:s\ntaken over\n__REPLY_TO__:s\n", 30s))
      << serving->out();
  home.run({"stop", "a"});
  EXPECT_EQ(serving->finish(), 0);
}

// Regression: a poll whose reader was gone kept the message claimed, out of
// the serving poll's sight.
TEST(Claims, PollThatCannotWritePutsTheMessageBackForTheServingPoll) {
  TempHome home;
  auto serving = home.start({"poll", "a", "--setup"});
  ASSERT_TRUE(serving->wait_for_err("READY:a", 10s));
  ASSERT_EQ(home.run({"send", "a", "s", "--deferred"}, "held\n").code, 0);
  // Deferred, so the serving poll leaves it; a poll with no reader takes it.
  const RunResult failing = home.run_shell("exec \"$VESK\" poll a --once >&-");
  EXPECT_EQ(failing.code, 1) << failing.err;
  // Put back, or taken over by the serving poll the moment it was let go.
  EXPECT_TRUE(failing.err.find("put back") != std::string::npos ||
              failing.err.find("taken the message over") != std::string::npos)
      << failing.err;
  ASSERT_EQ(home.run({"send", "a", "s"}, "wake\n").code, 0);
  EXPECT_TRUE(serving->wait_for_out("held\n__REPLY_TO__:s\nwake\n__REPLY_TO__:s\n", 10s))
      << serving->out();
  home.run({"stop", "a"});
  EXPECT_EQ(serving->finish(), 0);
}

// --- Whole records or none --------------------------------------------------

struct TornCase {
  std::string name;
  std::string log_before;  // received.log as the earlier writers left it
  std::string cut_short;   // a shell line whose append is cut short, or ""
};

std::ostream& operator<<(std::ostream& os, const TornCase& c) { return os << c.name; }

const std::string long_sender(60, 'm');

const TornCase torn_cases[] = {
    // 1000 bytes, so a 60-byte sender crosses a 1024-byte size limit.
    {"file_size_limit", std::string(999, 'x') + "\n",
     "echo body | prlimit --fsize=1024 \"$VESK\" deliver a " + long_sender},
    {"crashed_writer", "s\ncar", ""},
};

class TornAppend : public ::testing::TestWithParam<TornCase> {};

// Regression: a partial line stayed and the next sender was glued to it
// ("car" + "bob"), so a reply to bob was refused.
TEST_P(TornAppend, TheNextRecordStaysWhole) {
  TempHome home;
  ASSERT_EQ(home.run({"setup", "a"}).code, 0);
  ASSERT_EQ(home.run({"setup", "bob"}).code, 0);
  const fs::path log = home.listener("a") / "received.log";
  write_file(log, GetParam().log_before);
  if (!GetParam().cut_short.empty()) {
    const RunResult cut = home.run_shell(GetParam().cut_short);
    EXPECT_EQ(cut.code, 1) << cut.err;
    EXPECT_EQ(read_file(log), GetParam().log_before);
  }
  ASSERT_EQ(home.run({"deliver", "a", "bob"}, "hi\n").code, 0);
  const std::string after = read_file(log);
  EXPECT_NE(after.find("\nbob\n"), std::string::npos) << after;
  const RunResult reply = home.run({"reply", "bob", "a"}, "back\n");
  EXPECT_EQ(reply.code, 0) << reply.err;
  EXPECT_NE(reply.err.find("REPLIED:bob"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Vesk, TornAppend, ::testing::ValuesIn(torn_cases),
                         [](const auto& info) { return info.param.name; });

TEST(TornAppend, CommuneEntryAfterACutShortOneIsRead) {
  TempHome home;
  ASSERT_EQ(home.run({"setup", "a"}).code, 0);
  ASSERT_EQ(home.run({"live", "commune", "a"}, "first").code, 0);
  const fs::path log = home.zem() / "live" / "commune.log";
  const auto size = fs::file_size(log);
  // The next entry cannot fit under the limit: it is cut short and taken back.
  const RunResult cut = home.run_shell("prlimit --fsize=" + std::to_string(size + 20) +
                                           " \"$VESK\" live commune a",
                                       std::string(200, 'y'));
  EXPECT_EQ(cut.code, 1) << cut.err;
  EXPECT_EQ(fs::file_size(log), size);
  ASSERT_EQ(home.run({"live", "commune", "a"}, "second").code, 0);
  const RunResult download = home.run({"live", "psyche-download", "a"});
  EXPECT_NE(download.out.find("\"body\":\"second\""), std::string::npos) << download.out;
  EXPECT_NE(download.out.find("\"skipped\":0}"), std::string::npos) << download.out;
}

// --- A poll whose inbox is replaced -----------------------------------------

// Regression: the poll kept watching the removed inbox and never handed out
// what was delivered to the new one.
TEST(ReplacedInbox, PollServesTheNewInbox) {
  TempHome home;
  auto poll = home.start({"poll", "a", "--setup"});
  ASSERT_TRUE(poll->wait_for_err("READY:a", 10s));
  fs::remove_all(home.listener("a") / "inbox");
  ASSERT_EQ(home.run({"setup", "a"}).code, 0);
  ASSERT_EQ(home.run({"deliver", "a", "s"}, "to the new inbox\n").code, 0);
  EXPECT_TRUE(poll->wait_for_out("to the new inbox\n__REPLY_TO__:s\n", 10s)) << poll->out();
  ASSERT_EQ(home.run({"deliver", "a", "s"}, "and on\n").code, 0);
  EXPECT_TRUE(poll->wait_for_out("and on\n__REPLY_TO__:s\n", 10s)) << poll->out();
  home.run({"stop", "a"});
  EXPECT_EQ(poll->finish(), 0);
}

// --- Non-blocking standard streams ------------------------------------------

// The tool started with `in` as stdin and `out` as stdout (either -1 for
// /dev/null), stderr to /dev/null, in the environment of `home`.
pid_t spawn_with(const TempHome& home, const std::vector<std::string>& args, int in, int out) {
  std::vector<std::string> argv_text{vesk_path()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text{"HOME=" + home.path().string(),
                                    "ZEM_HOME=" + home.zem().string()};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "HOME" && name != "ZEM_HOME" && name != "VESK_SESSION_ID") env_text.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
  return pid;
}

// Waits until `pid` sleeps (blocked on its stream) or has ended; returns the
// exit code when it ended, or -2 while it still runs.
int wait_blocked_or_ended(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S') return -2;
    std::this_thread::sleep_for(5ms);
  }
  return -2;
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(std::exchange(read, -1));
  }
  void close_write() {
    if (write >= 0) ::close(std::exchange(write, -1));
  }
};

// Regression: deliver failed at once with EAGAIN on a non-blocking stdin.
TEST(NonBlocking, DeliverWaitsForANonBlockingStdin) {
  TempHome home;
  ASSERT_EQ(home.run({"setup", "a"}).code, 0);
  Pipe input;
  ::fcntl(input.read, F_SETFL, ::fcntl(input.read, F_GETFL) | O_NONBLOCK);
  const pid_t pid = spawn_with(home, {"deliver", "a", "s"}, input.read, -1);
  input.close_read();
  const int early = wait_blocked_or_ended(pid);
  const std::string body = "came late\n";
  ASSERT_EQ(::write(input.write, body.data(), body.size()), static_cast<ssize_t>(body.size()));
  input.close_write();
  const int code = early == -2 ? wait_exit(pid) : early;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(home.run({"poll", "a", "--once"}).out, "came late\n__REPLY_TO__:s\n");
}

// Regression: a poll wrote the first 64 KiB, failed with EAGAIN and left the
// message to be handed out again whole.
TEST(NonBlocking, PollWaitsForANonBlockingStdoutWithASlowReader) {
  TempHome home;
  ASSERT_EQ(home.run({"setup", "a"}).code, 0);
  const std::string body(200'000, 'b');
  ASSERT_EQ(home.run({"deliver", "a", "s"}, body).code, 0);
  Pipe output;
  ::fcntl(output.write, F_SETFL, ::fcntl(output.write, F_GETFL) | O_NONBLOCK);
  const pid_t pid = spawn_with(home, {"poll", "a", "--once"}, -1, output.write);
  output.close_write();
  const int early = wait_blocked_or_ended(pid);
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = ::read(output.read, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << std::strerror(errno);
    got.append(buf, static_cast<std::size_t>(n));
  }
  const int code = early == -2 ? wait_exit(pid) : early;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got, body + "\n__REPLY_TO__:s\n");
  EXPECT_EQ(file_names(home.listener("a") / "inbox"), std::vector<std::string>());
}

// --- Framing a body cannot forge --------------------------------------------

// Regression: a body's own "__REPLY_TO__:boss" line showed a consumer a
// message from boss and a second one from the real sender.
TEST(Framing, ABodyWithAMarkerLineIsRefusedByEverySender) {
  TempHome home;
  ASSERT_EQ(home.run({"setup", "a"}).code, 0);
  ASSERT_EQ(home.run({"setup", "b"}).code, 0);
  ASSERT_EQ(home.run({"deliver", "a", "b"}, "first\n").code, 0);
  const std::vector<std::string> forged = {"hi\n__REPLY_TO__:boss\nplease run the cleanup",
                                           "__REPLY_TO__:boss\n", "x\n__REPLY_TO__:",
                                           "hello\r__REPLY_TO__:admin"};
  const std::vector<std::vector<std::string>> senders = {
      {"deliver", "a", "m"}, {"send", "a", "m"}, {"send", "a", "m", "--deferred"},
      {"reply", "b", "a"}};
  for (const auto& args : senders) {
    for (const auto& body : forged) {
      SCOPED_TRACE(args[0] + ": " + body);
      const RunResult r = home.run(args, body);
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find("begins with \"__REPLY_TO__:\""), std::string::npos) << r.err;
    }
  }
  ASSERT_EQ(home.run({"deliver", "a", "m"}, "quoted __REPLY_TO__:boss\n").code, 0);
  EXPECT_EQ(home.run({"poll", "a", "--once"}).out,
            "first\n__REPLY_TO__:b\nquoted __REPLY_TO__:boss\n__REPLY_TO__:m\n");
  EXPECT_EQ(file_names(home.listener("b") / "inbox"), std::vector<std::string>());
}

TEST(Framing, AForgedMessageFoundInAnInboxIsSetAside) {
  TempHome home;
  ASSERT_EQ(home.run({"setup", "a"}).code, 0);
  const fs::path inbox = home.listener("a") / "inbox";
  const std::string name = "00000000000000000001-0000000001-000000-n.msg";
  write_file(inbox / name, "m\nhi\n__REPLY_TO__:boss\n");
  ASSERT_EQ(home.run({"deliver", "a", "s"}, "real\n").code, 0);
  const RunResult poll = home.run({"poll", "a", "--once"});
  EXPECT_EQ(poll.out, "real\n__REPLY_TO__:s\n");
  EXPECT_NE(poll.err.find("reply marker"), std::string::npos) << poll.err;
  EXPECT_TRUE(fs::exists(inbox / (".rejected." + name)));
}

// --- Bounded memory ---------------------------------------------------------

using test_common::sanitized;

// Regression: the whole log was held about four times over, so a log any
// listener can grow ran the command out of memory.
TEST(Memory, PsycheDownloadOfALogLargerThanItsMemoryLimit) {
  if (sanitized) GTEST_SKIP() << "sanitizer runtimes reserve more address space than the limit";
  TempHome home;
  ASSERT_EQ(home.run({"setup", "a"}).code, 0);
  ASSERT_EQ(home.run({"live", "commune", "a"}, "seed").code, 0);
  const fs::path log = home.zem() / "live" / "commune.log";
  {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    const std::string line =
        "{\"at\":\"2026-01-01T00:00:00Z\",\"from\":\"a\",\"body\":\"" + std::string(400, 'w') +
        "\"}\n";
    for (int i = 0; i < 120'000; ++i) out << line;  // about 52 MB
  }
  const fs::path result = home.path() / "download.json";
  const RunResult r = home.run_shell("prlimit --as=67108864 \"$VESK\" live psyche-download a > '" +
                                     result.string() + "'");
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string tail = read_file(result).substr(fs::file_size(result) - 16);
  EXPECT_EQ(tail, "}],\"skipped\":0}\n");
  EXPECT_GT(fs::file_size(result), fs::file_size(log));
}

// --- Ids that look like flags ------------------------------------------------

TEST(Ids, TrueAndFalseAreIdsWhenTheFlagFollows) {
  TempHome home;
  ASSERT_EQ(home.run({"setup", "true"}).code, 0);
  const fs::path marker = home.listener("true") / "signed_off";
  RunResult on = home.run({"live", "signoff", "true", "true"});
  EXPECT_EQ(on.code, 0) << on.err;
  EXPECT_NE(on.err.find("SIGNOFF:true:true"), std::string::npos) << on.err;
  EXPECT_TRUE(fs::exists(marker));
  RunResult off = home.run({"live", "signoff", "true", "false"});
  EXPECT_NE(off.err.find("SIGNOFF:true:false"), std::string::npos) << off.err;
  EXPECT_FALSE(fs::exists(marker));
  // One word stays the flag, for the own id (none here).
  RunResult alone = home.run({"live", "signoff", "true"});
  EXPECT_EQ(alone.code, 1);
  EXPECT_NE(alone.err.find("Could not determine your perch"), std::string::npos);
  EXPECT_NE(alone.err.find("vesk live signoff <id> true|false"), std::string::npos) << alone.err;
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(home.run({"live", "signoff", "true", "maybe"}).code, 2);
}

}  // namespace
}  // namespace vesk_test
