#include "harness/run/case_runner.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/case/case_context.hpp"
#include "harness/case/case_output.hpp"
#include "harness/case/failure_block.hpp"
#include "harness/text/path_text.hpp"
#include "harness/text/text.hpp"
#include "harness/case/transcript_shell.hpp"

namespace harness {

namespace {

struct Failure {
  std::string message;
  SourcePosition where;
  std::string compared{};
  // When it came: a check's raise; otherwise when the harness saw it.
  std::chrono::steady_clock::time_point when = std::chrono::steady_clock::now();
  EndCause cause = EndCause::check;
};

SourcePosition declared_position(const CaseDesc& desc) {
  return {std::string(desc.source_file), desc.start_line, desc.start_column};
}

// Exceptions that carry no position are placed at the case's own declaration,
// the closest thing the harness knows.
std::optional<Failure> invoke(const CaseDesc& desc, const CaseContext& context) {
  try {
    if (desc.body == nullptr) return Failure{"case has no body", declared_position(desc)};
    desc.body(context);
    return std::nullopt;
  } catch (const process::ThreadStartError& error) {
    // The system's want, not the case's fault: said as it is.
    return Failure{error.what(), declared_position(desc)};
  } catch (const CaseFailure& failure) {
    const auto& where = failure.where();
    return Failure{failure.message(),
                   {relative_source_path(where.file_name()), where.line(), where.column()},
                   failure.compared(),
                   failure.raised()};
  } catch (const std::exception& error) {
    return Failure{std::string("unexpected exception: ") + error.what(), declared_position(desc)};
  } catch (...) {
    return Failure{"unexpected exception: an exception of unknown type", declared_position(desc)};
  }
}

std::optional<Failure> judge(const CaseDesc& desc, std::optional<Failure> failure) {
  if (desc.expected_failure == ExpectedFailure::none) return failure;
  if (!failure) return Failure{"note: case did not fail as expected", declared_position(desc)};
  if (desc.expected_failure == ExpectedFailure::any ||
      failure->message.find(desc.expected_message) != std::string::npos) {
    return std::nullopt;
  }
  failure->message = "case failed, but not with the expected message\n  message: `" +
                     failure->message + "`\n  expected to contain: `" +
                     std::string(desc.expected_message) + "`";
  return failure;
}

// The first failure in time is the cause. A failure of the case's own that
// came after its processes were ended from outside may be the end's
// consequence (a killed tool), and a case that had not failed by then fails
// with the end; one that failed first keeps its failure, whatever its
// clean-up then ran into.
std::optional<Failure> first_failure(const CaseDesc& desc, std::optional<Failure> own,
                                     const std::optional<EarlyEnd>& ended) {
  if (!ended || (own && own->when < ended->at)) return own;
  return Failure{ended->reason, declared_position(desc), {}, ended->at, ended->cause};
}

}  // namespace

CaseResult run_case(const CaseDesc& desc, const RunConfig& config, Console& console,
                    const std::shared_ptr<CaseResources>& resources) {
  const FailureSettings& failures = config.failures;
  auto output = std::make_shared<CaseOutput>(console, config.no_capture);
  std::optional<Failure> failure = judge(
      desc,
      invoke(desc, CaseContext(config.tool_path, config.tool_environment, resources, output,
                               config.threads)));
  // Processes go before the directories they may still be writing in.
  // What a note names (a tool's path and arguments) is outside text: one
  // line each, whatever it holds.
  std::vector<std::string> left_behind = resources->end_groups();
  for (std::string& note : left_behind) note = comment_text(note);
  for (const std::string& note : left_behind) output->write("note: " + note + '\n');
  failure = first_failure(desc, std::move(failure), resources->ended_early());
  std::string transcript = resources->transcript() ? resources->transcript()->text() : "";
  std::vector<std::string> kept_homes;
  if (failure && failures.keep_homes) {
    for (const auto& kept : resources->keep_directories()) {
      transcript += "# home kept: " + comment_text(path_text(kept)) + '\n';
      kept_homes.push_back(path_text(kept));
    }
  } else {
    for (const std::string& failure : resources->remove_directories()) {
      console.err("warning: " + std::string(desc.name) + ": " + comment_text(failure) + '\n');
    }
  }
  CaseResult result;
  result.name = std::string(desc.name);
  result.outcome = failure ? Outcome::failed : Outcome::ok;
  if (failure) result.end_cause = failure->cause;
  result.output = output->close();
  result.margins = resources->margins();
  result.left_behind = std::move(left_behind);
  result.kept_homes = std::move(kept_homes);
  if (!failure) return result;
  result.failure_text = failure->message;
  result.failure_message = failure->where.file + ':' + std::to_string(failure->where.line) + ':' +
                           std::to_string(failure->where.column) + ": " + failure->message;
  // A dashboard that shows only the message still shows what was compared.
  if (!failure->compared.empty()) {
    result.failure_message += "\n# " + comment_text(failure->compared);
  }
  const std::string message =
      failures.visible_controls ? visible_text(failure->message) : failure->message;
  std::string block =
      failure_block(desc.name, failure->where, message, failures.program, failure->compared);
  if (!transcript.empty()) block.insert(0, std::string(transcript_heading()) + transcript);
  if (config.no_capture) {
    console.err(block);
  } else {
    if (!result.output.empty() && !result.output.ends_with('\n')) result.output += '\n';
    result.output += block;
  }
  return result;
}

CaseResult ignored_result(const CaseDesc& desc) {
  CaseResult result;
  result.name = std::string(desc.name);
  result.outcome = Outcome::ignored;
  result.ignore_reason = std::string(desc.ignore_reason.value_or(""));
  return result;
}

}  // namespace harness
