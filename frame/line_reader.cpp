#include "frame/line_reader.hpp"

#include <system_error>
#include <utility>

#include "harness/text/text.hpp"

namespace frame {

void CapturedOutput::append_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (cut_ || text_.size() + line.size() >= limit_) {
    cut_ = true;
    return;
  }
  text_.append(line);
  text_.push_back('\n');
}

void CapturedOutput::mark_cut() {
  std::lock_guard lock(mutex_);
  cut_ = true;
}

bool CapturedOutput::cut() const {
  std::lock_guard lock(mutex_);
  return cut_;
}

std::string CapturedOutput::copy() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void CapturedOutput::end() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  ended_changed_.notify_all();
}

bool CapturedOutput::wait_for_end(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return ended_changed_.wait_for(lock, timeout, [this] { return ended_; });
}

std::string_view without_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return line;
}

namespace {

// Takes the line end off and appends the line; false when the line is not
// text, which ends the capture.
bool append_text_line(std::string_view whole, CapturedOutput& output) {
  const std::string_view line = without_line_end(whole);
  if (!harness::is_valid_utf8(line)) return false;
  output.append_line(line);
  return true;
}

// Hands out the complete lines gathered in `pending`; false once the capture
// has to stop.
bool flush_complete_lines(std::string& pending, CapturedOutput& output) {
  std::size_t start = 0;
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line = std::string_view(pending).substr(start, end + 1 - start);
    if (!append_text_line(line, output)) return false;
  }
  pending.erase(0, start);
  return true;
}

}  // namespace

// The reader's thread owns what it gathers; the capture ends once it is
// done, whatever way.
LineReader::LineReader(process::OwnedHandle pipe, std::shared_ptr<CapturedOutput> output,
                       const process::ThreadStarter& threads)
    : pending_(std::make_shared<std::string>()),
      reader_(std::move(pipe), {},
              {.on_bytes =
                   [pending = pending_, output](std::string_view bytes) {
                     if (output->cut()) return true;
                     bool too_long = false;
                     process::keep_bytes(*pending, too_long, bytes, output->limit());
                     if (!flush_complete_lines(*pending, *output)) return false;
                     // A line that never ends would grow without bound.
                     if (too_long || pending->size() >= output->limit()) {
                       output->mark_cut();
                       std::string().swap(*pending);
                     }
                     return true;
                   },
               .on_exit = {},
               .on_finish =
                   [pending = pending_, output](process::PipeReader::Finish how, std::error_code) {
                     // A last line without "\n" counts once the stream has ended.
                     if (how == process::PipeReader::Finish::ended && !pending->empty()) {
                       append_text_line(*pending, *output);
                     }
                     output->end();
                   }},
              threads) {}

}  // namespace frame
