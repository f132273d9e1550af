// The suite's end of the link to its guardian on Windows, an overlapped pipe:
// records reach the guardian whole and in order, a guardian that reads
// slowly or not at all never holds the run up, and one that has gone is
// said once.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "guardian_link_checks.hpp"
#include "harness/guardian/guardian_link.hpp"
#include "process/pipe_windows.hpp"

namespace {

using namespace std::string_literals;
using harness_test::Notices;

// What the guardian's end holds now, message by message; it is not read
// past what has arrived.
std::vector<std::string> received(HANDLE guardian) {
  std::string bytes;
  DWORD available = 0;
  while (::PeekNamedPipe(guardian, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    std::string chunk(available, '\0');
    DWORD got = 0;
    if (!::ReadFile(guardian, chunk.data(), available, &got, nullptr)) break;
    bytes.append(chunk.data(), got);
  }
  return harness::take_framed(bytes);
}

TEST(GuardianLinkOnWindows, RecordsArriveWholeAndInOrder) {
  process::PipeEnds pipe = process::make_pipe(true);
  Notices notices;
  harness::GuardianLink link(std::move(pipe.parent), notices.notice());
  link.add_group(4242);
  link.add_home("C:\\Temp\\.tmpAbC123", {"USERPROFILE"});
  link.add_file("C:\\Temp\\report.xml.x1y2z3");
  link.group_reaped(4242);
  link.home_settled("C:\\Temp\\.tmpAbC123");
  link.file_settled("C:\\Temp\\report.xml.x1y2z3");
  link.finish(std::chrono::seconds(5));
  EXPECT_EQ(received(pipe.child.get()),
            (std::vector<std::string>{"G4242", "HC:\\Temp\\.tmpAbC123\0USERPROFILE\0"s,
                                      "FC:\\Temp\\report.xml.x1y2z3", "g4242",
                                      "hC:\\Temp\\.tmpAbC123", "fC:\\Temp\\report.xml.x1y2z3",
                                      "E"}));
  EXPECT_TRUE(notices.lines.empty());
  EXPECT_FALSE(link.linked());
}

TEST(GuardianLinkOnWindows, AGuardianThatHasGoneIsSaidOnce) {
  process::PipeEnds pipe = process::make_pipe(true);
  pipe.child.reset();
  Notices notices;
  harness::GuardianLink link(std::move(pipe.parent), notices.notice());
  link.add_group(1);
  link.add_home("C:\\Temp\\.tmpAbC123", {"USERPROFILE"});
  link.finish(std::chrono::seconds(5));
  ASSERT_EQ(notices.lines.size(), 1u);
  EXPECT_TRUE(notices.lines[0].starts_with("warning: the run's guardian has gone ("))
      << notices.lines[0];
  EXPECT_FALSE(link.linked());
}

// Were a record to wait for the guardian to read, this would never return.
TEST(GuardianLinkOnWindows, AGuardianThatStopsReadingIsGivenUpWithoutAWait) {
  process::PipeEnds pipe = process::make_pipe(true);
  Notices notices;
  harness::GuardianLink link(std::move(pipe.parent), notices.notice());
  ASSERT_NO_FATAL_FAILURE(
      harness_test::expect_given_up_past_the_backlog(link, notices, "C:\\Temp\\report.xml.x1y2z3"));
  // What was sent before the backlog arrived in order, and is all there is.
  const std::vector<std::string> got = received(pipe.child.get());
  EXPECT_FALSE(got.empty());
  for (const std::string& message : got) EXPECT_EQ(message, "FC:\\Temp\\report.xml.x1y2z3");
}

}  // namespace
