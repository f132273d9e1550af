#pragma once

#include <span>
#include <string_view>

#include "harness/case/case.hpp"

/// The suite's case table: every case, in ascending byte order of name.
std::span<const harness::CaseDesc> case_table();

/// The suite's entry: hands the process arguments, the case table, `tool`
/// (the absolute path of the tool under test, which every case gets in its
/// context) and `expectations` (the expectations file the suite was built
/// with; empty: none) to the harness and returns the exit status it decides
/// (0 or 101).
int native_vesk_main(int argc, char** argv, std::string_view tool,
                     std::string_view expectations = {});
