/*
 * Draws the random steps of one sequence from a seed and a sequence number. generate fills a
 * Draft, whose maps hold a guess of which ids are up and how many messages wait for them; the draw
 * functions read that guess to choose steps and update it as they append them. Ids must be drawn
 * first, as the steps pick from them. The draws share one Random, so adding, removing or
 * reordering one changes what later draws give for a known seed.
 */
#include "explore/generator.hpp"

#include <map>
#include <string>

namespace explore {

// This is the SplitMix64 step: the state moves on by a fixed odd number, with unsigned wraparound,
// and only a mixed copy is returned, so nearby states give unlike values.
std::uint64_t Random::next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The number is mixed into the seed directly, so any sequence can be made again without drawing
// those before it; the + 1 keeps number 0 from leaving the seed unchanged.
std::uint64_t sequence_seed(std::uint64_t seed, std::size_t number) {
  Random mix(seed ^ (0x51ed2701ULL * (number + 1)));
  return mix.next();
}

namespace {

constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view digits = "0123456789";

// What the generator assumes of the tool to draw mostly runnable steps; the
// model, not this, judges what the tool did.
struct Draft {
  Random random;
  Sequence sequence;
  std::map<std::string, bool> up;
  std::map<std::string, std::size_t> waiting;
  std::size_t messages = 0;

  const std::string& any_id() { return sequence.ids[random.below(sequence.ids.size())]; }

  // Numbers count up within the sequence, so no two messages share a name: the third is s00003
  // with tk00003.
  Message message(std::size_t size) {
    std::string number = std::to_string(++messages);
    if (number.size() < 5) number.insert(0, 5 - number.size(), '0');
    return Message{"s" + number, "tk" + number, size};
  }

  // Mostly a few bytes; now and then past 4 KiB, 64 KiB, up to 1 MiB.
  std::size_t body_size() {
    static constexpr std::size_t large[] = {3000, 4200, 9000, 70000, 140000, 1u << 20};
    if (random.chance(75)) return 8 + random.below(200);
    return large[random.below(std::size(large))];
  }

