#include "vesk/inbox.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "vesk/args.hpp"
#include "vesk/console.hpp"
#include "vesk/file_io.hpp"
#include "vesk/home.hpp"
#include "vesk/listener.hpp"

namespace vesk {

StagedMessage::StagedMessage(const HomeDir& inbox, const Message& message, bool deferred)
    : inbox_(inbox), name_(new_message_name(deferred)), temp_("." + name_ + ".tmp") {
  remove_stale_temporaries(inbox_);
  write_new_file(inbox_, temp_, encode_message(message));
}

StagedMessage::~StagedMessage() {
  if (!committed_) inbox_.remove(temp_);
}

std::string StagedMessage::commit() {
  if (int err = inbox_.rename(temp_, name_); err != 0) {
    throw os_error("cannot queue the message in " + inbox_.place().full().string(), err);
  }
  committed_ = true;
  return name_;
}

std::string enqueue_message(const HomeDir& inbox, const Message& message, bool deferred) {
  StagedMessage staged(inbox, message, deferred);
  return staged.commit();
}

std::vector<MessageName> takeable_messages(const HomeDir& inbox) {
  std::vector<MessageName> found;
  const ProcessIdentity self = this_process();
  for (const DirEntry& entry : inbox.entries()) {
    auto name = parse_message_name(entry.name);
    if (!name) continue;
    if (name->claimer && *name->claimer != self && is_running(*name->claimer)) continue;
    found.push_back(std::move(*name));
  }
  std::sort(found.begin(), found.end(),
            [](const MessageName& a, const MessageName& b) { return a.base < b.base; });
  return found;
}

std::optional<std::string> claim_message(const HomeDir& inbox, const MessageName& name) {
  const std::string from = name.claimer ? claim_name(name.base, *name.claimer) : name.base;
  const std::string to = claim_name(name.base, this_process());
  if (from == to) return to;
  // rename() is atomic: of two polls racing for one entry exactly one
  // succeeds, the other sees ENOENT. It works on any kind of entry, so a
  // bad one is claimed like a message and then set aside.
  if (int err = inbox.rename(from, to); err != 0) {
    if (err == ENOENT) return std::nullopt;
    throw os_error("cannot claim " + (inbox.place() / from).full().string(), err);
  }
  return to;
}

ReadMessage read_claimed(const HomeDir& inbox, const std::string& claimed) {
  int err = 0;
  Fd fd = inbox.open_file(claimed, O_RDONLY, 0, err);
  if (!fd) return {std::nullopt, describe_home_error(err)};
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return {std::nullopt, std::strerror(errno)};
  if (static_cast<std::size_t>(st.st_size) > max_message_file) {
    return {std::nullopt, "it is larger than the limit of " + std::to_string(max_message_file) +
                              " bytes"};
  }
  std::string content;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {std::nullopt, std::strerror(errno)};
    }
    if (n == 0) break;
    // The file may grow after the size was looked at.
    if (content.size() + static_cast<std::size_t>(n) > max_message_file) {
      return {std::nullopt, "it grew past the limit of " + std::to_string(max_message_file) +
                                " bytes"};
    }
    content.append(buf, static_cast<std::size_t>(n));
  }
  auto message = decode_message(content);
  if (!message || !is_valid_id(message->from)) {
    return {std::nullopt, "its first line is not a sender id"};
  }
  if (forges_reply_marker(message->body)) {
    return {std::nullopt, "its body has a line that begins with the reply marker"};
  }
  return {std::move(message), ""};
}

void set_aside(const HomeDir& inbox, const std::string& claimed, const std::string& base,
               const std::string& why) {
  const std::string aside = ".rejected." + base;
  const std::string where = inbox.place().full().string();
  if (int err = inbox.rename(claimed, aside); err != 0) {
    say("warning: cannot hand out " + base + " in " + where + " (" + why +
        ") and cannot set it aside: " + std::strerror(err));
    return;
  }
  say("warning: set aside " + base + " in " + where + " as " + aside + ": " + why);
}

void require_registered(const Home& home, const std::string& target) {
  if (!is_registered(home, target)) {
    throw ToolError("NO_PERCH:" + target + "\nerror: no listener is set up as '" + target + "'",
                    exit_failure);
  }
}

void deliver_message(const Home& home, const std::string& target, const Message& message,
                     bool deferred) {
  require_registered(home, target);
  if (forges_reply_marker(message.body)) {
    throw ToolError("error: the message has a line that begins with \"" +
                        std::string(reply_marker) +
                        "\", which marks the sender in a poll's output; it is not sent "
                        "(change that line, e.g. indent it)",
                    exit_failure);
  }
  auto inbox = HomeDir::open(home.inbox(target));
  if (!inbox) {
    throw ToolError("error: listener '" + target + "' has no inbox", exit_failure);
  }
  // The message is written in full before its sender is logged, so a failed
  // write logs nothing; it becomes visible only after the log, so a reply
  // finds the sender even when a poll hands the message out the instant it
  // lands.
  StagedMessage staged(*inbox, message, deferred);
  record_received(home, target, message.from);
  staged.commit();
}

namespace {

// Lines are ids; anything longer was not written by the tool.
constexpr std::size_t max_log_line = 4096;

}  // namespace

void record_received(const Home& home, const std::string& id, const std::string& from) {
  append_record(home.received_log(id), from + "\n");
}

bool has_received_from(const Home& home, const std::string& id, const std::string& from) {
  bool found = false;
  read_lines(home.received_log(id), max_log_line, [&](std::string_view line, bool overlong) {
    if (!overlong && line == from) found = true;
  });
  return found;
}

}  // namespace vesk
