#include "harness/report/report_file.hpp"

#include "harness/guardian/guardian_link.hpp"
#include "harness/report/report_file_parts.hpp"

namespace harness {

std::string cannot_write(std::string_view path, std::string_view reason) {
  std::string text = "cannot write the report file `";
  text.append(path).append("`: ").append(reason);
  return text;
}

std::string temporary_name(const std::string& file, std::mt19937_64& random) {
  static constexpr std::string_view letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = file + '.';
  for (int index = 0; index < 6; ++index) name += letters[random() % letters.size()];
  return name;
}

std::optional<std::string> check_distinct(std::span<const ReportTarget> targets,
                                          const std::string& stdout_identity) {
  for (std::size_t index = 0; index < targets.size(); ++index) {
    const ReportTarget& target = targets[index];
    if (!stdout_identity.empty() && target.identity == stdout_identity) {
      return cannot_write(target.given, "it is the file the report on stdout goes to");
    }
    for (std::size_t other = 0; other < index; ++other) {
      if (targets[other].identity != target.identity) continue;
      return cannot_write(target.given,
                          "it is the same file as `" + targets[other].given + "`, given before");
    }
  }
  return std::nullopt;
}

void ReportFile::temporary_settled() {
  if (guardian_ != nullptr && !temporary_.empty()) guardian_->file_settled(temporary_);
}

}  // namespace harness
