// Every path that becomes text in the suite goes through harness::path_text,
// which gives UTF-8 on every system. On Windows a path's string() and
// generic_string() go through the system's code page, and Visual Studio's
// library throws for a character the page lacks (a home or report path
// would then end a case, or the run); u8string() is path_text's own
// business. Visual Studio cannot build here, so the sources are read: no
// type in them but std::filesystem::path has those members (std::string
// has none, string streams have str()), so a call of one is a path made
// text, whatever the expression before it; comments are left out. Sources
// for POSIX alone (`*_posix.cpp`, `*_linux.cpp`, `*_portable.cpp`), where a
// path is its bytes, may call them, and harness/text/path_text.cpp is
// path_text's home.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The numbers of the lines of `source` that make a path text themselves.
std::vector<int> paths_made_text(const std::string& source) {
  static const std::regex call(R"(\.(generic_)?(u8)?string\s*\(\s*\))");
  static const std::regex comments(R"(//.*$)");
  std::vector<int> found;
  std::istringstream lines(source);
  bool in_block_comment = false;
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    std::string code;
    for (std::size_t at = 0; at < line.size();) {
      const std::string_view rest = std::string_view(line).substr(at);
      if (in_block_comment) {
        const auto end = rest.find("*/");
        if (end == std::string_view::npos) break;
        in_block_comment = false;
        at += end + 2;
      } else if (rest.starts_with("/*")) {
        in_block_comment = true;
        at += 2;
      } else {
        code += line[at++];
      }
    }
    if (std::regex_search(std::regex_replace(code, comments, ""), call)) found.push_back(number);
  }
  return found;
}

struct Snippet {
  const char* code;
  std::vector<int> found;
};

class PathTextScan : public testing::TestWithParam<Snippet> {};

TEST_P(PathTextScan, FindsThePathsMadeText) {
  EXPECT_EQ(paths_made_text(GetParam().code), GetParam().found) << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(
    Snippets, PathTextScan,
    testing::Values(Snippet{"a = directory.path.string();\n", {1}},
                    Snippet{"f(entry.path().generic_string());\n", {1}},
                    Snippet{"x;\nstd::string s = p.filename().u8string( );\n", {2}},
                    Snippet{"line = fs::path(program).filename().string() + \" \";\n", {1}},
                    Snippet{"a = path_text(home.path());\n", {}},
                    Snippet{"return text.str();\n", {}},
                    Snippet{"std::string string();\nstd::string name = std::string(view);\n", {}},
                    Snippet{"x = 1;  // p.string() goes through the code page\n", {}},
                    Snippet{"/* p.string()\n   q.string() */ a = p.string();\n", {2}}),
    [](const testing::TestParamInfo<Snippet>& info) {
      return "Snippet" + std::to_string(info.index);
    });

bool for_posix_alone(const fs::path& file) {
  const std::string stem = file.stem().string();
  return stem.ends_with("_posix") || stem.ends_with("_linux") || stem.ends_with("_portable");
}

TEST(PathText, NoSourceMakesAPathTextButThroughPathText) {
  const fs::path root = HARNESS_TEST_SOURCE_ROOT;
  std::string breaches;
  std::size_t read = 0;
  for (const char* folder : {"harness", "frame", "process", "files", "cases"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::path& file = entry.path();
      const std::string name = file.lexically_relative(root).generic_string();
      if (!entry.is_regular_file() || for_posix_alone(file) || name == "harness/text/path_text.cpp") {
        continue;
      }
      if (file.extension() != ".cpp" && file.extension() != ".hpp") continue;
      std::ifstream in(file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      ++read;
      for (const int line : paths_made_text(text.str())) {
        breaches += name + ":" + std::to_string(line) + "\n";
      }
    }
  }
  EXPECT_GT(read, 50U) << "the sources were not found under " << root;
  EXPECT_EQ(breaches, "") << "a path made text other than through harness::path_text:\n"
                          << breaches;
}

}  // namespace
