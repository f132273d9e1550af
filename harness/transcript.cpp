/*
 * Collects text blocks under one mutex and joins them in the order they were added; a block's
 * index serves as its handle, which stays valid because blocks are never removed.
 */
#include "harness/transcript.hpp"

#include <cstdio>
#include <utility>

namespace harness {

Transcript::Transcript() : start_(std::chrono::steady_clock::now()) {}

std::size_t Transcript::add(std::string text) {
  std::lock_guard guard(lock_);
  blocks_.push_back(std::move(text));
  return blocks_.size() - 1;
}

void Transcript::append(std::size_t block, std::string_view text) {
  std::lock_guard guard(lock_);
  // A number past the last block is ignored.
  if (block < blocks_.size()) blocks_[block].append(text);
}

std::string Transcript::elapsed() const {
  // start_ is const, so no lock is needed.
  const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start_;
  char text[32];
  std::snprintf(text, sizeof text, "+%.2f s", since.count());
  return text;
}

std::string Transcript::text() const {
  std::lock_guard guard(lock_);
  std::string all;
  for (const std::string& block : blocks_) all += block;
  return all;
}

}  // namespace harness
