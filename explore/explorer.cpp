/*
 * Explores a tool by running generated sequences one at a time and trying to cut the first finding
 * of each kind down to fewer steps. explore_tool makes a sequence from the seed and its number,
 * executes it, tallies its notes and passes a finding of a new kind to shrink_finding. That gives
 * shrink a test that executes candidates, then executes the result again to judge it and get its
 * transcript. A stop request is looked for before each execution.
 */
#include "explore/explorer.hpp"

#include <algorithm>

#include "explore/generator.hpp"
#include "explore/shrinker.hpp"
#include "harness/system/stop_request.hpp"

namespace explore {

namespace {

using Clock = std::chrono::steady_clock;

const Remark* first_finding(const std::vector<Remark>& remarks) {
  const auto found = std::find_if(remarks.begin(), remarks.end(), [](const Remark& remark) {
    return remark.severity == Severity::finding;
  });
  return found == remarks.end() ? nullptr : &*found;
}

// The same kind of finding: a shrink keeps the fault it started from.
const Remark* finding_of_kind(const std::vector<Remark>& remarks, const std::string& kind) {
  for (const Remark& remark : remarks) {
    if (remark.severity == Severity::finding && remark.kind == kind) return &remark;
  }
  return nullptr;
}

// The first remark of a kind is kept as its example and later ones only raise the count: notes of
// kinds a, b, a end as a with 2 and b with 1.
void tally_notes(ExploreResult& result, const std::vector<Remark>& remarks) {
  for (const Remark& remark : remarks) {
    if (remark.severity != Severity::note) continue;
    auto tally = std::find_if(result.notes.begin(), result.notes.end(),
                              [&](const NoteTally& t) { return t.kind == remark.kind; });
    if (tally == result.notes.end()) {
      result.notes.push_back(NoteTally{remark.kind, 1, remark});
    } else {
      ++tally->count;
    }
  }
}

bool already_shrunk(const ExploreResult& result, const std::string& kind) {
  return std::any_of(result.findings.begin(), result.findings.end(),
                     [&](const Finding& finding) { return finding.remark.kind == kind; });
}

bool stopped(const ExploreSettings& settings) {
  return settings.execution.stop != nullptr && settings.execution.stop->requested();
}

bool time_left(const ExploreSettings& settings, Clock::time_point started) {
  // Asked only before a sequence starts, so a sequence or a shrink under way may run past the
  // duration; without a duration there is no limit.
  return !settings.duration || Clock::now() - started < *settings.duration;
}

// One run per candidate: a race that a candidate misses once costs a step
// kept, and the reruns of the result judge whether it still fails.
bool candidate_fails(const Sequence& sequence, const std::vector<Step>& steps,
                     const std::string& kind, const ExploreSettings& settings) {
  // After a stop request the remaining candidates count as not failing without being run, so none
  // is taken for a shorter failure.
  if (stopped(settings)) return false;
  const Execution execution = execute(sequence, steps, settings.execution);
  // A candidate that could not run whole proves nothing, so an error outweighs any remarks it
  // left.
  return execution.error.empty() && finding_of_kind(execution.remarks, kind) != nullptr;
}

}  // namespace

Finding shrink_finding(const Sequence& sequence, const Remark& remark,
                       const ExploreSettings& settings) {
  Finding finding;
  finding.sequence = sequence.number;
  finding.remark = remark;
  finding.original = sequence.steps;
  const Shrunk shrunk = shrink(
      sequence.steps,
      [&](const std::vector<Step>& steps) {
        return candidate_fails(sequence, steps, remark.kind, settings);
      },
      settings.shrink_budget);
  finding.shrunk = shrunk.steps;
  finding.trials = shrunk.trials;
  // The replay shown is a run of the shrunk sequence that failed; a
  // concurrent one is kept only when most of its reruns fail too.
  const std::size_t reruns = is_concurrent(finding.shrunk) ? settings.reruns : 1;
  for (std::size_t run = 0; run < reruns && !stopped(settings); ++run) {
    const Execution execution = execute(sequence, finding.shrunk, settings.execution);
    if (!execution.error.empty()) continue;
    const Remark* seen = finding_of_kind(execution.remarks, remark.kind);
    if (seen == nullptr) continue;
    ++finding.failed_reruns;
    // Transcript and remark both come from the first failing rerun, so the replay shown matches
    // the fault described.
    if (finding.transcript.empty()) {
      finding.transcript = execution.transcript;
      finding.shrunk_remark = *seen;
    }
  }
  finding.reruns = reruns;
  // With the defaults of 5 reruns and 3 to keep, two failures make the finding intermittent and
  // three do not; a sequence that is not concurrent runs once and must fail then.
  const std::size_t needed = reruns == 1 ? 1 : settings.reruns_to_keep;
  finding.intermittent = finding.failed_reruns < needed;
  if (finding.intermittent && finding.failed_reruns == 0 && !stopped(settings)) {
    // Never seen again once shrunk: what is shown is the original run's.
    finding.shrunk = finding.original;
    finding.shrunk_remark = remark;
    finding.transcript = execute(sequence, finding.original, settings.execution).transcript;
  }
  return finding;
}

ExploreResult explore_tool(const ExploreSettings& settings, const Progress& progress) {
  ExploreResult result;
  result.seed = settings.seed;
  const Clock::time_point started = Clock::now();
  for (std::size_t number = 1; !settings.sequences || number <= *settings.sequences; ++number) {
    if (!time_left(settings, started) || stopped(settings)) break;
    const Sequence sequence = generate(settings.seed, number);
    const Execution execution = execute(sequence, sequence.steps, settings.execution);
    // A stop during the sequence ends up here too, as execute reports it as an error; this
    // sequence is not counted, and earlier findings stay in the result.
    if (!execution.error.empty()) {
      result.error = execution.error;
      break;
    }
    ++result.sequences;
    result.steps += execution.steps_run;
    tally_notes(result, execution.remarks);
    const Remark* finding = first_finding(execution.remarks);
    if (finding != nullptr && already_shrunk(result, finding->kind)) {
      ++result.repeated_findings;
    } else if (finding != nullptr) {
      result.findings.push_back(shrink_finding(sequence, *finding, settings));
    }
    if (progress && !progress(number, finding != nullptr)) break;
  }
  result.elapsed = Clock::now() - started;
  return result;
}

}  // namespace explore
