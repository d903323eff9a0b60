/*
 * Checks the recording of frames by comparing what goes in through begin, sample and end with the
 * words, marks and base the tape then holds. A record is a header, element index << 5 with a
 * five-bit mask below, followed by one value per set bit. A mark counts the words of its frame, so
 * frames can only be read in order from the base. Some tests pin exact words; the random one
 * rebuilds the kept frames from base and words and compares them with its own list.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "rewind/rewind.h"
#include "rewind/tape.h"

namespace {

using quarl::rewind::tape::quantize;
using quarl::rewind::tape::Sample;
using quarl::rewind::tape::Tape;
using quarl_motion::props::NodeId;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(RewindQuantize, RoundsHalfAwaySaturatesAndZeroesNaN) {
  struct Case {
    float v;
    std::int32_t points;  // as a rectangle number
  };
  // The rectangle's values are scaled by 100 and the fifth value by 1000: 10.006 becomes 1000.6
  // and rounds to 1001, while 0.5 becomes 500.
  const Case cases[] = {{10.0f, 1000}, {10.004f, 1000},   {10.006f, 1001},  {0.005f, 1},
                        {-0.005f, -1}, {-10.006f, -1001}, {3e9f, kMax},     {-3e9f, kMin},
                        {NAN, 0},      {INFINITY, kMax},  {-INFINITY, kMin}};
  for (const Case& c : cases) {
    const Sample q = quantize({c.v, 0, 0, 0}, 0);
    EXPECT_EQ(q[0], c.points) << c.v;
  }
  EXPECT_EQ(quantize({0, 0, 0, 0}, 0.5f)[4], 500);
  EXPECT_EQ(quantize({0, 0, 0, 0}, 0.0005f)[4], 1);
  EXPECT_EQ(quantize({0, 0, 0, 0}, NAN)[4], 0);
}

// The words a frame appended.
std::vector<std::uint32_t> last_frame_words(const Tape& tape) {
  // The newest frame's words are the tail of the shared list; without a mark there is no back() to
  // read.
  const std::uint32_t n = tape.marks().back().words;
  return {tape.words().end() - n, tape.words().end()};
}

// An empty frame still opens and closes a mark. A failed ASSERT_TRUE leaves only this helper, so
// the calling test goes on.
void record(Tape& tape, double time, const std::vector<std::pair<std::uint64_t, Sample>>& frame) {
  tape.begin(time, {800, 600});
  for (const auto& [id, q] : frame) tape.sample(NodeId{id}, q, "n" + std::to_string(id));
  ASSERT_TRUE(tape.end().first);
}

TEST(RewindTape, WritesOnlyWhatChanged) {
  const Sample a = quantize({1, 2, 10, 20}, 1);
  // With a window of 100 and times up to 0.6 no mark gets old enough to fold.
  Tape tape(100, 1 << 20);
  record(tape, 0.0, {{7, a}});
  EXPECT_EQ(last_frame_words(tape),
            (std::vector<std::uint32_t>{0u << 5 | 31, 100, 200, 1000, 2000, 1000}));
  // Unchanged: nothing.
  record(tape, 0.1, {{7, a}});
  EXPECT_TRUE(last_frame_words(tape).empty());
  // 10 -> 10.004 quantizes alike; 10.006 writes the width alone.
  record(tape, 0.2, {{7, quantize({1, 2, 10.004f, 20}, 1)}});
  EXPECT_TRUE(last_frame_words(tape).empty());
  record(tape, 0.3, {{7, quantize({1, 2, 10.006f, 20}, 1)}});
  // 4 is element 0 << 5 with bit 2 alone, the third value, so a single value follows.
  EXPECT_EQ(last_frame_words(tape), (std::vector<std::uint32_t>{4, 1001}));
  // Missing a frame writes a zero mask; the return writes all five values.
  record(tape, 0.4, {});
  EXPECT_EQ(last_frame_words(tape), (std::vector<std::uint32_t>{0}));
  record(tape, 0.5, {{7, a}});
  EXPECT_EQ(last_frame_words(tape).front(), 31u);
  EXPECT_EQ(last_frame_words(tape).size(), 6u);
  // Sampling one node twice in a frame records it once.
  tape.begin(0.6, {800, 600});
  tape.sample(NodeId{9}, a, "nine");
  // The first sample wins: the words below hold 100 and 200, not 500.
  tape.sample(NodeId{9}, quantize({5, 5, 5, 5}, 1), "nine");
  tape.end();
  // Node 9 once, then node 7's leaving.
  EXPECT_EQ(last_frame_words(tape),
            (std::vector<std::uint32_t>{1u << 5 | 31, 100, 200, 1000, 2000, 1000, 0}));
  // Names follow the element index, given at first appearance: node 7 keeps index 0 through its
  // absence and return.
  EXPECT_EQ(tape.names(), (std::vector<std::string>{"n7", "nine"}));
}

TEST(RewindTape, EndWithoutBeginAndPausedFlag) {
  Tape tape(2, 1 << 20);
  EXPECT_FALSE(tape.end().first);
  tape.begin(3.5, {10, 20});
  EXPECT_EQ(tape.frame_number(), 1u);
  const auto [open, time] = tape.end();
  EXPECT_TRUE(open);
  EXPECT_EQ(time, 3.5);
}

TEST(RewindTape, FoldsMarksOlderThanTheWindowButKeepsTheNewest) {
  Tape tape(2, 1 << 20);
  const Sample a = quantize({0, 0, 10, 10}, 1);
  record(tape, 0.0, {{1, a}});
  record(tape, 1.0, {{1, quantize({0, 5, 10, 10}, 1)}});
  EXPECT_EQ(tape.marks().size(), 2u);
  EXPECT_FALSE(tape.base()[0].has_value());
  record(tape, 2.5, {});
  // The mark at 0 is older than 2.5 - 2 and folded; the one at 1.0 stays.
  ASSERT_EQ(tape.marks().size(), 2u);
  EXPECT_EQ(tape.marks().front().time, 1.0);
  EXPECT_EQ(tape.base()[0], a);
  // The limit is now 10 - 2 = 8, so the marks at 1.0 and 2.5 are both folded; the latter carries
  // the zero mask.
  record(tape, 10.0, {});
  ASSERT_EQ(tape.marks().size(), 1u);
  EXPECT_EQ(tape.marks().front().time, 10.0);
  EXPECT_FALSE(tape.base()[0].has_value());  // its leaving was folded in too
}

TEST(RewindTape, SharedThroughTheRewindLock) {
  quarl::rewind::Rewind rewind(2, 1 << 20);
  const quarl::rewind::Rewind copy = rewind;
  {
    // The block gives the lock back before the copy asks for it.
    auto tape = rewind.lock();
    tape->begin(0, {1, 1});
    tape->sample(NodeId{1}, quantize({0, 0, 1, 1}, 1), "a");
    tape->end();
  }
  EXPECT_EQ(copy.lock()->marks().size(), 1u);
}

// Independent replay: the base, then every kept frame's records, must give each kept frame.
std::vector<std::map<std::uint32_t, Sample>> replay(const Tape& tape) {
  std::map<std::uint32_t, Sample> state;
  for (std::uint32_t e = 0; e < tape.base().size(); ++e) {
    if (tape.base()[e]) state[e] = *tape.base()[e];
  }
  std::vector<std::map<std::uint32_t, Sample>> frames;
  std::size_t at = 0;
  for (const auto& mark : tape.marks()) {
    const std::size_t end = at + mark.words;
    while (at < end) {
      const std::uint32_t header = tape.words()[at++];
      const std::uint32_t e = header >> 5, mask = header & 31;
      if (mask == 0) {
        EXPECT_TRUE(state.erase(e)) << "left without being there";
        continue;
      }
      // A new element starts from zeros here, so its first record must carry all five values or
      // the replay differs.
      Sample& s = state[e];
      for (int i = 0; i < 5; ++i) {
        if (mask & (1u << i)) s[i] = static_cast<std::int32_t>(tape.words()[at++]);
      }
    }
    frames.push_back(state);
  }
  // Words left over would belong to no kept mark.
  EXPECT_EQ(at, tape.words().size());
  return frames;
}

TEST(RewindTape, ReplayReproducesEveryKeptFrameAndStaysInBudget) {
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    std::mt19937 rng(seed);
    const double window = 0.5 + seed * 0.25;
    const std::uint64_t budget = 2000 + seed * 700;
    Tape tape(window, budget);
    std::map<std::uint64_t, Sample> alive;
    std::vector<std::map<std::uint64_t, Sample>> truth;
    double time = 0;
    for (int frame = 0; frame < 400; ++frame) {
      time += std::uniform_real_distribution<double>(0.005, 0.05)(rng);
      // Elements appear, move a little, skip frames and leave.
      if (rng() % 3 == 0) alive[rng() % 40 + 1] = Sample{};
      if (!alive.empty() && rng() % 4 == 0)
        alive.erase(std::next(alive.begin(), rng() % alive.size()));
      std::map<std::uint64_t, Sample> shown;
      for (auto& [id, q] : alive) {
        if (rng() % 2 == 0) {
          // Steps of 0.004 quantize to 0, 0 or 1 hundredth, so some moves must write nothing.
          q = quantize({static_cast<float>(rng() % 7) + 0.004f * (rng() % 3), 3.0f,
                        10.0f + static_cast<float>(rng() % 2) * 0.006f, 20.0f},
                       (rng() % 5) / 4.0f);
        }
        // The element stays alive, so it can come back with unchanged values.
        if (rng() % 10 != 0) shown[id] = q;  // skipped this frame
      }
      tape.begin(time, {100, 100});
      for (const auto& [id, q] : shown) tape.sample(NodeId{id}, q, "e");
      tape.end();
      truth.push_back(shown);

      // The newest mark is kept whatever its size, so a lone mark may exceed the budget.
      if (tape.marks().size() > 1) {
        EXPECT_LE(tape.memory_estimate(), budget) << seed;
      }
      EXPECT_GE(tape.marks().front().time, time - window - 0.05 * (tape.marks().size() == 1));
      const auto frames = replay(tape);
      ASSERT_EQ(frames.size(), tape.marks().size());
      for (std::size_t k = 0; k < frames.size(); ++k) {
        // The kept frames are the last ones recorded: with 10 recorded and 3 kept, k = 0 reads
        // truth[7].
        const auto& expected = truth[truth.size() - frames.size() + k];
        std::map<std::uint32_t, Sample> by_index;
        // The truth is keyed by node id and the replay by element index, so ids are translated
        // first.
        for (const auto& [id, q] : expected) by_index[*tape.element(NodeId{id})] = q;
        ASSERT_EQ(frames[k], by_index) << "seed " << seed << " frame " << frame << " kept " << k;
      }
    }
  }
}

}  // namespace
