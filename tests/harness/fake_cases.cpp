/*
 * Hands out three fixed case tables whose bodies pass, print, fail, sleep or throw in known ways,
 * for checking what a report makes of them. The descriptions are filled in by hand: their line
 * numbers are the ones typed in the tables, not the lines where the bodies stand. Each accessor
 * returns a view of an array that lives until the program ends, so a caller has nothing to keep
 * alive.
 */
#include "fake_cases.hpp"

#include <array>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace harness_test {

namespace {

// beta_fails passes this value to fail and beta_failure_site returns it, so the two agree however
// the lines of the code move.
const harness::SourceLocation beta_site = harness::SourceLocation::current();

void alpha_passes(const harness::CaseContext&) {}

void beta_fails(const harness::CaseContext& context) {
  context.print("checking beta\n");
  harness::fail("beta broke", beta_site);
}

void delta_prints(const harness::CaseContext& context) { context.print("delta says hi\n"); }

void epsilon_ignored(const harness::CaseContext&) { harness::fail("an ignored case ran"); }

void gamma_throws(const harness::CaseContext&) { throw std::runtime_error("disk on fire"); }

// The span is one line long and starts at column 6, just after "void ". It ends the name's length
// further on: alpha_passes has 12 characters, so its end column is 18.
harness::CaseDesc fake(std::string_view name, harness::CaseBody body, unsigned line) {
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

// Everything that breaks a naive XML or JSON writer, and a quote in the message.
void nasty_output_fails(const harness::CaseContext& context) {
  context.print(nasty_output());
  harness::fail("got \"<&>\" and ]]> and \x1b[31m");
}

void naps_briefly(const harness::CaseContext&) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

const std::array nasty{
    fake("alpha_passes", alpha_passes, 12),
    fake("nasty_output_fails", nasty_output_fails, 60),
};

const std::array sleepy{
    fake("naps_briefly", naps_briefly, 65),
};

}  // namespace

std::span<const harness::CaseDesc> report_table() { return table; }

std::span<const harness::CaseDesc> nasty_table() { return nasty; }

std::span<const harness::CaseDesc> sleepy_table() { return sleepy; }

std::string nasty_output() {
  // A hex escape swallows any hex digit that follows it, so the next character must not be a digit
  // or a letter from a to f. A NUL would end the text early, as the string is built from a plain
  // literal.
  return std::string("esc \x1b[1mbold\x1b[0m bell \x07 vt \x0b us \x1f cdata-end ]]> markup <&> "
                     "quotes \"'\n"
                     "bad utf-8 \xff\xfe \xc3( \xed\xa0\x80 cut \xe2\x82 nonchar \xef\xbf\xbe\r\n"
                     "good utf-8 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82\ttab\n");
}

harness::SourceLocation beta_failure_site() { return beta_site; }

}  // namespace harness_test
