// Portable parts of starting a child: the environment it starts with and the
// Windows command line. Built on every system (also in the Windows tree).
#include "process/environment.hpp"

#include <gtest/gtest.h>

#include "process/windows_command_line.hpp"

namespace {

using process::child_environment;
using process::NameCase;

process::SpawnRequest changes(std::vector<std::pair<std::string, std::string>> set,
                              std::vector<std::string> remove) {
  process::SpawnRequest request;
  request.env_set = std::move(set);
  request.env_remove = std::move(remove);
  return request;
}

TEST(ChildEnvironment, SetReplacesInPlaceAddsAtTheEndAndRemoves) {
  const std::vector<std::string> base{"A=1", "HOME=/old", "B=2=3", "GONE=x"};
  const auto entries = child_environment(
      base, changes({{"HOME", "/new"}, {"NEW", "v"}, {"NEW", "w"}}, {"GONE"}), NameCase::exact);
  EXPECT_EQ(entries, (std::vector<std::string>{"A=1", "HOME=/new", "B=2=3", "NEW=w"}));
}

TEST(ChildEnvironment, NamesCompareAsTheSystemDoes) {
  const std::vector<std::string> base{"Path=C:\\bin", "=C:=C:\\dir", "home=x"};
  const auto request = changes({{"PATH", "D:\\bin"}}, {"HOME"});
  EXPECT_EQ(child_environment(base, request, NameCase::ignored),
            (std::vector<std::string>{"PATH=D:\\bin", "=C:=C:\\dir"}));
  EXPECT_EQ(child_environment(base, request, NameCase::exact),
            (std::vector<std::string>{"Path=C:\\bin", "=C:=C:\\dir", "home=x", "PATH=D:\\bin"}));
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
