/*
 * Holds what the reports share: sorting times into bands and printing them, passing run events to
 * several reporters in the order they were added, and sending text to the console at once or to a
 * file at the end. A report file is reserved under a temporary name before its content exists, and
 * commit renames it over the target. ReportOutput keeps a file's text in memory until close, which
 * commits it in one go.
 */
#include "harness/report.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace harness {

namespace {

std::string system_reason(std::string_view doing, const std::string& path, int error) {
  std::string reason(doing);
  reason += " `" + path + "`: " + std::strerror(error);
  return reason;
}

}  // namespace

TimeBand time_band(std::chrono::duration<double> elapsed, const TimeThresholds& thresholds) {
  if (elapsed > thresholds.critical) return TimeBand::critical;
  if (elapsed > thresholds.warn) return TimeBand::warn;
  return TimeBand::normal;
}

namespace {

// Integer arithmetic: printf's decimal point follows the locale.
template <typename Unit, long long PerSecond>
std::string fixed_seconds(std::chrono::duration<double> elapsed) {
  // Rounding to whole units comes first so that a carry reaches the seconds: 1.9996 s in
  // milliseconds becomes 2000 units and prints as 2.000.
  const auto units = std::chrono::round<Unit>(elapsed).count();
  // Adding PerSecond keeps leading zeros: 1.005 s leaves 5 units, 1000 + 5 gives "1005", and
  // dropping the first digit gives "005".
  const auto fraction = std::to_string(PerSecond + units % PerSecond).substr(1);
  return std::to_string(units / PerSecond) + '.' + fraction;
}

}  // namespace

std::string seconds_2(std::chrono::duration<double> elapsed) {
  return fixed_seconds<std::chrono::duration<long long, std::centi>, 100>(elapsed);
}

std::string seconds_3(std::chrono::duration<double> elapsed) {
  return fixed_seconds<std::chrono::milliseconds, 1000>(elapsed);
}

void ReporterSet::add(std::unique_ptr<Reporter> reporter) {
  reporters_.push_back(std::move(reporter));
}

void ReporterSet::begin(const RunStart& start) {
  for (const auto& reporter : reporters_) reporter->begin(start);
}

void ReporterSet::round_started(std::size_t round) {
  for (const auto& reporter : reporters_) reporter->round_started(round);
}

void ReporterSet::round_finished(const RoundEnd& round) {
  for (const auto& reporter : reporters_) reporter->round_finished(round);
}

void ReporterSet::started(std::string_view name) {
  for (const auto& reporter : reporters_) reporter->started(name);
}

void ReporterSet::still_running(std::string_view name) {
  for (const auto& reporter : reporters_) reporter->still_running(name);
}

void ReporterSet::finished(const CaseResult& result) {
  for (const auto& reporter : reporters_) reporter->finished(result);
}

std::optional<std::string> ReporterSet::end(const RunEnd& run) {
  // Every report is ended, also after one could not be written.
  std::optional<std::string> reasons;
  for (const auto& reporter : reporters_) {
    const auto reason = reporter->end(run);
    if (!reason) continue;
    // Several failures are joined into one text, one per line.
    reasons = reasons ? *reasons + '\n' + *reason : *reason;
  }
  return reasons;
}

std::optional<std::string> ReportFile::reserve(const std::string& path,
                                               std::unique_ptr<ReportFile>& file) {
  // A folder in the way would only be found at the rename, after the run.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    // stat succeeded here and set no errno, so the error is named directly.
    return system_reason("cannot write the report file", path, EISDIR);
  }
  // The temporary file sits beside the target because rename cannot cross file systems. mkostemp
  // replaces the X characters in place, so the string then holds the real name.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return system_reason("cannot write the report file", path, errno);
  // mkostemp makes the file private; a report is for whoever reads the folder.
  ::fchmod(fd, 0644);
  file.reset(new ReportFile(path, std::move(temporary), fd));
  return std::nullopt;
}

ReportFile::ReportFile(std::string path, std::string temporary, int fd)
    : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd) {}

ReportFile::~ReportFile() {
  // A negative descriptor marks a file that commit has dealt with. Otherwise the temporary file is
  // still open and is removed.
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temporary_.c_str());
}

std::optional<std::string> ReportFile::commit(std::string_view content) {
  if (fd_ < 0) return "the report file `" + path_ + "` was already written";
  int error = 0;
  // write may take only part of the text, so the rest is offered again. An interrupted call
  // changes neither content nor error and is simply repeated.
  while (!content.empty() && error == 0) {
    const ssize_t written = ::write(fd_, content.data(), content.size());
    if (written < 0 && errno != EINTR) error = errno;
    if (written > 0) content.remove_prefix(static_cast<std::size_t>(written));
  }
  // close can report a late write error, but an earlier error is kept as the first cause.
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  // The rename happens only after everything was written, so a failed write leaves an existing
  // report at the path as it was.
  if (error == 0 && ::rename(temporary_.c_str(), path_.c_str()) != 0) error = errno;
  if (error == 0) return std::nullopt;
  ::unlink(temporary_.c_str());
  return system_reason("cannot write the report file", path_, error);
}

ReportOutput::ReportOutput(Console& console) : console_(&console) {}

ReportOutput::ReportOutput(std::unique_ptr<ReportFile> file) : file_(std::move(file)) {}

void ReportOutput::write(std::string_view text) {
  if (console_ != nullptr) {
    console_->out(text);
  } else {
    kept_ += text;
  }
}

std::optional<std::string> ReportOutput::close() {
  // Console output has no file, and a second close finds the file already reset; neither reports a
  // failure.
  if (!file_) return std::nullopt;
  auto reason = file_->commit(kept_);
  file_.reset();
  return reason;
}

}  // namespace harness
