// The poll: bodies byte for byte, wake-ups, exactly-once hand-out under
// concurrency, and recovery from a poll killed half-way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/sanitized.hpp"
#include "vesk_runner.hpp"

namespace vesk_test {
namespace {

using namespace std::chrono_literals;

std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

// For tests that start the tool thousands of times: in sanitizer builds the
// leak check at each exit would dominate the run time, and leaks are checked
// by every other test.
ChildEnv without_leak_check() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options =
      (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "detect_leaks=0";
  return {{{"ASAN_OPTIONS", options}}, {}};
}

struct BodyCase {
  std::string name;
  std::string body;
  std::string out;
};

std::ostream& operator<<(std::ostream& os, const BodyCase& c) { return os << c.name; }

const BodyCase body_cases[] = {
    {"line", "hello\n", "hello\n__REPLY_TO__:s\n"},
    {"no_line_end", "hello", "hello\n__REPLY_TO__:s\n"},
    {"empty", "", "\n__REPLY_TO__:s\n"},
    {"binary", all_bytes(), all_bytes() + "\n__REPLY_TO__:s\n"},
    {"large", std::string(1 << 20, 'z') + "\n", std::string(1 << 20, 'z') + "\n__REPLY_TO__:s\n"},
};

class Body : public ::testing::TestWithParam<BodyCase> {};

TEST_P(Body, ComesOutByteForByte) {
  TempHome home;
  home.run({"setup", "r"});
  ASSERT_EQ(home.run({"deliver", "r", "s"}, GetParam().body).code, 0);
  RunResult r = home.run({"poll", "r", "--once"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out == GetParam().out) << "output of " << r.out.size() << " bytes differs";
}

INSTANTIATE_TEST_SUITE_P(Vesk, Body, ::testing::ValuesIn(body_cases),
                         [](const auto& info) { return info.param.name; });

TEST(Body, PastTheLimitIsRefusedAndNothingQueued) {
  TempHome home;
  home.run({"setup", "r"});
  RunResult r = home.run({"deliver", "r", "s"}, std::string(16 * 1024 * 1024 + 1, 'b'));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("limit"), std::string::npos) << r.err;
  EXPECT_TRUE(file_names(home.listener("r") / "inbox").empty());
}

TEST(Wake, DeferredSendLeavesPollQuietNormalSendWakesIt) {
  TempHome home;
  auto poll = home.start({"poll", "parent", "--setup", "--once"});
  ASSERT_TRUE(poll->wait_for_err("READY:parent", 30s)) << poll->err();
  ASSERT_EQ(home.run({"send", "parent", "n", "--deferred"}, "DEFERRED\n").code, 0);
  std::this_thread::sleep_for(500ms);
  poll->read_available();
  EXPECT_FALSE(poll->ended());
  EXPECT_EQ(poll->out(), "");

  ASSERT_EQ(home.run({"send", "parent", "n"}, "REAL\n").code, 0);
  ASSERT_TRUE(poll->wait_end(30s)) << "normal send did not wake the poll";
  EXPECT_EQ(poll->finish(), 0);
  EXPECT_EQ(poll->out(), "DEFERRED\n__REPLY_TO__:n\nREAL\n__REPLY_TO__:n\n");
}

// "READY" comes after the poll's first look at the inbox, so a deferred
// message sent the moment it appears is never handed out by that look. The
// race is narrow, so it is run many times; a round where the poll has not
// reached its look yet cannot fail falsely, only miss. The race is hunted in
// the plain build, where a tool starts in a few milliseconds; under
// AddressSanitizer each start costs some 70 ms, and a sixth of the rounds
// still takes every step of the path through the sanitizer.
TEST(Wake, DeferredSendRightAfterReadyStaysQueued) {
  constexpr int rounds = test_common::address_sanitized ? 50 : 300;
  const ChildEnv env = without_leak_check();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempHome home;
    auto poll = home.start({"poll", "p", "--setup", "--once"}, env);
    ASSERT_TRUE(poll->wait_for_err("READY:p", 30s)) << poll->err();
    ASSERT_EQ(home.run({"send", "p", "n", "--deferred"}, "DEFERRED\n", env).code, 0);
    poll->read_available();
    ASSERT_FALSE(poll->ended()) << "the deferred message ended the poll: " << poll->out();
    ASSERT_EQ(poll->out(), "");
    ASSERT_EQ(home.run({"stop", "p"}, "", env).code, 0);
    ASSERT_TRUE(poll->wait_end(30s)) << "the poll did not end when stopped";
    EXPECT_EQ(poll->finish(), 0) << poll->err();
    ASSERT_EQ(poll->out(), "") << "the deferred message was handed out";
    home.run({"setup", "p"}, "", env);
    ASSERT_EQ(home.run({"poll", "p", "--once"}, "", env).out, "DEFERRED\n__REPLY_TO__:n\n");
  }
}

TEST(Wake, WaitingDeferredMessageIsHandedOutAtStart) {
  TempHome home;
  home.run({"setup", "r"});
  home.run({"send", "r", "s", "--deferred"}, "early\n");
  auto poll = home.start({"poll", "r", "--once"});
  ASSERT_TRUE(poll->wait_end(30s));
  EXPECT_EQ(poll->finish(), 0);
  EXPECT_EQ(poll->out(), "early\n__REPLY_TO__:s\n");
}

TEST(Wake, StoppingTheListenerEndsItsPoll) {
  TempHome home;
  auto poll = home.start({"poll", "r", "--setup"});
  ASSERT_TRUE(poll->wait_for_err("READY:r", 30s));
  home.run({"stop", "r"});
  ASSERT_TRUE(poll->wait_end(30s));
  EXPECT_EQ(poll->finish(), 0);
}

// Splits poll output into bodies (each delivered here as one line).
std::vector<std::string> bodies_in(const std::string& out) {
  std::vector<std::string> bodies;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t eol = out.find('\n', at);
    if (eol == std::string::npos) break;
    std::string line = out.substr(at, eol - at);
    if (line.rfind("__REPLY_TO__:", 0) != 0) bodies.push_back(line);
    at = eol + 1;
  }
  return bodies;
}

