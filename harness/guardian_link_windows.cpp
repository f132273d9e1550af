/*
 * Gives GuardianLink the same interface with empty bodies, so callers need no platform checks.
 */
#include "harness/guardian_link.hpp"

// No guardian runs here (see guardian.hpp): every record is dropped.
namespace harness {

// The number is not stored, so socket_ stays -1; the notice is kept but never called.
GuardianLink::GuardianLink(int, Notice notice) : notice_(std::move(notice)) {}
GuardianLink::~GuardianLink() = default;
bool GuardianLink::linked() const { return false; }
bool GuardianLink::flush_pending() { return true; }
void GuardianLink::record(GuardianRecord, std::string_view) {}
void GuardianLink::give_up(std::string_view) {}
void GuardianLink::add_group(std::int64_t) {}
void GuardianLink::group_reaped(std::int64_t) {}
void GuardianLink::add_home(const std::filesystem::path&, const std::vector<std::string>&) {}
void GuardianLink::home_settled(const std::filesystem::path&) {}
void GuardianLink::add_file(const std::string&) {}
void GuardianLink::file_settled(const std::string&) {}
void GuardianLink::keep_homes() {}
// Returns at once, whatever the bound, as nothing is ever pending.
void GuardianLink::finish(std::chrono::milliseconds) {}

}  // namespace harness
