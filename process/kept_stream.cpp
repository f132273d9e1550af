#include "process/kept_stream.hpp"

#include <algorithm>
#include <utility>

namespace process {

std::string kept_stream_limit_text(std::size_t limit) {
  constexpr std::size_t mebibyte = std::size_t{1024} * 1024;
  if (limit % mebibyte == 0) return std::to_string(limit / mebibyte) + " MiB";
  return std::to_string(limit) + " bytes";
}

void keep_bytes(std::string& kept, bool& cut, std::string_view bytes, std::size_t limit) {
  const std::size_t room = limit - std::min(limit, kept.size());
  if (bytes.size() > room) {
    cut = true;
    bytes = bytes.substr(0, room);
  }
  if (bytes.empty()) return;
  const std::size_t wanted = kept.size() + bytes.size();
  // A string grows by doubling, which near the bound would reserve up to
  // twice it: the last step reserves the bound exactly instead.
  if (wanted > kept.capacity() && kept.capacity() > limit / 2) {
    std::string grown;
    grown.reserve(limit);
    grown.append(kept);
    kept = std::move(grown);
  }
  kept.append(bytes);
}

}  // namespace process
