// The suite's end of the link to its guardian: records reach the guardian
// whole and in order, a guardian that reads slowly or not at all never holds
// the run up, and one that has gone is said once.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "guardian_link_checks.hpp"
#include "harness/guardian/guardian_link.hpp"

namespace {

using namespace std::string_literals;
using harness_test::Notices;

struct Pair {
  int suite = -1;
  int guardian = -1;
  Pair() {
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) return;
    suite = sockets[0];
    guardian = sockets[1];
  }
  ~Pair() {
    if (guardian >= 0) ::close(guardian);
  }
  // What has arrived, one message each; the link's socket is the link's.
  std::vector<std::string> received() const {
    std::vector<std::string> messages;
    char buffer[4096];
    while (true) {
      const ssize_t got = ::recv(guardian, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) break;
      messages.emplace_back(buffer, static_cast<std::size_t>(got));
    }
    return messages;
  }
};

TEST(GuardianLink, RecordsArriveWholeAndInOrder) {
  Pair pair;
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

// Over a byte stream (Windows' pipe) the messages come back as they went,
// however the bytes are cut, NUL bytes and all.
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

TEST(GuardianLink, AGuardianThatHasGoneIsSaidOnceAndNeverRaisesSigpipe) {
  Pair pair;
  ASSERT_GE(pair.suite, 0);
  ::close(pair.guardian);
  pair.guardian = -1;
  Notices notices;
  harness::GuardianLink link(process::UniqueFd(pair.suite), notices.notice());
  link.add_group(1);
  link.add_home("/tmp/.tmpAbC123", {"HOME"});
  link.finish(std::chrono::seconds(5));
  ASSERT_EQ(notices.lines.size(), 1u);
  EXPECT_EQ(notices.lines[0],
            "warning: the run's guardian has gone (" + std::string(std::strerror(EPIPE)) +
                "): what the run leaves if the suite is killed stays behind\n");
  EXPECT_FALSE(link.linked());
}

// Were a record to wait for the guardian to read, this would never return.
TEST(GuardianLink, AGuardianThatStopsReadingIsGivenUpWithoutAWait) {
  Pair pair;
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

}  // namespace
