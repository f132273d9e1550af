#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "harness/guardian/guardian_link.hpp"

namespace harness_test {

/// The notices a link gives, one line each.
struct Notices {
  std::vector<std::string> lines;
  harness::GuardianLink::Notice notice() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

/// Adds the record of `file` to `link`, whose guardian never reads, until
/// the link gives up; checks that it gave up past its backlog and said so
/// once, in `notices`.
inline void expect_given_up_past_the_backlog(harness::GuardianLink& link, const Notices& notices,
                                             const std::string& file) {
  std::size_t records = 0;
  while (link.linked() && records < 1000000) {
    link.add_file(file);
    ++records;
  }
  EXPECT_FALSE(link.linked());
  EXPECT_GT(records, harness::GuardianLink::backlog_limit);
  ASSERT_EQ(notices.lines.size(), 1u);
  EXPECT_NE(notices.lines[0].find("it fell 4096 records behind"), std::string::npos)
      << notices.lines[0];
}

}  // namespace harness_test
