#include "vesk/inbox.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "vesk/file_io.hpp"
#include "vesk/tool_error.hpp"

namespace vesk {

namespace fs = std::filesystem;

std::string enqueue_message(const fs::path& inbox, const Message& message, bool deferred) {
  const std::string name = new_message_name(deferred);
  // The leading dot keeps the half-written file out of every reader's view.
  const fs::path temp = inbox / ("." + name + ".tmp");
  const fs::path target = inbox / name;
  write_new_file(temp, encode_message(message));
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw os_error("cannot queue the message in " + inbox.string(), err);
  }
  return name;
}

std::vector<MessageName> takeable_messages(const fs::path& inbox) {
  std::vector<MessageName> found;
  std::error_code ec;
  fs::directory_iterator it(inbox, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return found;
    throw os_error("cannot read " + inbox.string(), ec.value());
  }
  const ProcessIdentity self = this_process();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    auto name = parse_message_name(it->path().filename().string());
    if (!name) continue;
    if (name->claimer && *name->claimer != self && is_running(*name->claimer)) continue;
    found.push_back(std::move(*name));
  }
  if (ec) throw os_error("cannot read " + inbox.string(), ec.value());
  std::sort(found.begin(), found.end(),
            [](const MessageName& a, const MessageName& b) { return a.base < b.base; });
  return found;
}

std::optional<fs::path> claim_message(const fs::path& inbox, const MessageName& name) {
  const fs::path from =
      inbox / (name.claimer ? claim_name(name.base, *name.claimer) : name.base);
  const fs::path to = inbox / claim_name(name.base, this_process());
  if (from == to) return to;
  // rename() is atomic: of two polls racing for one file exactly one succeeds,
  // the other sees ENOENT.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw os_error("cannot claim " + from.string(), errno);
  }
  return to;
}

}  // namespace vesk
