#pragma once

#include <string>
#include <vector>

#include "vesk/home.hpp"

namespace vesk {

/// Whether listener `id` is registered: its ready marker exists as a
/// regular file. Throws `ToolError` when its directory is a link.
bool is_registered(const Home& home, const std::string& id);

/// Whether a directory for listener `id` exists (registered or not); a link
/// in its place does not count.
bool listener_exists(const Home& home, const std::string& id);

/// Registers listener `id` for process `pid`: creates its directory and inbox
/// (keeping any messages already there), writes a fresh info record
/// atomically, and creates the ready marker last, so a listener counts as
/// registered only once it is fully described.
void register_listener(const Home& home, const std::string& id, long long pid);

/// Unregisters listener `id`: removes its ready marker and nothing else, so
/// undelivered messages wait for a later `setup`. No process is signalled.
/// An id that was never set up is not an error.
void unregister_listener(const Home& home, const std::string& id);

/// The ids of all listener directories, sorted; none when the home or its
/// `veskery` directory does not exist. Entries whose names are not valid ids,
/// and entries that are not directories (links included), are ignored.
std::vector<std::string> listener_ids(const Home& home);

}  // namespace vesk
