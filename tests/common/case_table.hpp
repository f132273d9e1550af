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

/// Eight cases "a" to "h", each noting its start under its own name: a
/// table whose start order a test can read back.
inline constexpr harness::CaseDesc letter_cases[] = {
    named_case("a", record_start<'a'>), named_case("b", record_start<'b'>),
    named_case("c", record_start<'c'>), named_case("d", record_start<'d'>),
    named_case("e", record_start<'e'>), named_case("f", record_start<'f'>),
    named_case("g", record_start<'g'>), named_case("h", record_start<'h'>),
};

}  // namespace test_common
