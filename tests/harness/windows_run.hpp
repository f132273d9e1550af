#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/case/case.hpp"
#include "tests/common/scratch.hpp"

namespace harness_test {

/// A program's path from the build as Windows names it (a tree built on
/// Linux has Unix paths, which wine serves as drive Z:).
inline std::string windows_path(std::string path) {
  if (!path.empty() && path.front() == '/') {
    for (char& c : path) c = c == '/' ? '\\' : c;
    path = "Z:" + path;
  }
  return path;
}

/// The Windows fake tool's path as Windows names it.
inline std::string windows_fake_tool() { return windows_path(WIN_FAKE_TOOL); }

/// A row of a case table: `name` runs `body`.
constexpr harness::CaseDesc named(std::string_view name, harness::CaseBody body) {
  harness::CaseDesc desc;
  desc.name = name;
  desc.body = body;
  return desc;
}

/// A case body's part that makes a home and runs the fake tool's `record`
/// with the file the run's environment names in `variable`: the tool writes
/// its process id and its home there and never ends.
inline void record_and_hang(const harness::CaseContext& context, std::string_view variable) {
  const auto record = context.environment().find(variable);
  if (!record) harness::fail("the run's environment names no record file");
  const auto home = frame::make_home(context);
  frame::run_tool(frame::vesk_cmd(home).arg("record").arg(std::string(*record)));
}

/// What a hanging case's tool recorded: its process id and its home.
struct Record {
  DWORD pid = 0;
  std::filesystem::path home;
};

/// The record the tool writes at `path`, once the file is there; waits while
/// `waiting()` holds, at most `hang_guard`. Nothing when the file never came
/// or does not hold a record.
template <typename Waiting>
std::optional<Record> wait_for_record(const std::filesystem::path& path,
                                      std::chrono::seconds hang_guard, Waiting waiting) {
  const auto give_up = std::chrono::steady_clock::now() + hang_guard;
  while (!std::filesystem::exists(path) && waiting() &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(path, std::ios::binary);
  Record record;
  std::string home;
  if (!(in >> record.pid) || !in.ignore(1) || !std::getline(in, home)) return std::nullopt;
  record.home = test_common::from_utf8(home);
  return record;
}

/// wait_for_record with nothing else to stop the wait.
inline std::optional<Record> wait_for_record(const std::filesystem::path& path,
                                             std::chrono::seconds hang_guard) {
  return wait_for_record(path, hang_guard, [] { return true; });
}

}  // namespace harness_test
