#pragma once

#include <string>

#include "harness/options.hpp"
#include "harness/select.hpp"

namespace harness {

/// What `--list` prints for `selection`: "NAME: test" per case, then the
/// count line; in the terse format the case lines alone; in the json format
/// the discovery events, a "discovered" line per case with its position.
/// The junit format lists as the pretty one (JUnit has no listing).
std::string listing(const Selection& selection, ReportFormat format);

}  // namespace harness
