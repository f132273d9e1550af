#include "process/environment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Entries = std::vector<std::string>;

TEST(Environment, FindsTheFirstEntryOfANameAndTellsEmptyFromUnset) {
  const process::Environment environment(
      Entries{"PATH=/bin", "EMPTY=", "BARE", "TWICE=first", "TWICE=second", "EQ=a=b"});
  EXPECT_EQ(environment.find("PATH"), "/bin");
  EXPECT_EQ(environment.find("EMPTY"), "");
  EXPECT_EQ(environment.find("BARE"), "");
  EXPECT_EQ(environment.find("TWICE"), "first");
  EXPECT_EQ(environment.find("EQ"), "a=b");
  EXPECT_FALSE(environment.find("PAT"));
  EXPECT_FALSE(environment.find("MISSING"));
  EXPECT_FALSE(process::Environment().find("PATH"));
}

TEST(Environment, ChangesApplyInOrderOnACopy) {
  struct Row {
    const char* what;
    Entries base;
    std::vector<std::pair<std::string, std::string>> set;
    Entries remove;
    Entries expected;
  };
  const Row rows[] = {
      {"an existing entry keeps its place", {"A=1", "B=2"}, {{"A", "9"}}, {}, {"A=9", "B=2"}},
      {"a new one goes last", {"A=1"}, {{"C", "3"}}, {}, {"A=1", "C=3"}},
      {"a later pair wins", {}, {{"H", "/first"}, {"H", "/second"}}, {}, {"H=/second"}},
      {"removal takes every entry of the name", {"A=1", "S=x", "S=y"}, {}, {"S"}, {"A=1"}},
      {"removing an unset name is harmless", {"A=1"}, {}, {"Z"}, {"A=1"}},
      {"a name is matched whole", {"AB=1", "A=2"}, {{"A", "3"}}, {}, {"AB=1", "A=3"}},
  };
  for (const Row& row : rows) {
    const process::Environment base(row.base);
    EXPECT_EQ(base.with(row.set, row.remove), row.expected) << row.what;
    EXPECT_EQ(base.entries(), row.base) << row.what << ": the base must not change";
  }
}

}  // namespace
