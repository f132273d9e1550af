// Where a case's printed text goes: the case's own output (also from a
// thread the case starts with a copy of its context), the console's stdout
// for text a thread of the case writes after the case ended, standard output
// for a context that belongs to no case, and straight through with
// --no-capture.

#include <gtest/gtest.h>

#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "harness/case/case_output.hpp"
#include "harness/case/case_resources.hpp"
#include "harness/run/case_runner.hpp"
#include "harness/report/console.hpp"
#include "harness_run.hpp"

namespace harness_test {
namespace {

using test_common::named_case;

void prints_from_helper_thread(const harness::CaseContext& context) {
  context.print("from the case\n");
  std::thread helper([context] { context.print("from its helper\n"); });
  helper.join();
  harness::fail("failed after printing");
}

void prints_and_fails(const harness::CaseContext& context) {
  context.print("early words\n");
  harness::fail("late failure");
}

TEST(CaseOutput, HelperThreadOutputJoinsItsCase) {
  const harness::CaseDesc table[] = {named_case("helper", prints_from_helper_thread)};
  const auto run = run_harness_on(table, {});
  EXPECT_NE(run.out.find("---- helper stdout ----\nfrom the case\nfrom its helper\nthread 'helper'"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("from its helper"), run.out.rfind("from its helper"));
}

// A thread the case leaves behind, told when to write once its case is over.
std::promise<void> case_over;
std::thread straggler;

void leaves_a_late_writer(const harness::CaseContext& context) {
  context.print("on time\n");
  straggler = std::thread([context, over = case_over.get_future()]() mutable {
    over.wait();
    context.print("after the end\n");
  });
}

// Regression: text written after the case's output was closed must not be
// appended to a capture nobody reads any more, nor dropped.
TEST(CaseOutput, TextWrittenAfterTheCaseEndedReachesTheConsole) {
  std::ostringstream out;
  std::ostringstream err;
  harness::Console console(out, err, false);
  case_over = std::promise<void>();
  const harness::CaseDesc desc = named_case("late", leaves_a_late_writer);
  const harness::CaseResult result = harness::run_case(
      desc, harness::RunConfig{}, console, std::make_shared<harness::CaseResources>());
  EXPECT_EQ(result.outcome, harness::Outcome::ok) << result.output;
  EXPECT_EQ(result.output, "on time\n");
  EXPECT_EQ(out.str(), "");
  case_over.set_value();
  ASSERT_TRUE(straggler.joinable());
  straggler.join();
  EXPECT_EQ(out.str(), "after the end\n");
  EXPECT_EQ(err.str(), "");
}

TEST(CaseOutput, AContextOfNoCaseWritesToStandardOutput) {
  std::ostringstream captured;
  std::streambuf* const stdout_buffer = std::cout.rdbuf(captured.rdbuf());
  const harness::CaseContext outside("/no/tool", process::Environment());
  std::thread([outside] { outside.print("from a thread of no case\n"); }).join();
  outside.print("and from the test\n");
  std::cout.rdbuf(stdout_buffer);
  EXPECT_EQ(captured.str(), "from a thread of no case\nand from the test\n");
  EXPECT_EQ(outside.resources(), nullptr);
  EXPECT_EQ(outside.transcript(), nullptr);
}

TEST(CaseOutput, NoCaptureWritesThroughAndListsFailuresByName) {
  harness::CaseDesc loud = named_case("loud", prints_and_fails);
  loud.source_file = "cases/loud.cpp";
  const harness::CaseDesc table[] = {loud};
  const auto run = run_harness_on(table, {{"--no-capture"}});
  EXPECT_EQ(mask_duration(run.out),
            "\nrunning 1 test\nearly words\ntest loud ... FAILED\n"
            "\nfailures:\n\nfailures:\n    loud\n"
            "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in X.XXs\n\n");
  EXPECT_NE(run.err.find("thread 'loud' failed at "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(":\nlate failure\nrerun: native_vesk loud --exact\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.status, 101);
}

}  // namespace
}  // namespace harness_test
