// Portable parts of starting a child: the environment it starts with and the
// Windows command line. Built on every system (also in the Windows tree).
#include "process/environment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "process/windows_command_line.hpp"

namespace {

using Entries = std::vector<std::string>;
using process::NameCase;

TEST(Environment, FindsTheFirstEntryOfANameAndTellsEmptyFromUnset) {
  // A name ends at the first '=', so EQ=a=b gives a=b. BARE has no '=' and still counts as set,
  // with an empty value.
  const process::Environment environment(
      Entries{"PATH=/bin", "EMPTY=", "BARE", "TWICE=first", "TWICE=second", "EQ=a=b"},
      NameCase::exact);
  EXPECT_EQ(environment.find("PATH"), "/bin");
  EXPECT_EQ(environment.find("EMPTY"), "");
  EXPECT_EQ(environment.find("BARE"), "");
  EXPECT_EQ(environment.find("TWICE"), "first");
  EXPECT_EQ(environment.find("EQ"), "a=b");
  // An unset name gives a false result, not the empty string that EMPTY and BARE give. PAT is only
  // the start of PATH, so it does not match.
  EXPECT_FALSE(environment.find("PAT"));
  EXPECT_FALSE(environment.find("path"));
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
  // Two pairs of one name leave a single entry: H=/first then H=/second on an empty base gives
  // H=/second alone.
  const Row rows[] = {
      {"an existing entry keeps its place", {"A=1", "B=2"}, {{"A", "9"}}, {}, {"A=9", "B=2"}},
      {"a new one goes last", {"A=1"}, {{"C", "3"}}, {}, {"A=1", "C=3"}},
      {"a later pair wins", {}, {{"H", "/first"}, {"H", "/second"}}, {}, {"H=/second"}},
      {"removal takes every entry of the name", {"A=1", "S=x", "S=y"}, {}, {"S"}, {"A=1"}},
      {"removing an unset name is harmless", {"A=1"}, {}, {"Z"}, {"A=1"}},
      {"a name is matched whole", {"AB=1", "A=2"}, {{"A", "3"}}, {}, {"AB=1", "A=3"}},
      {"a value may hold '='", {"B=2=3"}, {{"N", "x=y"}}, {}, {"B=2=3", "N=x=y"}},
  };
  for (const Row& row : rows) {
    const process::Environment base(row.base, NameCase::exact);
    EXPECT_EQ(base.with(row.set, row.remove), row.expected) << row.what;
    EXPECT_EQ(base.entries(), row.base) << row.what << ": the base must not change";
  }
}

TEST(Environment, NamesCompareAsTheSystemDoes) {
  const Entries base{"Path=C:\\bin", "=C:=C:\\dir", "home=x"};
  const process::Environment windows(base, NameCase::ignored);
  // PATH matches Path, so the entry keeps its place but takes the spelling of the new name; HOME
  // removes home=x.
  EXPECT_EQ(windows.with({{"PATH", "D:\\bin"}}, {"HOME"}), (Entries{"PATH=D:\\bin", "=C:=C:\\dir"}));
  EXPECT_EQ(windows.find("path"), "C:\\bin");
  // A leading '=' belongs to the name: =C:=C:\dir is split at its second '=', into =C: and C:\dir.
  EXPECT_EQ(windows.find("=C:"), "C:\\dir");
  const process::Environment posix(base, NameCase::exact);
  // With exact case PATH is a new name and goes last, and HOME matches nothing, so home=x stays.
  EXPECT_EQ(posix.with({{"PATH", "D:\\bin"}}, {"HOME"}),
            (Entries{"Path=C:\\bin", "=C:=C:\\dir", "home=x", "PATH=D:\\bin"}));
  EXPECT_FALSE(posix.find("path"));
}

TEST(WindowsCommandLine, QuotesByTheRuntimeRules) {
  const struct {
    std::string argument;
    std::string quoted;
  } rows[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(process::quote_windows_argument(row.argument), row.quoted) << row.argument;
  }
  EXPECT_EQ(process::windows_command_line("C:\\Program Files\\t.exe", {"a b", "c"}),
            "\"C:\\Program Files\\t.exe\" \"a b\" c");
}

}  // namespace
