#pragma once

#include <string>

#include "harness/options.hpp"
#include "harness/select.hpp"

namespace harness {

/// What `--list` prints for `selection`: "NAME: test" per case, then the
/// count line; in the terse format the case lines alone.
std::string listing(const Selection& selection, ReportFormat format);

}  // namespace harness
