// Faults met at the tool's own fault points (VESK_TEST_FAULTS), each row
// checking what a later poll or command finds: a file system without a
// rename that never replaces, a tool ended between the link and the unlink
// of such a move, a temporary that cannot be removed, a lock let go without
// a claim, a record that cannot be read, a delivery not confirmed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/scratch.hpp"
#include "vesk_runner.hpp"
#include "tests/common/holds.hpp"

namespace vesk_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int killed_at_fault = 137;

using test_common::holds;

// As on NFS, 9p or FUSE: renameat2 answers EINVAL to RENAME_NOREPLACE.
const std::string no_noreplace = "rename-noreplace=" + std::to_string(EINVAL);

fs::path inbox_of(const TempHome& home) { return home.listener("r") / "inbox"; }

// The names in the inbox that name messages or claims (no temporaries).
std::vector<std::string> message_names(const TempHome& home) {
  std::vector<std::string> found;
  for (const std::string& name : file_names(inbox_of(home))) {
    if (!name.starts_with('.')) found.push_back(name);
  }
  return found;
}

// An open file with its exclusive flock held, as a poll holds a message's.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) release();
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return fd_ >= 0; }
  // The kernel lets the lock go with the last descriptor, as when its
  // holder dies.
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A serving poll of listener r, once its first look at the inbox is done.
std::unique_ptr<Background> serving_poll(const TempHome& home) {
  auto poll = home.start({"poll", "r", "--setup"});
  EXPECT_TRUE(poll->wait_for_err("READY:r", 30s)) << poll->err();
  return poll;
}

void stop(const TempHome& home, Background& poll) {
  home.run({"stop", "r"});
  EXPECT_EQ(poll.finish(), 0) << poll.err();
}

// A put-back and a deliver made by link and unlink: the deferred message
// put back wakes no one, the normal one delivered so wakes the serving poll,
// which hands out both; no name of either is left.
void rename_without_the_flag(TempHome& home) {
  auto poll = serving_poll(home);
  ASSERT_EQ(home.run({"send", "r", "s", "--deferred"}, "held\n", with_faults(no_noreplace)).code,
            0);
  const RunResult failing = home.run_shell("exec \"$VESK\" poll r --once >&-", "",
                                           with_faults(no_noreplace));
  EXPECT_EQ(failing.code, 1) << failing.err;
  EXPECT_TRUE(holds(failing.err, "put back")) << failing.err;
  // Put back under one name; the serving poll, which looks again once the
  // claim it skipped is let go, may already have taken it (its output below
  // shows it either way).
  EXPECT_LE(message_names(home).size(), 1u);
  ASSERT_EQ(home.run({"deliver", "r", "s"}, "wake\n", with_faults(no_noreplace)).code, 0);
  EXPECT_TRUE(poll->wait_for_out("held\n__REPLY_TO__:s\nwake\n__REPLY_TO__:s\n", 30s))
      << poll->out();
  stop(home, *poll);
  EXPECT_EQ(file_names(inbox_of(home)), std::vector<std::string>());
}

// A poll ended between the link of its claim and the unlink of the waiting
// name leaves one message under two names: it is handed out once.
void poll_ended_between_link_and_unlink(TempHome& home) {
  ASSERT_EQ(home.run({"setup", "r"}).code, 0);
  ASSERT_EQ(home.run({"deliver", "r", "s"}, "once\n").code, 0);
  const RunResult ended =
      home.run({"poll", "r", "--once"}, "", with_faults(no_noreplace + ",linked=exit"));
  ASSERT_EQ(ended.code, killed_at_fault) << ended.err;
  EXPECT_EQ(ended.out, "");
  ASSERT_EQ(message_names(home).size(), 2u) << "the waiting name and the claim";
  EXPECT_EQ(home.run({"poll", "r", "--once"}).out, "once\n__REPLY_TO__:s\n");
  EXPECT_EQ(file_names(inbox_of(home)), std::vector<std::string>());
}

// A deliverer ended between the link of its message and the unlink of its
// temporary: the message is in, under one message name, and goes out once;
// the temporary's name is the sweep's.
void deliverer_ended_between_link_and_unlink(TempHome& home) {
  ASSERT_EQ(home.run({"setup", "r"}).code, 0);
  const RunResult ended =
      home.run({"deliver", "r", "s"}, "landed\n", with_faults(no_noreplace + ",linked=exit"));
  ASSERT_EQ(ended.code, killed_at_fault) << ended.err;
  EXPECT_FALSE(holds(ended.err, "SENT")) << ended.err;
  EXPECT_EQ(message_names(home).size(), 1u);
  EXPECT_EQ(home.run({"poll", "r", "--once"}).out, "landed\n__REPLY_TO__:s\n");
  EXPECT_EQ(message_names(home), std::vector<std::string>());
}

// A stale temporary the sweep cannot remove is named once and left; the
// message behind it goes out.
void unremovable_temporary(TempHome& home) {
  ASSERT_EQ(home.run({"setup", "r"}).code, 0);
  const fs::path stale = inbox_of(home) / ".left-by-a-crash.tmp";
  test_common::write_file(stale, "s\npart");
  fs::last_write_time(stale, fs::file_time_type::clock::now() - 10min);
  ASSERT_EQ(home.run({"deliver", "r", "s"}, "behind it\n").code, 0);
  const RunResult r = home.run({"poll", "r", "--once"}, "",
                               with_faults("remove-temporary=" + std::to_string(EPERM)));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "behind it\n__REPLY_TO__:s\n");
  EXPECT_TRUE(holds(r.err, "cannot remove the stale temporary")) << r.err;
  EXPECT_TRUE(fs::exists(stale));
  // Without the fault the next sweep removes it.
  ASSERT_EQ(home.run({"deliver", "r", "s"}, "next\n").code, 0);
  EXPECT_EQ(home.run({"poll", "r", "--once"}).out, "next\n__REPLY_TO__:s\n");
  EXPECT_FALSE(fs::exists(stale));
}

