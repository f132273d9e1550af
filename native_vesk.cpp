#include "native_vesk.hpp"

#include <array>

#include "harness/harness.hpp"

namespace {

// Ascending byte order of name; positions are where each name stands in its
// source file (a test keeps them true).
constexpr std::array<harness::CaseDesc, 0> cases{};

}  // namespace

std::span<const harness::CaseDesc> case_table() { return cases; }

int native_vesk_main(int argc, char** argv) { return harness::run(argc, argv, case_table()); }
