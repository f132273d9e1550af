// The reference tool's JSON, which it reads back from files anyone with
// access to the home can change: any text is read as a record, a commune
// line or nothing, never a crash; what was read writes out and reads back
// the same; and whatever strings are written read back as written, with
// invalid UTF-8 replaced exactly when an independent check finds it.
#include <string>

#include "harness/text/text.hpp"
#include "tests/fuzz/fuzz_input.hpp"
#include "vesk/live.hpp"
#include "vesk/listener.hpp"
#include "vesk/json.hpp"

namespace {

bool same_record(const vesk::InfoRecord& a, const vesk::InfoRecord& b) {
  return a.vesk_id == b.vesk_id && a.pid == b.pid && a.mode == b.mode &&
         a.started == b.started && a.session_id == b.session_id && a.state == b.state;
}

void check_read_back(const std::string& text) {
  if (auto record = vesk::parse_info_record(text)) {
    auto again = vesk::parse_info_record(vesk::to_json_text(*record));
    fuzz::require(again && same_record(*record, *again), "a record read writes out the same");
  }
  if (auto entry = vesk::parse_commune_line(text)) {
    auto again = vesk::parse_commune_line(vesk::to_json_text(*entry));
    fuzz::require(again && again->at == entry->at && again->from == entry->from &&
                      again->body == entry->body,
                  "a commune line read writes out the same");
  }
}

void check_written(const std::vector<std::string>& words) {
  vesk::JsonObjectText object;
  for (std::size_t i = 0; i < words.size(); ++i) {
    object.string("k" + std::to_string(i), words[i]);
  }
  auto members = vesk::parse_json_object(object.text());
  fuzz::require(members && members->size() == words.size(), "a written object reads back");
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool valid = harness::is_valid_utf8(words[i]);
    fuzz::require(vesk::is_valid_utf8(words[i]) == valid, "both UTF-8 checks agree");
    const vesk::JsonMember& member = members->at("k" + std::to_string(i));
    fuzz::require(member.kind == vesk::JsonMember::Kind::string, "a string stays a string");
    fuzz::require(valid ? member.string == words[i] : harness::is_valid_utf8(member.string),
                  "valid strings read back as written, others as valid UTF-8");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_read_back(std::string(reinterpret_cast<const char*>(data), size));
  check_written(fuzz::split_words(data, size));
  return 0;
}
