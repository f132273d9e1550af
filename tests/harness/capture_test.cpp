// Where harness::print output goes: the running case's capture (also from a
// thread the case starts), standard output for threads that run no case, and
// straight through with --no-capture.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "harness/capture.hpp"
#include "harness_run.hpp"

namespace harness_test {
namespace {

void prints_from_helper_thread() {
  harness::print("from the case\n");
  // The binding is taken on the case's thread, when the lambda is made; asked for inside the
  // lambda, it would be that of the helper thread.
  std::thread helper([binding = harness::current_output()] {
    const harness::ScopedOutput scope(binding);
    harness::print("from its helper\n");
  });
  // Joined before the failure, so the helper's line comes ahead of the failure message and no
  // joinable thread is left to be destroyed, which would end the process.
  helper.join();
  harness::fail("failed after printing");
}

void prints_from_stray_thread() {
  std::thread stray([] { harness::print("stray line\n"); });
  stray.join();
}

void prints_and_fails() {
  harness::print("early words\n");
  harness::fail("late failure");
}

TEST(Capture, HelperThreadOutputJoinsItsCase) {
  const harness::CaseDesc table[] = {named_case("helper", prints_from_helper_thread)};
  const auto run = run_harness_on(table, {});
  EXPECT_NE(run.out.find("---- helper stdout ----\nfrom the case\nfrom its helper\nthread 'helper'"),
            std::string::npos)
      << run.out;
  // The first and last match are the same place, so the line came out once, not both captured and
  // written straight through.
  EXPECT_EQ(run.out.find("from its helper"), run.out.rfind("from its helper"));
}

TEST(Capture, UnboundThreadWritesToStandardOutput) {
  const harness::CaseDesc table[] = {named_case("stray", prints_from_stray_thread)};
  const auto run = run_harness_on(table, {{"--show-output"}});
  // The stray line stands between the run's head and the case's result, so it was not held back
  // for a section of its own.
  EXPECT_NE(run.out.find("\nrunning 1 test\nstray line\ntest stray ... ok\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("---- stray stdout ----"), std::string::npos) << run.out;
}

TEST(Capture, NoCaptureWritesThroughAndListsFailuresByName) {
  harness::CaseDesc loud = named_case("loud", prints_and_fails);
  loud.source_file = "cases/loud.cpp";
  const harness::CaseDesc table[] = {loud};
  const auto run = run_harness_on(table, {{"--no-capture"}});
  // The first failures block is empty because the case's words already went out above its result
  // line; only the list of names follows.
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