// A poll that took a message's lock and ended (or failed) before its claim
// leaves the message under its waiting name with no event: the serving poll
// that skipped it looks again once the lock is gone, with no new mail.
void claimer_ended_between_lock_and_claim(TempHome& home) {
  ASSERT_EQ(home.run({"setup", "r"}).code, 0);
  ASSERT_EQ(home.run({"deliver", "r", "s"}, "skipped\n").code, 0);
  const std::vector<std::string> names = message_names(home);
  ASSERT_EQ(names.size(), 1u);
  HeldLock lock(inbox_of(home) / names[0]);
  ASSERT_TRUE(lock.held());
  auto poll = serving_poll(home);
  EXPECT_EQ(poll->out(), "");
  lock.release();
  EXPECT_TRUE(poll->wait_for_out("skipped\n__REPLY_TO__:s\n", 60s)) << poll->out();
  stop(home, *poll);
}

// A claim named with the pid of a live process that is not its holder (a
// poll of another pid namespace): watching that pid never tells of the
// holder's end, the lock does.
void claim_of_a_live_pid_not_its_holder(TempHome& home) {
  ASSERT_EQ(home.run({"setup", "r"}).code, 0);
  ASSERT_EQ(home.run({"deliver", "r", "s"}, "held elsewhere\n").code, 0);
  const std::vector<std::string> names = message_names(home);
  ASSERT_EQ(names.size(), 1u);
  // Process 1 lives as long as the machine does.
  const fs::path claim = inbox_of(home) / (names[0] + ".claim.1");
  fs::rename(inbox_of(home) / names[0], claim);
  HeldLock lock(claim);
  ASSERT_TRUE(lock.held());
  auto poll = serving_poll(home);
  EXPECT_EQ(poll->out(), "");
  lock.release();
  EXPECT_TRUE(poll->wait_for_out("held elsewhere\n__REPLY_TO__:s\n", 60s)) << poll->out();
  stop(home, *poll);
}

// cleanup-session names a listener whose record it could not read, fails,
// and leaves it registered; the others of the session are stopped.
void unreadable_record(TempHome& home) {
  const ChildEnv session{{{"VESK_SESSION_ID", "s1"}}, {}};
  for (const char* id : {"a", "b"}) ASSERT_EQ(home.run({"setup", id}, "", session).code, 0);
  ChildEnv failing = session;
  failing.set.emplace_back("VESK_TEST_FAULTS", "read-info:b=" + std::to_string(EIO));
  const RunResult r = home.run({"cleanup-session"}, "", failing);
  EXPECT_EQ(r.code, 1) << r.err;
  for (const char* line : {"STOPPED:a", "CLEANED:1", "could not read the record of b"}) {
    EXPECT_TRUE(holds(r.err, line)) << line << " missing from: " << r.err;
  }
  EXPECT_EQ(home.run({"list"}).out, "b\n");
}

// A message renamed in whose flush fails, or whose SENT cannot be written,
// may have been delivered: the sender is told so by a failure, and the
// message is there for a poll.
void unconfirmed_delivery(TempHome& home) {
  ASSERT_EQ(home.run({"setup", "r"}).code, 0);
  const RunResult unsynced =
      home.run({"deliver", "r", "s"}, "unsynced\n", with_faults("sync-inbox=" + std::to_string(EIO)));
  EXPECT_EQ(unsynced.code, 1) << unsynced.err;
  EXPECT_TRUE(holds(unsynced.err, "may have been delivered")) << unsynced.err;
  EXPECT_FALSE(holds(unsynced.err, "SENT")) << unsynced.err;
  const RunResult unsaid = home.run_shell(
      "echo unsaid | \"$VESK\" deliver r s 2>/dev/full; echo \"exit $?\"");
  EXPECT_EQ(unsaid.out, "exit 1\n");
  EXPECT_EQ(home.run({"poll", "r", "--once"}).out,
            "unsynced\n__REPLY_TO__:s\nunsaid\n__REPLY_TO__:s\n");
}

struct FaultRow {
  const char* name;
  void (*scenario)(TempHome& home);
};

std::ostream& operator<<(std::ostream& os, const FaultRow& row) { return os << row.name; }

const FaultRow fault_rows[] = {
    {"rename_without_the_flag", rename_without_the_flag},
    {"poll_ended_between_link_and_unlink", poll_ended_between_link_and_unlink},
    {"deliverer_ended_between_link_and_unlink", deliverer_ended_between_link_and_unlink},
    {"unremovable_temporary", unremovable_temporary},
    {"claimer_ended_between_lock_and_claim", claimer_ended_between_lock_and_claim},
    {"claim_of_a_live_pid_not_its_holder", claim_of_a_live_pid_not_its_holder},
    {"unreadable_record", unreadable_record},
    {"unconfirmed_delivery", unconfirmed_delivery},
};

class InjectedFault : public ::testing::TestWithParam<FaultRow> {};

TEST_P(InjectedFault, LeavesWhatALaterCommandExpects) {
  TempHome home;
  GetParam().scenario(home);
}

INSTANTIATE_TEST_SUITE_P(fault_table, InjectedFault, ::testing::ValuesIn(fault_rows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk_test
