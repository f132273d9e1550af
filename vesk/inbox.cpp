#include "vesk/inbox.hpp"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "vesk/args.hpp"
#include "vesk/console.hpp"
#include "vesk/errors.hpp"
#include "vesk/file_io.hpp"
#include "vesk/home.hpp"
#include "vesk/listener.hpp"
#include "vesk/liveness.hpp"

namespace vesk {

namespace {

// Built with append: GCC 12 at -O3 warns falsely (-Wrestrict) on
// `"literal" + std::string&&`.
std::string temporary_name(bool deferred) {
  std::string name = ".";
  return name.append(new_message_name(deferred)).append(".tmp");
}

}  // namespace

StagedMessage::StagedMessage(const HomeDir& inbox, const Message& message, bool deferred,
                             const FaultPlan& faults)
    : inbox_(inbox), faults_(faults), deferred_(deferred), temp_(temporary_name(deferred)) {
  write_new_file(inbox_, temp_, encode_message(message));
}

// A temporary left by a failed removal is cleared by a later poll's sweep.
StagedMessage::~StagedMessage() {
  if (!committed_) {
    [[maybe_unused]] const std::error_code left = inbox_.remove(temp_);
  }
}

std::string StagedMessage::commit() {
  const std::string where = "cannot queue the message in " + inbox_.place().shown();
  // A name can only be taken twice by two writers with one pid in the same
  // nanosecond (in two process namespaces); the later one takes a new name.
  for (int attempt = 0;; ++attempt) {
    const std::string name = new_message_name(deferred_);
    const std::error_code error = inbox_.move_new(temp_, name, faults_);
    if (error == std::errc::file_exists && attempt < 100) continue;
    if (error) throw os_error(where, error);
    committed_ = true;
    std::error_code unsynced = faults_.at("sync-inbox");
    if (!unsynced) unsynced = inbox_.sync();
    if (unsynced) throw unconfirmed_delivery("the inbox could not be flushed to the device", unsynced);
    return name;
  }
}

std::string enqueue_message(const HomeDir& inbox, const Message& message, bool deferred,
                            const FaultPlan& faults) {
  StagedMessage staged(inbox, message, deferred, faults);
  return staged.commit();
}

std::vector<MessageName> takeable_messages(const HomeDir& inbox) {
  std::vector<MessageName> found;
  for (const DirEntry& entry : list_dir(inbox)) {
    if (auto name = parse_message_name(entry.name)) found.push_back(std::move(*name));
  }
  std::sort(found.begin(), found.end(),
            [](const MessageName& a, const MessageName& b) { return a.base < b.base; });
  return found;
}

namespace {

// Opening fails so for what the entry is, not for the state of the system:
// a link, a socket, a file the tool may not read. Such an entry is no
// message however often it is tried.
bool is_entry_fault(std::error_code error) {
  for (std::errc fault : {std::errc::too_many_symbolic_link_levels,
                          std::errc::no_such_device_or_address, std::errc::no_such_device,
                          std::errc::permission_denied, std::errc::operation_not_permitted}) {
    if (error == fault) return true;
  }
  return false;
}

bool is_gone(std::error_code error) { return error == std::errc::no_such_file_or_directory; }

std::string shown(const HomeDir& inbox, const std::string& name) {
  return (inbox.place() / name).shown();
}

Result<Fd> open_message(const HomeDir& inbox, const MessageName& name, const FaultPlan& faults) {
  if (auto planned = faults.at("open-message")) return planned;
  return inbox.open_entry(name.entry);
}

// A rename done as a link and an unlink (a file system without
// RENAME_NOREPLACE) leaves a message under two names when its poll ends in
// between: its waiting name and a claim, or two claims. Handed out under
// one, it would be handed out again under the other; so before it is
// claimed, its other message names go. The lock held rules out a live poll
// in the middle of such a move, as a poll holds the lock throughout one,
// except when it puts a message back: its unlink then finds the name gone
// and counts the move done. A deliverer's second name is a temporary, no
// message name, and is left to the sweep.
void drop_second_names(const HomeDir& inbox, const MessageName& name, const FileId& file) {
  for (const DirEntry& entry : list_dir(inbox)) {
    if (entry.name == name.entry) continue;
    auto other = parse_message_name(entry.name);
    if (!other || other->base != name.base) continue;
    Result<FileId> id = inbox.id_of(entry.name);
    if (!id || *id != file) continue;
    if (auto error = inbox.remove(entry.name); error && !is_gone(error)) {
      throw os_error("cannot remove " + shown(inbox, entry.name) + ", a second name of " +
                         shown(inbox, name.entry),
                     error);
    }
  }
}

// Whether the open `fd` is still named `name`, and every other message name
// it has is gone.
Result<bool> only_name_of(const HomeDir& inbox, const MessageName& name, NativeHandle fd) {
  Result<FileId> named = inbox.id_of(name.entry);
  if (!named) return named.error();
  Result<FileStatus> open = file_status(fd);
  if (!open) return open.error();
  if (*named != open->id) return false;
  if (open->links > 1) drop_second_names(inbox, name, open->id);
  return true;
}

}  // namespace

std::optional<Claim> claim_message(const HomeDir& inbox, const MessageName& name,
                                   const FaultPlan& faults) {
  const std::string& from = name.entry;
  const std::string to = claim_name(name.base, this_process_id());
  Result<Fd> file = open_message(inbox, name, faults);
  if (!file && is_gone(file.error())) return std::nullopt;
  if (!file && !is_entry_fault(file.error())) {
    throw os_error("cannot open " + shown(inbox, from) + " (it stays for the next poll)",
                   file.error());
  }
  Claim claim{to, Fd(), ""};
  if (file) {
    // The lock is taken before the claim name exists, so no poll ever sees
    // this claim without its lock held.
    Result<ClaimLock> lock = try_lock_claim(file->get());
    if (!lock) throw os_error("cannot lock " + shown(inbox, from), lock.error());
    if (*lock == ClaimLock::busy) return std::nullopt;
    Result<bool> same = only_name_of(inbox, name, file->get());
    if (!same && is_gone(same.error())) return std::nullopt;
    if (!same) throw os_error("cannot look at " + shown(inbox, from), same.error());
    if (!*same) return std::nullopt;
    claim.file = std::move(file).value();
  } else {
    claim.why_not = describe_home_error(file.error());
  }
  // A takeover in a home shared across process namespaces may find the
  // claim under this poll's name already; the lock makes it this poll's.
  if (from == to) return claim;
  // Of two polls renaming one entry exactly one succeeds, the other sees
  // ENOENT; no rename ever replaces an entry.
  if (auto error = inbox.move_new(from, to, faults)) {
    if (is_gone(error)) return std::nullopt;
    throw os_error("cannot claim " + shown(inbox, from), error);
  }
  return claim;
}

bool is_claim_free(const HomeDir& inbox, const MessageName& name) {
  Result<Fd> file = inbox.open_entry(name.entry);
  if (!file) {
    if (is_gone(file.error())) return false;
    if (is_entry_fault(file.error())) return true;
    throw os_error("cannot open " + shown(inbox, name.entry), file.error());
  }
  Result<ClaimLock> lock = try_lock_claim(file->get());
  if (!lock) throw os_error("cannot lock " + shown(inbox, name.entry), lock.error());
  return *lock == ClaimLock::taken;
}

ReadMessage read_claimed(const Claim& claim) {
  if (!claim.file) return {std::nullopt, claim.why_not, {}};
  const NativeHandle fd = claim.file.get();
  Result<FileStatus> status = file_status(fd);
  if (!status) return {std::nullopt, "", status.error()};
  if (!status->regular) return {std::nullopt, "it is not a regular file", {}};
  const std::string limit = std::to_string(max_message_file) + " bytes";
  if (status->size > max_message_file) {
    return {std::nullopt, "it is larger than the limit of " + limit, {}};
  }
  std::string content;
  bool grew = false;
  // Read from the start: the descriptor was opened for the lock alone.
  if (auto error = rewind_file(fd)) return {std::nullopt, "", error};
  const std::error_code error = read_chunks(fd, [&](std::string_view chunk) {
    // The file may grow after the size was looked at.
    if (grew || content.size() + chunk.size() > max_message_file) {
      grew = true;
      return;
    }
    content.append(chunk);
  });
  if (error) return {std::nullopt, "", error};
  if (grew) return {std::nullopt, "it grew past the limit of " + limit, {}};
  auto message = decode_message(content);
  if (!message || !is_valid_id(message->from)) {
    return {std::nullopt, "its first line is not a sender id", {}};
  }
  if (forges_reply_marker(message->body)) {
    return {std::nullopt, "its body has a line that begins with the reply marker", {}};
  }
  return {std::move(message), "", {}};
}

std::error_code put_back(const HomeDir& inbox, Claim claim, const std::string& base,
                         const FaultPlan& faults) {
  // Should the close fail, the lock is gone all the same.
  [[maybe_unused]] const std::error_code closed = claim.file.close_now();
  return inbox.move_new(claim.name, base, faults);
}

void remove_handed_out(const HomeDir& inbox, Claim claim, const std::string& base,
                       const FaultPlan& faults) {
  std::error_code error = faults.at("remove-claim");
  if (!error) error = inbox.remove(claim.name);
  if (!error) return;
  // Still locked: no other poll can take the claim while it is renamed.
  const std::string aside = std::string(handed_out_prefix) + base;
  const std::error_code kept = inbox.move_new(claim.name, aside, faults);
  throw ToolError("error: cannot remove " + shown(inbox, claim.name) +
                      " after handing its message out: " + error.message() +
                      (kept ? "; it could not be renamed either (" + kept.message() +
                                  "), so a later poll may hand it out again"
                            : "; it is kept as " + aside + " and not handed out again"),
                  exit_failure);
}

void set_aside(const HomeDir& inbox, Claim claim, const std::string& base, const std::string& why) {
  const std::string aside = ".rejected." + base;
  const std::string where = inbox.place().shown();
  if (auto error = inbox.move_new(claim.name, aside)) {
    say("warning: cannot hand out " + base + " in " + where + " (" + why +
        ") and cannot set it aside: " + error.message());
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
  auto inbox = open_dir(home.inbox(target));
  if (!inbox) {
    throw ToolError("error: listener '" + target + "' has no inbox", exit_failure);
  }
  // The message is written in full before its sender is logged, so a failed
  // write logs nothing; it becomes visible only after the log, so a reply
  // finds the sender even when a poll hands the message out the instant it
  // lands. Each step is flushed before the next, so what "SENT" confirms
  // survives a power loss.
  StagedMessage staged(*inbox, message, deferred, home.faults());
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
