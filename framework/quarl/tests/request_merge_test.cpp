// Folding handlers' request records into the pending one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "el/tx.h"
#include "quarl_base/secret.h"
#include "runtime/state/action.h"

namespace {

using quarl::el::tx::FrameRequestKind;
using quarl::el::tx::Tx;
using quarl::el::tx::WindowFrame;
using quarl::el::tx::WindowRequest;
using quarl::runtime::action::merge;

// Every request the tests fill, written out; defaults are left out.
std::string summary(const Tx& t) {
  std::ostringstream o;
  // The two parts are printed as stored: a delay of 0.25 shows as "0s250000000".
  for (const auto& d : t.wakes) o << "wake " << d.seconds << "s" << d.nanos << ";";
  for (const auto& [key, pages] : t.page_scrolls) o << "page " << key << " " << pages << ";";
  for (const auto& prefix : t.memo_evictions) o << "evict " << prefix << ";";
  for (const auto& [from, to] : t.flights) o << "fly " << from << ">" << to << ";";
  for (const auto& key : t.further) o << "further " << key << ";";
  const std::pair<const char*, bool> flags[] = {
      {"host", t.minimize},  {"maximize", t.toggle_maximized}, {"clear focus", t.clear_focus},
      {"snap", t.snap},      {"full pass", t.full_pass},       {"paint only", t.paint_only},
      {"instant", t.instant}};
  for (const auto& [name, set] : flags)
    if (set) o << name << ";";
  if (t.title) o << "title " << *t.title << ";";
  // An optional flag with three states: absent prints nothing, while "blend 0" and "blend 1" are
  // both requests.
  if (t.blend_mode) o << "blend " << *t.blend_mode << ";";
  // The key stands for the whole request; the range is not part of the comparison.
  if (t.select) o << "select " << t.select->key << ";";
  if (t.select_from_change) o << "from change;";
  if (t.window) o << (*t.window == WindowRequest::Close ? "close;" : "stronger;");
  if (t.window_frame) {
    const WindowFrame& f = *t.window_frame;
    o << "frame " << static_cast<int>(f.kind.value_or(FrameRequestKind::Absent)) << " at "
      << f.frame.x << "," << f.frame.y << "," << f.frame.w << "," << f.frame.h;
    if (f.animate) o << " animated";
    if (f.duration) o << " for " << *f.duration;
    if (f.first_flag) o << " first";
    if (f.second_flag) o << " second";
    o << ";";
  }
  if (t.clear_clipboard) o << "clear clipboard;";
  if (t.clipboard_write) o << "write " << t.clipboard_write->content.text << ";";
  if (t.trace) {
    o << "trace";
    for (const auto& line : t.trace->lines) o << " " << line;
    o << ";";
  }
  return o.str();
}

// Folds the records one by one into an empty pending record.
Tx fold(std::vector<Tx> records) {
  Tx pending;
  for (Tx& r : records) merge(pending, std::move(r));
  return pending;
}

// The four coordinates are v, v+1, v+2 and v+3, so the printed frame tells which request won:
// "1,2,3,4" came from v = 1 and "9,10,11,12" would have come from v = 9.
WindowFrame frame(std::optional<FrameRequestKind> kind, float v, bool animate = false,
                  std::optional<double> duration = std::nullopt, bool first = false,
                  bool second = false) {
  return WindowFrame{kind, {v, v + 1, v + 2, v + 3}, animate, duration, first, second};
}

TEST(RequestMerge, EdgeCases) {
  using Fill = std::function<void(Tx&)>;
  const Fill copy_a = [](Tx& t) { t.copy("a"); };
  const Fill copy_b = [](Tx& t) { t.copy("b"); };
  const Fill clear = [](Tx& t) { t.clear_clipboard = true; };
  const Fill close = [](Tx& t) { t.close_window(); };
  const Fill stronger = [](Tx& t) { t.window = WindowRequest::Stronger; };
  const auto framed = [](WindowFrame f) { return Fill([f](Tx& t) { t.window_frame = f; }); };
  // Fills many fields at once, to show that merging an empty record afterwards neither clears nor
  // repeats them.
  const Fill everything = [](Tx& t) {
    t.wake_after(0.5);
    t.scroll_page("list", 2);
    t.clear_focus = true;
    t.title = "T";
    t.close_window();
    t.window_frame = frame(FrameRequestKind::Full, 1, true, 0.2);
    t.copy("c");
    t.trace.emplace();
    t.trace->lines.push_back("x");
  };
  const Fill nothing = [](Tx&) {};
  struct Case {
    const char* name;
    // One entry per handler; each fills a record of its own, and the records are then folded in
    // this order.
    std::vector<Fill> records;
    std::string expected;
  };
  // Window requests have a rank, so the stronger one wins in either order. For frames, a Full
  // request brings its own rectangle and animation, while a later Keep request leaves those of the
  // pending Full alone. The second flag survives from either side, but the first flag comes with
  // the request whose values are taken: Keep after Full sets both flags, and only "second" is
  // printed.
  const Case cases[] = {
      {"a later write replaces the pending one", {copy_a, copy_b}, "write b;"},
      {"a later clear drops the pending write", {copy_a, clear}, "clear clipboard;"},
      {"a write after a clear keeps both", {clear, copy_b}, "clear clipboard;write b;"},
      {"a clear with a write drops only the earlier write",
       {copy_a,
        [](Tx& t) {
          // The clear applies to what was pending before this record, not to the write made beside
          // it: "a" is dropped and "b" stays.
          t.clear_clipboard = true;
          t.copy("b");
        }},
       "clear clipboard;write b;"},
      {"close then stronger", {close, stronger}, "stronger;"},
      {"stronger then close", {stronger, close}, "stronger;"},
      {"close then close", {close, close}, "close;"},
      {"kind 0 after kind 1 keeps kind 1's values, flags OR-ed",
       {framed(frame(FrameRequestKind::Full, 1, true, 0.5)),
        framed(frame(FrameRequestKind::Keep, 9, true, 0.1, true, true))},
       "frame 1 at 1,2,3,4 animated for 0.5 second;"},
      {"kind 1 after kind 0 replaces it, flags OR-ed",
       {framed(frame(FrameRequestKind::Keep, 9, false, std::nullopt, false, true)),
        framed(frame(FrameRequestKind::Full, 1, true, 0.5, true))},
       "frame 1 at 1,2,3,4 animated for 0.5 first second;"},
      {"a first kind 0 is taken without its animation",
       {framed(frame(FrameRequestKind::Keep, 5, true, 0.5, true))},
       "frame 0 at 5,6,7,8 first;"},
      {"a first request without a kind is taken as kind 0",
       {framed(frame(std::nullopt, 5, true, 0.5))},
       "frame 0 at 5,6,7,8;"},
      {"a later request without a kind keeps the pending one",
       {framed(frame(FrameRequestKind::Keep, 5)), framed(frame(std::nullopt, 9, true, 1.0, true))},
       "frame 0 at 5,6,7,8;"},
      {"two and one wake delays give three in call order",
       {[](Tx& t) {
          // Delays are appended and neither sorted nor made unique, so the second 1.0 is kept as
          // an entry of its own.
          t.wake_after(1.0);
          t.wake_after(0.25);
        },
        [](Tx& t) { t.wake_after(1.0); }},
       "wake 1s0;wake 0s250000000;wake 1s0;"},
      {"trace calls append",
       {[](Tx& t) { t.trace.emplace(); }, everything},
       "wake 0s500000000;page list 2;clear focus;title T;close;frame 1 at 1,2,3,4 animated for "
       "0.2;write c;trace x;"},
      {"an empty record changes nothing",
       {everything, nothing},
       "wake 0s500000000;page list 2;clear focus;title T;close;frame 1 at 1,2,3,4 animated for "
       "0.2;write c;trace x;"},
      {"a select request takes its flag along; a flag alone is dropped",
       {[](Tx& t) {
          t.select = quarl::el::tx::SelectRequest::range("a", 0, 1);
          // The flag counts together with a select request. The next record has no select, so its
          // false does not overwrite this true.
          t.select_from_change = true;
        },
        [](Tx& t) { t.select_from_change = false; }},
       "select a;from change;"},
  };
  for (const Case& c : cases) {
    std::vector<Tx> records(c.records.size());
    for (std::size_t i = 0; i < records.size(); ++i) c.records[i](records[i]);
    EXPECT_EQ(summary(fold(std::move(records))), c.expected) << c.name;
  }
}

// One record of every field shape, drawn from the seed.
Tx random_record(std::uint64_t seed) {
  std::mt19937_64 g(seed);
  const auto one_in = [&](unsigned n) { return g() % n == 0; };
  // Marks the strings of a record, so that a lost, repeated or reordered entry shows in the
  // summary.
  const std::string tag = std::to_string(seed % 997);
  Tx t;
  // Zero, one or two delays.
  for (auto n = g() % 3; n > 0; --n)
    t.wakes.push_back({g() % 3, static_cast<std::uint32_t>(g() % 1000)});
  // From -2 to 2 pages, so both directions and zero occur.
  if (one_in(2)) t.page_scrolls.emplace_back("p" + tag, static_cast<std::int32_t>(g() % 5) - 2);
  if (one_in(3)) t.memo_evictions.push_back("m" + tag);
  if (one_in(3)) t.flights.emplace_back("a" + tag, "b" + tag);
  if (one_in(4)) t.further.push_back("f" + tag);
  t.minimize = one_in(5);
  t.toggle_maximized = one_in(5);
  t.clear_focus = one_in(5);
  t.snap = one_in(5);
  t.full_pass = one_in(5);
  if (one_in(3)) t.title = "t" + tag;
  if (one_in(4)) t.blend_mode = one_in(2);
  if (one_in(4)) {
    t.select = quarl::el::tx::SelectRequest::range("s" + tag, 0, 1);
  }
  // Drawn whether or not there is a select request, so the rule that drops a lone flag is
  // exercised too.
  t.select_from_change = one_in(2);
  if (one_in(4)) t.window = one_in(2) ? WindowRequest::Close : WindowRequest::Stronger;
  if (one_in(2)) {
    const std::optional<FrameRequestKind> kinds[] = {FrameRequestKind::Keep, FrameRequestKind::Full,
                                                     std::nullopt};
    t.window_frame =
        frame(kinds[g() % 3], static_cast<float>(g() % 100), one_in(2),
              one_in(2) ? std::optional<double>(0.25) : std::nullopt, one_in(2), one_in(2));
  }
  t.clear_clipboard = one_in(3);
  if (one_in(3)) t.copy("c" + tag);
  if (one_in(4)) {
    t.trace.emplace();
    t.trace->lines.push_back("l" + tag);
  }
  return t;
}

// The records [lo, hi) folded in a random bracketing.
Tx fold_grouped(const std::vector<std::uint64_t>& seeds, std::size_t lo, std::size_t hi,
                std::mt19937_64& g) {
  Tx out;
  if (hi - lo == 1) {
    // Merged into an empty record rather than returned as it is, so a single record passes the
    // same first-merge rules as in fold; a first Keep frame, for example, loses its animation.
    merge(out, random_record(seeds[lo]));
    return out;
  }
  // The split leaves both halves non-empty: for lo = 0 and hi = 5 the remainder is 0 to 3, so mid
  // is 1 to 4.
  const std::size_t mid = lo + 1 + g() % (hi - lo - 1);
  out = fold_grouped(seeds, lo, mid, g);
  merge(out, fold_grouped(seeds, mid, hi, g));
  return out;
}

// Merging must be associative: handlers' records may be combined in parts first and the parts
// merged later, with the same outcome as one by one.
TEST(RequestMerge, GroupingDoesNotMatter) {
  // A fixed seed, so a failing run number can be reproduced.
  std::mt19937_64 g(20261218);
  for (int run = 0; run < 300; ++run) {
    // Between 1 and 12 seeds; never zero, which fold_grouped could not split.
    std::vector<std::uint64_t> seeds(1 + g() % 12);
    for (std::uint64_t& s : seeds) s = g();
    std::vector<Tx> records;
    for (std::uint64_t s : seeds) records.push_back(random_record(s));
    const std::string in_turn = summary(fold(std::move(records)));
    EXPECT_EQ(summary(fold_grouped(seeds, 0, seeds.size(), g)), in_turn) << "run " << run;
  }
}

// The observer lambda captures nothing, so it reaches the list of wiped addresses through this
// function.
std::vector<const void*>& wiped() {
  static std::vector<const void*> seen;
  return seen;
}

TEST(RequestMerge, ADroppedOrReplacedWriteIsWiped) {
  // A heap buffer keeps its address when the string is moved. Characters stored inside the object
  // would be copied to a new place, and comparing addresses would prove nothing.
  const std::string secret(64, 's');  // past any inline buffer
  quarl::set_wipe_observer([](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A byte that is not zero fails the test and also leaves the lambda before the address is
    // recorded.
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0);
    wiped().push_back(data);
  });
  for (const bool by_clear : {false, true}) {
    // The allocator may hand out an address again, so entries from the previous round could match
    // by chance.
    wiped().clear();
    Tx pending;
    pending.copy(secret);
    // Taken before the merge and afterwards only compared, never read, since the buffer may be
    // freed by then.
    const void* earlier = pending.clipboard_write->content.text.data();
    Tx done;
    if (by_clear) {
      done.clear_clipboard = true;
    } else {
      done.copy(std::string(64, 'n'));
    }
    const void* later = by_clear ? nullptr : done.clipboard_write->content.text.data();
    merge(pending, std::move(done));
    EXPECT_NE(std::find(wiped().begin(), wiped().end(), earlier), wiped().end()) << by_clear;
    if (!by_clear) {
      // The new write must arrive by moving its buffer. If this address had been wiped, the text
      // would have been copied and the source erased.
      EXPECT_EQ(std::find(wiped().begin(), wiped().end(), later), wiped().end());
      EXPECT_EQ(pending.clipboard_write->content.text, std::string(64, 'n'));
    }
  }
  // Removed at the end so that later wipes in the same process are not recorded.
  quarl::set_wipe_observer(nullptr);
}

}  // namespace
