/*
 * Passes a run's events on to several reports and carries a report's text to its destination. The
 * set calls its reporters one after another on the caller's thread, so a slow one delays those
 * after it. An output has either a console, which gets text at once, or a file, for which text is
 * kept until the output is closed.
 */
#include "harness/report/report.hpp"

namespace harness {

// A reporter added after `begin` misses the events already told.
void ReporterSet::add(std::unique_ptr<Reporter> reporter) {
  reporters_.push_back(std::move(reporter));
}

void ReporterSet::list(const Selection& selection) {
  for (const auto& reporter : reporters_) reporter->list(selection);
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

void ReporterSet::started(std::string_view name, std::size_t round) {
  for (const auto& reporter : reporters_) reporter->started(name, round);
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
    // The line break goes only between reasons, so a single one is returned unchanged.
    reasons = reasons ? *reasons + '\n' + *reason : *reason;
  }
  return reasons;
}

// The console is borrowed and must outlive this output.
ReportOutput::ReportOutput(Console& console) : console_(&console) {}

ReportOutput::ReportOutput(std::unique_ptr<ReportFile> file, const StopRequest* stop)
    : file_(std::move(file)), stop_(stop) {}

void ReportOutput::write(std::string_view text) {
  if (console_ != nullptr) {
    console_->out(text);
  } else {
    kept_ += text;
  }
}

std::optional<std::string> ReportOutput::close() {
  // Nothing is left to do for a console, nor on a second call, since the first one resets file_.
  if (!file_) return std::nullopt;
  // Without a stop request, -1 is passed in place of a descriptor that could wake the write.
  auto reason = file_->commit(kept_, stop_ != nullptr ? stop_->wake_fd() : -1);
  file_.reset();
  return reason;
}

}  // namespace harness
