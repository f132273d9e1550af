#pragma once

#include <span>

#include "harness/case.hpp"

/// The suite's case table: every case, in ascending byte order of name.
std::span<const harness::CaseDesc> case_table();

/// The suite's entry: hands the process arguments and the case table to the
/// harness and returns the exit status it decides (0 or 101).
int native_vesk_main(int argc, char** argv);
