#include "fake_cases.hpp"

#include <array>
#include <stdexcept>

namespace harness_test {

namespace {

const harness::SourceLocation beta_site = harness::SourceLocation::current();

void alpha_passes() {}

void beta_fails() {
  harness::print("checking beta\n");
  harness::fail("beta broke", beta_site);
}

void delta_prints() { harness::print("delta says hi\n"); }

void epsilon_ignored() { harness::fail("an ignored case ran"); }

void gamma_throws() { throw std::runtime_error("disk on fire"); }

harness::CaseDesc fake(std::string_view name, void (*body)(), unsigned line) {
  harness::CaseDesc desc;
  desc.name = name;
  desc.source_file = "tests/harness/fake_cases.cpp";
  desc.start_line = line;
  desc.start_column = 6;
  desc.end_line = line;
  desc.end_column = static_cast<unsigned>(6 + name.size());
  desc.body = body;
  return desc;
}

harness::CaseDesc ignored(harness::CaseDesc desc) {
  desc.ignored = true;
  desc.ignore_reason = "needs a network";
  return desc;
}

const std::array table{
    fake("alpha_passes", alpha_passes, 12),
    fake("beta_fails", beta_fails, 14),
    fake("delta_prints", delta_prints, 19),
    ignored(fake("epsilon_ignored", epsilon_ignored, 21)),
    fake("gamma_throws", gamma_throws, 23),
};

}  // namespace

std::span<const harness::CaseDesc> report_table() { return table; }

harness::SourceLocation beta_failure_site() { return beta_site; }

}  // namespace harness_test
