#include "harness/system/host.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "harness/report/report_file.hpp"
#include "harness/text/wide_text.hpp"

namespace harness {

namespace {

constexpr int stdout_fd = 1;

}  // namespace

struct ReportStdout::State {
  bool terminal = false;
  bool color = false;
  HANDLE console = INVALID_HANDLE_VALUE;
  DWORD old_mode = 0;
  UINT old_code_page = 0;
  bool restored = false;
  std::optional<std::string> problem;
};

ReportStdout::ReportStdout() : state_(std::make_unique<State>()) {
  State& state = *state_;
  // Text mode would turn each line feed into CR LF and stop at a Ctrl+Z:
  // the report is to come out as written. No stdout at all has nothing to set.
  if (::_setmode(stdout_fd, _O_BINARY) < 0 && errno != EBADF) {
    state.problem =
        "cannot put stdout in binary mode: " + std::generic_category().message(errno);
  }
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || out == nullptr || !::GetConsoleMode(out, &mode)) return;
  state.terminal = true;
  state.console = out;
  state.old_mode = mode;
  state.old_code_page = ::GetConsoleOutputCP();
  // A console that refuses virtual terminal processing (an old Windows)
  // shows escapes as text: no colour there.
  state.color = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  if (state.old_code_page != CP_UTF8 && !::SetConsoleOutputCP(CP_UTF8)) {
    state.problem = "cannot show UTF-8 in the console: " + system_message(::GetLastError());
    state.old_code_page = 0;
  }
}

ReportStdout::~ReportStdout() { (void)restore(); }

bool ReportStdout::is_terminal() const { return state_->terminal; }

bool ReportStdout::shows_color() const { return state_->color; }

std::string ReportStdout::file_identity() const { return regular_file_identity(stdout_fd); }

std::optional<std::string> ReportStdout::setup_problem() const { return state_->problem; }

std::optional<std::string> ReportStdout::restore() {
  State& state = *state_;
  if (state.restored || !state.terminal) return std::nullopt;
  state.restored = true;
  std::optional<std::string> problem;
  if (!::SetConsoleMode(state.console, state.old_mode)) {
    problem = "cannot give the console its mode back: " + system_message(::GetLastError());
  }
  if (state.old_code_page != 0 && state.old_code_page != CP_UTF8 &&
      !::SetConsoleOutputCP(state.old_code_page) && !problem) {
    problem = "cannot give the console its code page back: " + system_message(::GetLastError());
  }
  return problem;
}

int close_stdout_copy() noexcept {
  const int copy = ::_dup(stdout_fd);
  if (copy < 0) return errno == EBADF ? 0 : errno;
  return ::_close(copy) == 0 ? 0 : errno;
}

std::optional<std::string> tool_start_problem(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(to_wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return system_message(::GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return system_message(ERROR_ACCESS_DENIED) + " (not a regular file)";
  }
  return std::nullopt;
}

StandardDescriptors standard_descriptors() { return {::_fileno(stdout), ::_fileno(stderr)}; }

// A file over a quota fails its write; no signal ends the process here.
std::optional<std::string> ignore_file_size_signal() { return std::nullopt; }

namespace {

// `word` as the ANSI code page has it, as the C runtime made `argv`: the
// system's best fit for what the page lacks.
std::string in_code_page(const wchar_t* word) {
  const int size = ::WideCharToMultiByte(CP_ACP, 0, word, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  if (::WideCharToMultiByte(CP_ACP, 0, word, -1, text.data(), size, nullptr, nullptr) != size) {
    return {};
  }
  text.pop_back();
  return text;
}

// The wide words that `argv` stands for, or nothing when it stands for none.
std::optional<std::vector<std::string>> wide_words(int argc, char** argv,
                                                   const wchar_t* const* words, int count) {
  if (argc <= 0 || count < argc) return std::nullopt;
  const wchar_t* const* tail = words + (count - argc);
  // The program's path is left out: it may have been read by other rules.
  for (int index = 1; index < argc; ++index) {
    if (argv[index] == nullptr || in_code_page(tail[index]) != argv[index]) return std::nullopt;
  }
  std::vector<std::string> result;
  for (int index = 0; index < argc; ++index) result.push_back(to_utf8(tail[index]));
  return result;
}

}  // namespace

std::vector<std::string> command_line_words(int argc, char** argv) {
  int count = 0;
  const std::unique_ptr<wchar_t*, decltype(&::LocalFree)> words(
      ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
  // Without the wide line (out of memory), the code page's is still a line.
  if (words) {
    if (auto wide = wide_words(argc, argv, words.get(), count)) return std::move(*wide);
  }
  return std::vector<std::string>(argv, argv + std::max(argc, 0));
}

std::vector<std::string> own_environment() {
  std::vector<std::string> entries;
  // The block is NAME=value strings, each ended by a NUL, the last by two.
  // Entries that start with '=' are the shell's per-drive folders, which a
  // child inherits the same way.
  wchar_t* const block = ::GetEnvironmentStringsW();
  if (block == nullptr) {
    throw std::runtime_error("cannot read the environment: " + system_message(::GetLastError()));
  }
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    entries.push_back(to_utf8(entry));
  }
  ::FreeEnvironmentStringsW(block);
  return entries;
}

}  // namespace harness
