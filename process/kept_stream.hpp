#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace process {

/// How many bytes of one output stream of one run the suite keeps in memory.
/// A tool that writes more is still read to its end (or it would block on a
/// full pipe), but what passes the bound is dropped and the stream is marked
/// as cut, so that a tool writing without end costs the suite a bounded
/// amount of memory.
inline constexpr std::size_t kept_stream_limit = std::size_t{16} * 1024 * 1024;

/// The bound as people read it ("16 MiB").
std::string kept_stream_limit_text(std::size_t limit = kept_stream_limit);

/// Appends to `kept` (the bytes kept of one stream) what fits of `bytes`
/// within `limit`; sets `cut` when some of it does not fit. The string never
/// holds more than `limit` bytes, nor reserves more.
void keep_bytes(std::string& kept, bool& cut, std::string_view bytes,
                std::size_t limit = kept_stream_limit);

}  // namespace process