bool inbox_empty(const TempHome& home, const std::string& id) {
  for (const auto& name : file_names(home.listener(id) / "inbox")) {
    if (name.find(".msg") != std::string::npos) return false;
  }
  return true;
}

TEST(Concurrency, EveryMessageHandedOutExactlyOnce) {
  // Fewer messages under AddressSanitizer, as for the deferred send's race.
  constexpr int writers = 8;
  constexpr int per_writer = test_common::address_sanitized ? 100 : 500;
  TempHome home;
  ASSERT_EQ(home.run({"setup", "hub"}).code, 0);
  auto poll_a = home.start({"poll", "hub"});
  auto poll_b = home.start({"poll", "hub"});

  // Thousands of tool runs: see without_leak_check.
  const ChildEnv writer_env = without_leak_check();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      for (int m = 0; m < per_writer; ++m) {
        const std::string writer = 'w' + std::to_string(w);
        const std::string body = writer + "-m" + std::to_string(m) + '\n';
        RunResult r = home.run({"deliver", "hub", writer}, body, writer_env);
        if (r.code != 0) ++failures;
      }
    });
  }
  // The polls' pipes are drained meanwhile, or the polls would block.
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  auto handed_out = [&] {
    return bodies_in(poll_a->out()).size() + bodies_in(poll_b->out()).size();
  };
  while (failures == 0 && handed_out() < static_cast<std::size_t>(writers * per_writer) &&
         std::chrono::steady_clock::now() < deadline) {
    poll_a->read_available();
    poll_b->read_available();
    std::this_thread::sleep_for(20ms);
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(failures, 0);
  ASSERT_TRUE(inbox_empty(home, "hub"));
  home.run({"stop", "hub"});
  ASSERT_TRUE(poll_a->wait_end(5s));
  ASSERT_TRUE(poll_b->wait_end(5s));
  EXPECT_EQ(poll_a->finish(), 0);
  EXPECT_EQ(poll_b->finish(), 0);

  std::map<std::string, int> seen;
  for (const auto* poll : {poll_a.get(), poll_b.get()}) {
    for (const auto& body : bodies_in(poll->out())) ++seen[body];
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(writers * per_writer));
  for (const auto& [body, count] : seen) EXPECT_EQ(count, 1) << body;
}

TEST(Recovery, NextPollHandsOutWhatAKilledPollLeft) {
  constexpr int total = 150;
  const std::string padding(1000, '.');
  TempHome home;
  home.run({"setup", "r"});
  for (int i = 0; i < total; ++i) {
    ASSERT_EQ(home.run({"deliver", "r", "s"}, "msg-" + std::to_string(i) + padding + "\n").code,
              0);
  }
  // Nobody reads its stdout, so it blocks once the pipe is full, holding a
  // claim; it is killed there. Blocked, it holds one claim for good; one
  // still handing out (slowly, on a loaded machine) changes its claim.
  auto first = home.start({"poll", "r", "--once"});
  auto claim = [&] {
    for (const auto& name : file_names(home.listener("r") / "inbox")) {
      if (name.find(".claim.") != std::string::npos) return name;
    }
    return std::string();
  };
  std::string held;
  for (int i = 0; i < 300; ++i) {
    const std::string now = claim();
    if (!now.empty() && now == held) break;
    held = now;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(held.empty());
  ASSERT_EQ(claim(), held);
  first->kill_now();
  first->finish();

  RunResult second = home.run({"poll", "r", "--once"});
  EXPECT_EQ(second.code, 0);
  std::set<std::string> done_first;
  for (const auto& b : bodies_in(first->out())) done_first.insert(b);
  std::set<std::string> all = done_first;
  int overlap = 0;
  for (const auto& b : bodies_in(second.out)) {
    overlap += done_first.count(b) > 0;
    all.insert(b);
  }
  EXPECT_LT(done_first.size(), static_cast<std::size_t>(total));
  EXPECT_EQ(all.size(), static_cast<std::size_t>(total));
  // Only the message cut off mid-write may come out twice.
  EXPECT_LE(overlap, 1);
  EXPECT_TRUE(inbox_empty(home, "r"));
}

TEST(Recovery, PollWhoseReaderIsGoneFailsAndKeepsTheMessage) {
  TempHome home;
  auto first = home.start({"poll", "r", "--setup", "--once"});
  ASSERT_TRUE(first->wait_for_err("READY:r", 30s));
  first->close_out();
  ASSERT_EQ(home.run({"deliver", "r", "s"}, "kept\n").code, 0);
  ASSERT_TRUE(first->wait_end(30s));
  EXPECT_NE(first->finish(), 0);
  RunResult second = home.run({"poll", "r", "--once"});
  EXPECT_EQ(second.out, "kept\n__REPLY_TO__:s\n");
}

}  // namespace
}  // namespace vesk_test
