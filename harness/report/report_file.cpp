/*
 * Writes a report either straight to a streamed target or to a temporary file that takes the
 * target's place once it is complete, so a failed write leaves the old report alone. A ReportFile
 * is opened before its content exists, and then committed once or dropped. A negative fd_ marks it
 * as done, and an empty temporary_ marks a streamed target. The guardian, if there is one, knows
 * of the temporary file from its making until it is settled.
 */
#include "harness/report/report_file.hpp"

#include <cerrno>

#include "harness/guardian/guardian_link.hpp"
#include "harness/report/report_file_primitives.hpp"
#include "harness/system/write_all.hpp"

namespace harness {

std::string cannot_write(std::string_view path, std::string_view reason) {
  std::string text = "cannot write the report file `";
  text.append(path).append("`: ").append(reason);
  return text;
}

std::string cannot_write(std::string_view path, int error) {
  return cannot_write(path, write_failure_reason(error));
}

// The suffix is added to the whole path, so the temporary file lies in the target's own directory:
// "out.xml" may become "out.xml.aB3xY9".
std::string temporary_name(const std::string& file, std::mt19937_64& random) {
  static constexpr std::string_view letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = file + '.';
  for (int index = 0; index < 6; ++index) name += letters[random() % letters.size()];
  return name;
}

// Each target is compared only with those before it, so of two that clash the later one is named
// as the fault. An empty `stdout_identity` turns the first test off.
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

std::variant<std::unique_ptr<ReportFile>, std::string> ReportFile::open(const ReportTarget& target,
                                                                        GuardianLink* guardian) {
  if (target.kind == ReportTarget::Kind::streamed) {
    auto opened = open_streamed(target);
    if (const auto* reason = std::get_if<std::string>(&opened)) {
      return cannot_write(target.given, *reason);
    }
    // The empty temporary name tells `commit` and the destructor that there is nothing to move or
    // remove.
    return std::unique_ptr<ReportFile>(new ReportFile(target, {}, std::get<int>(opened), guardian));
  }
  std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = temporary_name(target.file, random);
    const MadeTemporary made = make_temporary(temporary, target);
    // Only a name already in use is worth another try; any other failure ends the search at once.
    // After 100 taken names the error is EEXIST.
    if (made.name_taken) continue;
    if (made.fd < 0) return cannot_write(target.given, made.reason);
    // Told only once the file was made under this name, so a name that belongs to someone else's
    // file is never handed over. It must also come before the move below, which empties
    // `temporary`.
    if (guardian != nullptr) guardian->add_file(temporary);
    return std::unique_ptr<ReportFile>(
        new ReportFile(target, std::move(temporary), made.fd, guardian));
  }
  return cannot_write(target.given, EEXIST);
}

ReportFile::ReportFile(ReportTarget target, std::string temporary, int fd, GuardianLink* guardian)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd), guardian_(guardian) {}

ReportFile::~ReportFile() {
  if (fd_ < 0) return;
  // Nothing was committed: the temporary file goes, the target stays as it
  // was; a close that fails loses nothing. One that cannot be removed stays
  // the guardian's, which removes it should the suite be killed; a drop has
  // no one to tell.
  close_report(fd_);
  // Returning here skips temporary_settled, which keeps the file on the guardian's list.
  if (!temporary_.empty() && remove_temporary(temporary_) != 0) return;
  temporary_settled();
}

std::optional<std::string> ReportFile::commit(std::string_view content, int wake_fd) {
  if (fd_ < 0) return cannot_write(target_.given, "it was already written");
  int error = write_all(fd_, content, wake_fd);
  // The file is closed even after a failed write, but a close error counts only if the write
  // succeeded, so the first cause is the one reported.
  if (const int close_error = close_report(fd_); error == 0) error = close_error;
  // From here on a second commit is refused and the destructor does nothing.
  fd_ = -1;
  if (temporary_.empty()) {
    return error == 0 ? std::nullopt : std::optional(cannot_write(target_.given, error));
  }
  std::optional<std::string> reason;
  if (error != 0) {
    reason = write_failure_reason(error);
  } else {
    // Reached only after both the write and the close succeeded, so an incomplete report never
    // replaces the target.
    reason = put_in_place(temporary_, target_.file);
  }
  if (reason) remove_after_failure(temporary_, *reason);
  // The guardian lets go of the file on success and on failure alike; a file that could not be
  // removed is named in the reason instead.
  temporary_settled();
  if (!reason) return std::nullopt;
  return cannot_write(target_.given, *reason);
}

// Adds to `reason` and does not replace it, so the failure that led here stays first; a removal
// that succeeds leaves it unchanged.
void remove_after_failure(const std::string& path, std::string& reason) {
  if (const int removal = remove_temporary(path)) {
    reason += "; its temporary file " + path + " could not be removed: " +
              write_failure_reason(removal);
  }
}

void ReportFile::temporary_settled() {
  if (guardian_ != nullptr && !temporary_.empty()) guardian_->file_settled(temporary_);
}

}  // namespace harness
