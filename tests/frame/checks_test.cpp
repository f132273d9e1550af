#include "frame/checks.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "harness/case.hpp"

namespace {

// The message a failing check ends the case with; "" when it passes.
std::string failure_of(const std::function<void()>& check) {
  try {
    check();
  } catch (const harness::CaseFailure& failure) {
    return failure.what();
  }
  return "";
}

frame::RunOutput ended(std::optional<int> code, std::optional<int> signal) {
  frame::RunOutput output;
  output.status.code = code;
  output.status.signal = signal;
  return output;
}

const frame::RunOutput exited_3 = ended(3, std::nullopt);
const frame::RunOutput signalled = ended(std::nullopt, 9);

TEST(CheckExit, MessageForms) {
  const struct {
    std::string_view name;
    std::function<void()> check;
    std::string expected;
  } rows[] = {
      {"passes", [] { frame::check_exit(exited_3, 3, "exit 3"); }, ""},
      {"signalled_passes_as_minus_one", [] { frame::check_exit(signalled, -1); }, ""},
      {"with_message", [] { frame::check_exit(exited_3, 0, "deliver should exit 0"); },
       "assertion `left == right` failed: deliver should exit 0\n  left: 3\n right: 0"},
      {"filled", [] { frame::check_exit(exited_3, 0, "send failed: {}", "boom {}"); },
       "assertion `left == right` failed: send failed: boom {}\n  left: 3\n right: 0"},
      {"no_message", [] { frame::check_exit(signalled, 0); },
       "assertion `left == right` failed\n  left: -1\n right: 0"},
  };
  for (const auto& row : rows) EXPECT_EQ(failure_of(row.check), row.expected) << row.name;
}

TEST(CheckContains, FailureShowsTheWholeTextUnchanged) {
  const std::string text = "line \"one\"\n\tREADY:other\n";
  const std::string message = "setup stderr should contain 'READY:testid', got: {}";
  EXPECT_EQ(failure_of([&] { frame::check_contains(text, "READY:testid", message); }),
            "setup stderr should contain 'READY:testid', got: " + text);
  EXPECT_EQ(failure_of([&] { frame::check_contains(text, "READY:other", message); }), "");
  EXPECT_EQ(failure_of([&] { frame::check_contains(text, "ready:other", message); }),
            "setup stderr should contain 'READY:testid', got: " + text);
}

TEST(CheckNotContains, FailsWhenTheNeedleIsThere) {
  EXPECT_EQ(failure_of([] { frame::check_not_contains("has Usage: x", "Usage:", "[{}]"); }),
            "[has Usage: x]");
  EXPECT_EQ(failure_of([] { frame::check_not_contains("has usage: x", "Usage:", "[{}]"); }), "");
}

TEST(Check, MessageStandsAsIs) {
  EXPECT_EQ(failure_of([] { frame::check(false, "assertion failed: {} stays"); }),
            "assertion failed: {} stays");
  EXPECT_EQ(failure_of([] { frame::check(true, "unused"); }), "");
}

TEST(Check, ReportsTheCallersPosition) {
  const unsigned line = __LINE__ + 2;
  try {
    frame::check(false, "x");
    ADD_FAILURE();
  } catch (const harness::CaseFailure& failure) {
    EXPECT_EQ(failure.where().line(), line);
    EXPECT_NE(std::string_view(failure.where().file_name()).find("checks_test.cpp"),
              std::string_view::npos);
  }
}

}  // namespace
