// The suite's end of the link to its guardian, over each kind of socket it
// takes (SOCK_SEQPACKET on Linux, a stream elsewhere): records reach the
// guardian whole and in order, however a stream's socket takes their bytes;
// a guardian that reads slowly or not at all never holds the run up, and
// one that has gone is said once.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "guardian_link_checks.hpp"
#include "harness/guardian/guardian_link.hpp"

namespace {

using namespace std::string_literals;
using harness_test::Notices;

struct Pair {
  int type;
  int suite = -1;
  int guardian = -1;
  explicit Pair(int socket_type) : type(socket_type) {
    int sockets[2];
    if (::socketpair(AF_UNIX, type, 0, sockets) != 0) return;
    suite = sockets[0];
    guardian = sockets[1];
  }
  ~Pair() {
    if (guardian >= 0) ::close(guardian);
  }
  // The messages in what the guardian read; a stream's bytes are framed,
  // and a frame not whole yet stays in `bytes`.
  std::vector<std::string> messages(std::string_view got, std::string& bytes) const {
    if (type != SOCK_STREAM) return {std::string(got)};
    bytes.append(got);
    return harness::take_framed(bytes);
  }
  // What has arrived, one message each; the link's socket is the link's.
  std::vector<std::string> received() const { return read(MSG_DONTWAIT); }
  // Everything, until the link closes.
  std::vector<std::string> received_to_the_end() const { return read(0); }

 private:
  std::vector<std::string> read(int flags) const {
    std::vector<std::string> all;
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    while (true) {
      const ssize_t got = ::recv(guardian, buffer.data(), buffer.size(), flags);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (std::string& message :
           messages(std::string_view(buffer.data(), static_cast<std::size_t>(got)), bytes)) {
        all.push_back(std::move(message));
      }
    }
    return all;
  }
};

class GuardianLinkOver : public testing::TestWithParam<int> {};

std::string socket_name(const testing::TestParamInfo<int>& info) {
  return info.param == SOCK_STREAM ? "Stream" : "Seqpacket";
}

INSTANTIATE_TEST_SUITE_P(Sockets, GuardianLinkOver, testing::Values(SOCK_SEQPACKET, SOCK_STREAM),
                         socket_name);

TEST_P(GuardianLinkOver, RecordsArriveWholeAndInOrder) {
  Pair pair(GetParam());
  ASSERT_GE(pair.suite, 0);
  Notices notices;
  harness::GuardianLink link(process::UniqueFd(pair.suite), notices.notice());
  link.add_group(4242);
  link.add_home("/tmp/.tmpAbC123", {"HOME", "ZEM_HOME"});
  link.add_file("/tmp/report.xml.x1y2z3");
  link.group_reaped(4242);
  link.home_settled("/tmp/.tmpAbC123");
  link.file_settled("/tmp/report.xml.x1y2z3");
  link.finish(std::chrono::seconds(5));
  EXPECT_EQ(pair.received(),
            (std::vector<std::string>{"G4242", "H/tmp/.tmpAbC123\0HOME\0ZEM_HOME\0"s,
                                      "F/tmp/report.xml.x1y2z3", "g4242", "h/tmp/.tmpAbC123",
                                      "f/tmp/report.xml.x1y2z3", "E"}));
  EXPECT_TRUE(notices.lines.empty());
  EXPECT_FALSE(link.linked());
}

// A small send buffer takes a long record's frame in parts, and none while
// the guardian is not reading: what was held back follows, in order and
// whole, once it reads again, and the clean end after it.
TEST_P(GuardianLinkOver, RecordsHeldBackByAFullSocketFollowWhole) {
  Pair pair(GetParam());
  ASSERT_GE(pair.suite, 0);
  const int small = 4096;
  ASSERT_EQ(::setsockopt(pair.suite, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  Notices notices;
  harness::GuardianLink link(process::UniqueFd(pair.suite), notices.notice());
  std::vector<std::string> sent;
  for (int index = 0; index < 200; ++index) {
    const std::string path = "/tmp/" + std::to_string(index) + std::string(6000, 'r');
    link.add_file(path);
    sent.push_back("F" + path);
  }
  sent.push_back("E");
  std::vector<std::string> received;
  std::thread guardian([&] { received = pair.received_to_the_end(); });
  // A hang guard: the guardian reads all of it long before.
  link.finish(std::chrono::seconds(60));
  guardian.join();
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent) << "records came back cut, mixed or out of order";
  EXPECT_TRUE(notices.lines.empty());
}

// A SIGPIPE at its default would end this test's process; none is left
// pending either, and the process's disposition is left as it was.
TEST_P(GuardianLinkOver, AGuardianThatHasGoneIsSaidOnceAndNeverRaisesSigpipe) {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &defaults, &previous), 0);
  Pair pair(GetParam());
  ASSERT_GE(pair.suite, 0);
  ::close(pair.guardian);
  pair.guardian = -1;
  Notices notices;
  harness::GuardianLink link(process::UniqueFd(pair.suite), notices.notice());
  link.add_group(1);
  link.add_home("/tmp/.tmpAbC123", {"HOME"});
  link.finish(std::chrono::seconds(5));
  sigset_t pending;
  ASSERT_EQ(::sigpending(&pending), 0);
  struct sigaction after {};
  ::sigaction(SIGPIPE, &previous, &after);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "a SIGPIPE was left pending";
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  ASSERT_EQ(notices.lines.size(), 1u);
  EXPECT_EQ(notices.lines[0],
            "warning: the run's guardian has gone (" + std::string(std::strerror(EPIPE)) +
                "): what the run leaves if the suite is killed stays behind\n");
  EXPECT_FALSE(link.linked());
}

// Were a record to wait for the guardian to read, this would never return.
TEST_P(GuardianLinkOver, AGuardianThatStopsReadingIsGivenUpWithoutAWait) {
  Pair pair(GetParam());
  ASSERT_GE(pair.suite, 0);
  Notices notices;
  harness::GuardianLink link(process::UniqueFd(pair.suite), notices.notice());
  ASSERT_NO_FATAL_FAILURE(
      harness_test::expect_given_up_past_the_backlog(link, notices, "/tmp/report.xml.x1y2z3"));
  // What was sent before the backlog arrived in order, and is all there is.
  const std::vector<std::string> received = pair.received();
  EXPECT_FALSE(received.empty());
  for (const std::string& message : received) EXPECT_EQ(message, "F/tmp/report.xml.x1y2z3");
}

// Over a byte stream (a stream socket, Windows' pipe) the messages come back
// as they went, however the bytes are cut, NUL bytes and all.
TEST(GuardianLink, FramedMessagesComeBackWholeFromAnyCut) {
  const std::vector<std::string> messages{"G4242", "H/tmp/.tmpAbC123\0HOME\0ZEM_HOME\0"s, "E",
                                          std::string(70000, 'f')};
  std::string stream;
  for (const std::string& message : messages) stream += harness::framed(message);
  for (const std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
    std::string bytes;
    std::vector<std::string> received;
    for (std::size_t at = 0; at < stream.size(); at += cut) {
      bytes += stream.substr(at, cut);
      for (std::string& message : harness::take_framed(bytes)) received.push_back(message);
    }
    EXPECT_EQ(received, messages) << "cut every " << cut << " bytes";
    EXPECT_TRUE(bytes.empty());
  }
}

}  // namespace
