#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "harness/case/case.hpp"

namespace test_common {

/// A case named `name` that runs `body`, everything else defaulted.
constexpr harness::CaseDesc named_case(std::string_view name, harness::CaseBody body) {
  harness::CaseDesc desc;
  desc.name = name;
  desc.body = body;
  return desc;
}

/// Notes that the case `tag` started (safe from any thread).
void note_start(std::string tag);

/// The tags noted since the last `clear_started`, in the order they came.
std::vector<std::string> started_order();

/// Forgets every tag noted.
void clear_started();

/// A case body that notes its start under the one-letter tag `Tag`.
template <char Tag>
void record_start(const harness::CaseContext&) {
  note_start(std::string(1, Tag));
}

}  // namespace test_common
