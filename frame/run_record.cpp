/*
 * Builds a transcript that can be pasted into a shell: lines that remake the home, its directories
 * and files, then the command of each run, with what became of it as "#" lines beneath. The replay
 * functions only build text, while RunRecord and the record functions put it into the case's
 * transcript and do nothing when the case has none. A RunRecord opens a block with its command and
 * appends its later notes to that same block.
 */
#include "frame/run_record.hpp"

#include <cstdio>
#include <filesystem>

#include "frame/checks.hpp"
#include "harness/case/case.hpp"
#include "harness/case/case_context.hpp"
#include "harness/text/path_text.hpp"
#include "harness/text/text.hpp"

namespace frame {

namespace {

constexpr std::string_view session_variable = "VESK_SESSION_ID";
constexpr std::string_view result_indent = "    # ";

// A printf format that prints `bytes` exactly: every byte that is not plain
// printable ASCII goes as an octal escape, so the line stays one line and a
// terminal shows it as it is. A leading "-" goes as an escape too, or printf
// would take it for an option.
std::string printf_format(std::string_view bytes) {
  std::string format = "'";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // A size of 1 means that only the opening quote is there, so just the first byte matches:
    // "-n-" becomes '\055n-'.
    if (c == '-' && format.size() == 1) {
      format += "\\055";
    } else if (c == '\n') {
      format += "\\n";
    } else if (c == '\\') {
      format += "\\\\";
    } else if (c == '%') {
      format += "%%";
    } else if (c == '\'') {
      // Nothing can escape a quote inside single quotes, so this closes the string, adds an
      // escaped quote and opens it again.
      format += "'\\''";
    } else if (byte < 0x20 || byte >= 0x7f) {
      char escape[8];
      // The width is fixed at three digits because printf reads up to three: byte 1 followed by
      // "7" gives \0017, while a short \1 would join the "7" and be read as \17.
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      format += escape;
    } else {
      format += c;
    }
  }
  return format + "'";
}

// The bytes are cut before they are escaped, so the limit counts input bytes and no escape is
// split. input_note reports such a cut.
std::string input_part(const std::optional<std::string>& input) {
  if (!input || input->empty()) return {};
  const std::string_view shown = std::string_view(*input).substr(0, transcript_input_limit);
  std::string part = "printf " + printf_format(shown) + " | ";
  return part;
}

std::string input_note(const std::optional<std::string>& input) {
  if (!input || input->size() <= transcript_input_limit) return {};
  return "standard input cut after " + std::to_string(transcript_input_limit) + " of " +
         std::to_string(input->size()) + " bytes";
}

bool home_variable(std::string_view name) {
  return name == "HOME" || name == "USERPROFILE" || name == "ZEM_HOME";
}

// Removals need env, whose options have to come before its assignments. With nothing to remove,
// the assignments stand as the shell's own prefix, which lasts for this one command too. Each
// piece ends in a space so that the executable can follow directly.
std::string environment_part(const ToolInvocation& invocation) {
  std::string part;
  if (!invocation.env_remove.empty()) {
    part = "env";
    for (const std::string& name : invocation.env_remove) part += " -u " + shell_quote(name);
    part += ' ';
  }
  for (const auto& [name, value] : invocation.env_add) {
    // The line from replay_environment already exports the home variables.
    if (!home_variable(name)) part += name + '=' + shell_quote(value) + ' ';
  }
  return part;
}

// Prefixes each line so that the shell skips it when pasted. "a\n\nb\n" gives three lines, the
// middle one with the prefix alone; the last newline adds no further line.
std::string comment_lines(std::string_view text) {
  std::string lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines += result_indent;
    lines += "  ";
    lines += text.substr(start, end - start);
    lines += '\n';
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string replay_environment(const SandboxHome& home) {
  const std::string path = shell_quote(harness::path_text(home.path()));
  std::string line = "export HOME=" + path + " USERPROFILE=" + path +
                     " ZEM_HOME=" + shell_quote(harness::path_text(home.zem_home())) + "; ";
  // Runs that do not remove the variable inherit the value they start from.
  if (const auto session = home.context().environment().find(session_variable)) {
    line += "export " + std::string(session_variable) + '=' + shell_quote(*session);
  } else {
    // The replaying shell may have a value of its own, which the commands would otherwise inherit.
    line += "unset " + std::string(session_variable);
  }
  return line + '\n';
}

std::string replay_command(const ToolInvocation& invocation) {
  // The environment comes after the pipe, so it reaches the tool and not printf.
  std::string line = input_part(invocation.stdin_bytes) + environment_part(invocation) +
                     shell_quote(invocation.executable);
  for (const std::string& arg : invocation.args) line += ' ' + shell_quote(arg);
  // Without this the command would read the shell's own input, which may be the rest of the pasted
  // lines. Empty input is handled like none, as input_part gives nothing for either.
  if (!invocation.stdin_bytes || invocation.stdin_bytes->empty()) line += " </dev/null";
  return line;
}

// The kill by the suite is checked first, so it is reported whatever code the status holds. The
// additions after it are independent and can pile up, as in "exit code 0; another process held its
// standard error open".
std::string describe_end(const ToolOutput& output) {
  std::string text;
  if (output.status.killed) {
    text = "killed by the suite";
  } else if (output.status.code) {
    text = "exit code " + std::to_string(*output.status.code);
  } else {
    text = "killed by " + output.status.describe();
  }
  if (output.timed_out) text += " (its time limit ran out)";
  if (output.stdout_left_open) text += "; another process held its standard output open";
  if (output.stderr_left_open) text += "; another process held its standard error open";
  if (output.read_error) text += "; reading its output failed: " + output.read_error.message();
  if (output.stdout_cut) text += "; its stdout passed the bound of what the suite keeps";
  if (output.stderr_cut) text += "; its stderr passed the bound of what the suite keeps";
  return text;
}

std::string stream_lines(std::string_view name, std::string_view bytes, bool cut) {
  std::string lines(result_indent);
  lines += name;
  // A cut stream with no bytes kept goes on to the header and reads "more than 0 bytes", since
  // "empty" would be untrue.
  if (bytes.empty() && !cut) return lines + ": empty\n";
  lines += std::string(" (") + (cut ? "more than " : "") + std::to_string(bytes.size()) + " bytes";
  if (bytes.size() > transcript_output_limit) {
    lines += ", the first " + std::to_string(transcript_output_limit) + " shown";
  }
  lines += "):\n";
  // The limit applies to the raw bytes, before visible_text changes their form, so it agrees with
  // the number in the header.
  return lines + comment_lines(harness::visible_text(bytes.substr(0, transcript_output_limit)));
}

// Without a transcript block_ stays unset, and note and ended then return at once.
RunRecord::RunRecord(const harness::CaseContext& context, const std::string& command)
    : context_(context) {
  if (harness::Transcript* transcript = context_.transcript()) {
    block_ = transcript->add("  " + command + '\n');
  }
}

// The delegated constructor has opened the block before this body runs, so both notes land under
// the command.
RunRecord::RunRecord(const ToolInvocation& invocation)
    : RunRecord(invocation.context, replay_command(invocation)) {
  note("started", /*timed=*/true);
  const std::string cut = input_note(invocation.stdin_bytes);
  if (!cut.empty()) note(cut);
}

void RunRecord::note(std::string_view text, bool timed) {
  harness::Transcript* transcript = context_.transcript();
  if (!block_ || transcript == nullptr) return;
  std::string line(result_indent);
  if (timed) line += "at " + transcript->elapsed() + ": ";
  line += harness::comment_text(text);
  transcript->append(*block_, line + '\n');
}

// With `ended_at` the line shows that moment, which may lie before this call; without it, the time
// of the call. Stdout is listed on request, stderr in either case, if only as empty.
void RunRecord::ended(const ToolOutput& output, bool with_stdout,
                      std::optional<std::chrono::steady_clock::time_point> ended_at) {
  harness::Transcript* transcript = context_.transcript();
  if (!block_ || transcript == nullptr) return;
  const std::string moment = ended_at ? transcript->elapsed_at(*ended_at) : transcript->elapsed();
  std::string lines =
      std::string(result_indent) + "at " + moment + ": " + describe_end(output) + '\n';
  if (with_stdout) lines += stream_lines("stdout", output.stdout_bytes, output.stdout_cut);
  lines += stream_lines("stderr", output.stderr_bytes, output.stderr_cut);
  transcript->append(*block_, lines);
}

void RunRecord::could_not_start(const std::error_code& error) {
  note("could not start: " + describe_error(error));
}

void record_home(const SandboxHome& home) {
  if (harness::Transcript* transcript = home.context().transcript()) {
    transcript->add(replay_environment(home));
    // A comment: quoting cannot keep a newline of the path from ending it.
    const std::string path = harness::path_text(home.path());
    transcript->close_with("# the lines above made the home " + harness::comment_text(path) +
                           "; rm -rf " + harness::comment_text(shell_quote(path)) +
                           " removes it\n");
  }
}

std::string replay_directory(const std::filesystem::path& dir) {
  return "mkdir -p " + shell_quote(harness::path_text(dir)) + '\n';
}

// Unlike a command's input, the content is written without a limit, since a shortened file would
// not be the same file. Empty content still gives a redirection, which creates an empty file.
std::string replay_file(const std::filesystem::path& path, std::string_view content) {
  return "printf " + printf_format(content) + " > " + shell_quote(harness::path_text(path)) + '\n';
}

void record_directory(const harness::CaseContext& context, const std::filesystem::path& dir) {
  if (harness::Transcript* transcript = context.transcript()) {
    transcript->add(replay_directory(dir));
  }
}

void record_file(const harness::CaseContext& context, const std::filesystem::path& path,
                 std::string_view content) {
  if (harness::Transcript* transcript = context.transcript()) {
    transcript->add(replay_file(path, content));
  }
}

}  // namespace frame
