/*
 * Keeps opening lines, blocks and closing lines as separate lists under one lock and joins them
 * only when the text is asked for. `add` hands out a block's index, which `append` takes later, so
 * runs that overlap in time extend their own blocks.
 */
#include "harness/case/transcript.hpp"

#include <algorithm>
#include <utility>

#include "harness/text/text.hpp"

namespace harness {

Transcript::Transcript() : start_(std::chrono::steady_clock::now()) {}

std::size_t Transcript::add(std::string text) {
  std::lock_guard guard(lock_);
  blocks_.push_back(std::move(text));
  return blocks_.size() - 1;
}

void Transcript::append(std::size_t block, std::string_view text) {
  std::lock_guard guard(lock_);
  if (block < blocks_.size()) blocks_[block].append(text);
}

std::string Transcript::elapsed() const { return elapsed_at(std::chrono::steady_clock::now()); }

// `start_` is const, so it is read without the lock. A time before it is raised to it, which gives
// zero and never a negative number.
std::string Transcript::elapsed_at(std::chrono::steady_clock::time_point at) const {
  return '+' + seconds_2(std::max(at, start_) - start_) + " s";
}

namespace {

void add_once(std::vector<std::string>& lines, std::string line) {
  if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
}

}  // namespace

void Transcript::open_with(std::string line) {
  std::lock_guard guard(lock_);
  add_once(opening_, std::move(line));
}

void Transcript::close_with(std::string line) {
  std::lock_guard guard(lock_);
  add_once(closing_, std::move(line));
}

std::string Transcript::text() const {
  std::lock_guard guard(lock_);
  std::string all;
  for (const std::string& block : blocks_) all += block;
  if (all.empty()) return all;
  // Each insert goes to the very front, so the walk is backwards: for A then B, B is inserted
  // first and A lands before it.
  for (auto line = opening_.rbegin(); line != opening_.rend(); ++line) all.insert(0, *line);
  // What a shell must still do comes before what it is only told.
  for (const std::string& line : closing_) {
    if (!line.starts_with('#')) all += line;
  }
  for (const std::string& line : closing_) {
    if (line.starts_with('#')) all += line;
  }
  return all;
}

}  // namespace harness
