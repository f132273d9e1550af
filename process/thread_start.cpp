/*
 * Starts threads so that a refused start surfaces as ThreadStartError, whether a test's refusal or
 * the system caused it. start asks the refusal first and only then makes the std::thread; both
 * failures end in refuse, which builds the message. refusing_starter makes such a refusal from a
 * list of names, matched against thread_site_name.
 */
#include "process/thread_start.hpp"

#include <array>
#include <cerrno>
#include <utility>
#include <vector>

namespace process {

namespace {

// A site left out here cannot be named to refusing_starter.
constexpr std::array all_sites{ThreadSite::worker, ThreadSite::signal_watch,
                               ThreadSite::output_reader};

[[noreturn]] void refuse(std::string_view purpose, std::error_code error) {
  throw ThreadStartError(error, "cannot start " + std::string(purpose));
}

std::optional<ThreadSite> site_named(std::string_view name) {
  for (const ThreadSite site : all_sites) {
    if (thread_site_name(site) == name) return site;
  }
  return std::nullopt;
}

}  // namespace

std::string_view thread_site_name(ThreadSite site) {
  switch (site) {
    case ThreadSite::worker:
      return "worker";
    case ThreadSite::signal_watch:
      return "signal-watch";
    case ThreadSite::output_reader:
      return "output-reader";
  }
  return "unknown";
}

ThreadStarter::ThreadStarter(Refusal refusal)
    : refusal_(std::make_shared<const Refusal>(std::move(refusal))) {}

std::thread ThreadStarter::start(ThreadSite site, std::string_view purpose,
                                 std::function<void()> body) const {
  // A default starter has no pointer, and a given Refusal may itself be empty; calling an empty
  // one would throw std::bad_function_call.
  if (refusal_ && *refusal_) {
    if (const auto error = (*refusal_)(site)) refuse(purpose, *error);
  }
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& error) {
    refuse(purpose, error.code());
  }
}

std::optional<ThreadStarter> refusing_starter(std::string_view names) {
  std::vector<ThreadSite> refused;
  while (!names.empty()) {
    const auto comma = names.find(',');
    const auto name = names.substr(0, comma);
    // For "worker,output-reader" the comma is at 6, so 7 characters go; the last name has no comma
    // and empties `names`.
    names.remove_prefix(comma == std::string_view::npos ? names.size() : comma + 1);
    if (name.empty()) continue;
    const auto site = site_named(name);
    if (!site) return std::nullopt;
    refused.push_back(*site);
  }
  return ThreadStarter([refused](ThreadSite site) -> std::optional<std::error_code> {
    for (const ThreadSite one : refused) {
      if (one == site) return std::make_error_code(std::errc::resource_unavailable_try_again);
    }
    return std::nullopt;
  });
}

}  // namespace process