  void add(Step step) { sequence.steps.push_back(std::move(step)); }
  void add(StepKind kind, const std::string& id = {}) { add(Step{kind, id, {}, false, {}}); }
};

std::string random_word(Random& random, std::size_t length) {
  std::string word(1, letters[random.below(letters.size())]);
  while (word.size() < length) {
    const std::string_view pool = random.chance(70) ? letters : digits;
    word += pool[random.below(pool.size())];
  }
  return word;
}

// Three to five ids, letters and digits: a stem, ids that extend it, and
// one unrelated.
std::vector<std::string> draw_ids(Random& random) {
  // The first three ids form a chain of prefixes, such as ab, abk and abkq7, so a tool that
  // matches an id by its beginning can confuse them.
  const std::string stem = random_word(random, 2 + random.below(2));
  std::vector<std::string> ids{stem, stem + random_word(random, 1)};
  ids.push_back(ids.back() + random_word(random, 1 + random.below(2)));
  if (random.chance(50)) ids.push_back(stem + random_word(random, 2));
  ids.push_back(random_word(random, 4));
  return ids;
}

void draw_setup(Draft& draft) {
  const std::string& id = draft.any_id();
  draft.add(StepKind::setup, id);
  draft.up[id] = true;
}

void draw_message(Draft& draft, StepKind kind, const std::string& id, std::size_t size) {
  draft.add(Step{kind, id, {}, false, {draft.message(size)}});
  // Only a deliver to an id that is up counts as waiting; the other kinds leave the count alone,
  // so they never lead to a foreground poll by themselves.
  if (kind == StepKind::deliver && draft.up[id]) ++draft.waiting[id];
}

void draw_poll_episode(Draft& draft) {
  const std::string& id = draft.any_id();
  // The poll is meant to be waiting when the message comes, and one with messages already there
  // would end at once. No step is added then, and generate's loop draws again.
  if (draft.waiting[id] > 0) return;
  const bool with_setup = !draft.up[id] || draft.random.chance(30);
  draft.add(Step{StepKind::poll_background, id, {}, with_setup, {}});
  draft.up[id] = true;
  if (draft.random.chance(30)) draw_message(draft, StepKind::send_deferred, id, 40);
  draw_message(draft, draft.random.chance(50) ? StepKind::deliver : StepKind::send, id,
               draft.body_size());
  draft.add(StepKind::await_poll, id);
  draft.waiting[id] = 0;
}

void draw_foreground_poll(Draft& draft) {
  for (const std::string& id : draft.sequence.ids) {
    // Takes the first such id in list order, and adds nothing when no id has messages waiting,
    // since a foreground poll would then have nothing to end it.
    if (draft.up[id] && draft.waiting[id] > 0) {
      draft.add(Step{StepKind::poll_foreground, id, {}, draft.random.chance(15), {}});
      draft.waiting[id] = 0;
      return;
    }
  }
}

void draw_stop(Draft& draft, bool all) {
  if (all) {
    draft.add(StepKind::stop_all);
    draft.up.clear();
    draft.waiting.clear();
    return;
  }
  const std::string& id = draft.any_id();
  draft.add(StepKind::stop, id);
  draft.up[id] = false;
  draft.waiting[id] = 0;
}

void draw_sequential_step(Draft& draft) {
  // The limits are running totals out of 100: a roll of 50 passes 49 but not 53 and gives a
  // send_deferred, which thus has 4 chances in 100.
  const std::size_t roll = draft.random.below(100);
  if (roll < 16) return draw_setup(draft);
  if (roll < 44) {
    return draw_message(draft, StepKind::deliver, draft.any_id(), draft.body_size());
  }
  if (roll < 49) return draw_message(draft, StepKind::send, draft.any_id(), 30);
  if (roll < 53) return draw_message(draft, StepKind::send_deferred, draft.any_id(), 30);
  if (roll < 56) {
    Step reply{StepKind::reply, draft.any_id(), draft.any_id(), false, {draft.message(24)}};
    return draft.add(std::move(reply));
  }
  if (roll < 72) return draw_foreground_poll(draft);
  if (roll < 82) return draw_poll_episode(draft);
  if (roll < 88) return draw_stop(draft, false);
  if (roll < 90) return draw_stop(draft, true);
  if (roll < 94) return draft.add(StepKind::list);
  if (roll < 97) return draft.add(StepKind::session_resume);
  draft.add(StepKind::cleanup_session);
  draft.up.clear();
  draft.waiting.clear();
}

// A listener's poll waits while several deliveries come at once; what the
// poll did not take is then asked of a poll of its own, after one more
// message that makes it end at once.
void draw_concurrent_part(Draft& draft) {
  const std::string& id = draft.any_id();
  draw_foreground_poll(draft);
  // The call above may have polled another id: with messages waiting for both a and b, it empties
  // a, and b needs this poll before its background poll starts.
  if (draft.waiting[id] > 0) draft.add(Step{StepKind::poll_foreground, id, {}, false, {}});
  draft.add(Step{StepKind::poll_background, id, {}, true, {}});
  Step burst{StepKind::burst, id, {}, false, {}};
  const std::size_t count = 2 + draft.random.below(3);
  for (std::size_t index = 0; index < count; ++index) burst.messages.push_back(draft.message(30));
  draft.add(std::move(burst));
  draft.add(StepKind::await_poll, id);
  draft.up[id] = true;
  draw_message(draft, StepKind::deliver, id, 20);
  draft.add(Step{StepKind::poll_foreground, id, {}, false, {}});
}

}  // namespace

Sequence generate(std::uint64_t seed, std::size_t number) {
  Draft draft{Random(sequence_seed(seed, number)), {}, {}, {}, 0};
  draft.sequence.seed = seed;
  draft.sequence.number = number;
  draft.sequence.ids = draw_ids(draft.random);
  // Most sequences start with a listener or two, so that messages have
  // somewhere to go.
  draw_setup(draft);
  if (draft.random.chance(60)) draw_setup(draft);
  // Between 6 and 17 steps, the setups included. The last draw may overshoot: at five steps of
  // six, a poll episode adds three or four. The closing polls and burst come on top.
  const std::size_t length = 6 + draft.random.below(12);
  while (draft.sequence.steps.size() < length) draw_sequential_step(draft);
  draw_foreground_poll(draft);
  draw_concurrent_part(draft);
  return draft.sequence;
}

}  // namespace explore
