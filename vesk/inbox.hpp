#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vesk/message.hpp"

namespace vesk {

/// Puts `message` into the inbox directory `inbox`: written in full under a
/// temporary name, then renamed to its waiting name (see message.hpp), so a
/// reader never sees part of it. Returns the waiting name. Throws
/// `ToolError` on failure, leaving nothing behind.
std::string enqueue_message(const std::filesystem::path& inbox, const Message& message,
                            bool deferred);

/// The messages a poll may hand out now, oldest first: waiting messages and
/// claims whose owner process is gone, even if its pid was reused (or is
/// this process, which holds no
/// claim between batches). Names that are not messages are skipped.
std::vector<MessageName> takeable_messages(const std::filesystem::path& inbox);

/// Claims `name` for this process by renaming it to its claim name. Returns
/// the claimed path, or nothing when another poll took it first.
/// Throws `ToolError` on any other failure.
std::optional<std::filesystem::path> claim_message(const std::filesystem::path& inbox,
                                                   const MessageName& name);

}  // namespace vesk
