// Claims under stress: a claim is held exactly while its poll lives, even
// where /proc is missing; a failure of the system around a message never
// loses it or hands it out twice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/sanitized.hpp"
#include "vesk_runner.hpp"
#include "tests/common/holds.hpp"

namespace vesk_test {
namespace {

namespace fs = std::filesystem;

using test_common::holds;

// Sanitizer runtimes read /proc as the tool starts.
constexpr bool runtime_reads_proc = test_common::address_sanitized;

// Poll A claims a large message and blocks writing it (its reader waits on
// a gate); poll B serves the same inbox meanwhile and is sent a marker.
// Then A's reader reads, and the counts of each poll's hand-outs are shown.
// Exit 77: /proc cannot be hidden here; 76: the tool cannot start without it.
constexpr const char* slow_writer_scenario = R"sh(
mount -t tmpfs none /proc 2>/dev/null || exit 77
[ -e /proc/self/stat ] && exit 77
"$VESK" help >/dev/null 2>&1 || exit 76
inbox="$ZEM_HOME/veskery/r/inbox"
"$VESK" setup r 2>/dev/null || exit 3
head -c 300000 /dev/zero | tr '\0' x | "$VESK" deliver r s 2>/dev/null || exit 4
mkfifo "$HOME/gate" || exit 5
"$VESK" poll r --once 2>"$HOME/a.err" | { read go < "$HOME/gate"; cat > "$HOME/a.out"; } &
i=0
until ls -a "$inbox" | grep -q '\.claim\.'; do
  i=$((i + 1)); [ "$i" -gt 3000 ] && exit 6; sleep 0.01
done
"$VESK" poll r > "$HOME/b.out" 2>"$HOME/b.err" &
b=$!
echo marker | "$VESK" deliver r m 2>/dev/null || exit 7
i=0
until grep -q '^__REPLY_TO__:m$' "$HOME/b.out"; do
  i=$((i + 1)); [ "$i" -gt 3000 ] && exit 8; sleep 0.01
done
echo go > "$HOME/gate"
wait %1
"$VESK" stop r 2>/dev/null
wait "$b"
echo "a=$(grep -c '^__REPLY_TO__:s$' "$HOME/a.out") b=$(grep -c '^__REPLY_TO__:s$' "$HOME/b.out")"
)sh";

// Regression: with /proc hidden, a serving poll took for dead a poll that
// was alive and writing, took its claim over and wrote the message again.
TEST(Liveness, TwoLivePollsAndASlowWriterWithoutProcHandOutOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "hiding /proc needs a mount namespace, made as root";
  TempHome home;
  RunResult r =
      home.run_shell("exec unshare --mount --propagation private /bin/sh -c \"$SCENARIO\"", "",
                     {{{"SCENARIO", slow_writer_scenario}}, {}});
  if (r.code == 77) GTEST_SKIP() << "cannot hide /proc in a mount namespace here: " << r.err;
  if (r.code == 76 && runtime_reads_proc) GTEST_SKIP() << "a sanitizer runtime cannot start without /proc";
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "a=1 b=0\n") << r.err;
}

struct TransientCase {
  const char* name;
  int err;
};

std::ostream& operator<<(std::ostream& os, const TransientCase& c) { return os << c.name; }

const TransientCase transient_cases[] = {
    {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"EIO", EIO}, {"ENOMEM", ENOMEM}};

class TransientOpenError : public ::testing::TestWithParam<TransientCase> {};

// Regression: any failure to open a claimed message set it aside for good,
// as if the message were damaged.
TEST_P(TransientOpenError, FailsThePollAndLeavesTheMessageWaiting) {
  TempHome home;
  ASSERT_EQ(home.run({"setup", "r"}).code, 0);
  ASSERT_EQ(home.run({"deliver", "r", "s"}, "kept\n").code, 0);
  const std::vector<std::string> before = file_names(home.listener("r") / "inbox");
  RunResult failed = home.run({"poll", "r", "--once"}, "",
                              with_faults("open-message=" + std::to_string(GetParam().err)));
  EXPECT_EQ(failed.code, 1) << failed.err;
  EXPECT_EQ(failed.out, "");
  EXPECT_TRUE(holds(failed.err, std::strerror(GetParam().err))) << failed.err;
  EXPECT_FALSE(holds(failed.err, "set aside")) << failed.err;
  EXPECT_EQ(file_names(home.listener("r") / "inbox"), before);
  EXPECT_EQ(home.run({"poll", "r", "--once"}).out, "kept\n__REPLY_TO__:s\n");
}

INSTANTIATE_TEST_SUITE_P(Vesk, TransientOpenError, ::testing::ValuesIn(transient_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Regression: a claim that could not be removed after its message was
// written was dropped silently, and handed out again.
TEST(ClaimRemoval, ThatFailsIsReportedAndTheMessageNotHandedOutAgain) {
  TempHome home;
  ASSERT_EQ(home.run({"setup", "r"}).code, 0);
  ASSERT_EQ(home.run({"deliver", "r", "s"}, "first\n").code, 0);
  RunResult failed =
      home.run({"poll", "r", "--once"}, "", with_faults("remove-claim=" + std::to_string(EIO)));
  EXPECT_EQ(failed.code, 1) << failed.err;
  EXPECT_EQ(failed.out, "first\n__REPLY_TO__:s\n");
  EXPECT_TRUE(holds(failed.err, "cannot remove")) << failed.err;
  EXPECT_TRUE(holds(failed.err, std::strerror(EIO))) << failed.err;
  ASSERT_EQ(home.run({"deliver", "r", "s"}, "second\n").code, 0);
  EXPECT_EQ(home.run({"poll", "r", "--once"}).out, "second\n__REPLY_TO__:s\n");
}

// Regression: cleanup-session stopped at the first listener it could not
// stop, leaving the session's others online and no CLEANED line.
TEST(CleanupSession, GoesOnPastAListenerItCannotStop) {
  TempHome home;
  const ChildEnv session{{{"VESK_SESSION_ID", "s1"}}, {}};
  for (const char* id : {"a", "b", "c"}) ASSERT_EQ(home.run({"setup", id}, "", session).code, 0);
  ASSERT_EQ(home.run({"setup", "other"}, "", {{{"VESK_SESSION_ID", "s2"}}, {}}).code, 0);
  ChildEnv failing = session;
  failing.set.emplace_back("VESK_TEST_FAULTS", "unregister:b=" + std::to_string(EIO));
  RunResult r = home.run({"cleanup-session"}, "", failing);
  EXPECT_EQ(r.code, 1) << r.err;
  for (const char* line : {"STOPPED:a", "STOPPED:c", "CLEANED:2", "could not stop b"}) {
    EXPECT_TRUE(holds(r.err, line)) << line << " missing from: " << r.err;
  }
  EXPECT_EQ(home.run({"list"}).out, "b\nother\n");
}

}  // namespace
}  // namespace vesk_test
