// An interaction's span as the runtime finishes it, through a recording tracker over a window run
// in virtual time: what its commit rebuilt and reused, the names of the rebuilt subtrees, the kind
// sent, and nothing at all while the gate is closed or nothing committed. Also the key-path lookup
// the action runner names interactions with, and the names' normalised form.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "el/el.h"
#include "el/tx.h"
#include "node_tree.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/action.h"
#include "runtime/state/interaction_spans.h"
#include "runtime/state/memo.h"
#include "runtime/state/window.h"
#include "text/text_system.h"
#include "tooling/interaction.h"

namespace interaction_timing_test {

namespace ti = quarl::tooling::interaction;
using quarl::el::El;
using Clock = std::chrono::steady_clock;

// A tracker that times every handled action as one interaction, built with its frame.
struct SpanRecorder final : ti::Tracker {
  std::optional<ti::Timed> pending;
  bool built_once = false;
  std::uint8_t kind = 255;
  std::vector<ti::Slow> spans;
  int finishes = 0, rolls = 0;

  std::optional<ti::Timed> frame_begins(bool) override { return std::nullopt; }
  void committed(quarl::tooling::commit_why::CommitWhy) override {
    if (pending && !built_once) pending->committed = true;
  }
  void built(std::uint32_t) override { built_once = pending.has_value(); }
  std::optional<ti::Note> breached(ti::Note note) override { return note; }
  void noted(ti::Note note, std::optional<Clock::time_point>, Clock::time_point start,
             double) override {
    if (pending) return;
    pending.emplace();
    pending->note = std::move(note);
    pending->started_at = start;
    pending->kind = kind;
  }
  std::optional<ti::Timed> finish(Clock::time_point presented,
                                  std::optional<Clock::time_point>) override {
    ++finishes;
    if (!pending || !built_once) return std::nullopt;
    built_once = false;
    ti::Timed t = *std::exchange(pending, std::nullopt);
    t.presented_at = t.end_at = presented;
    t.sampled = true;
    return t;
  }
  void roll(bool force) override {
    EXPECT_FALSE(force);
    ++rolls;
  }
  void span_sent(const ti::Slow& span) override { spans.push_back(span); }
};

struct ListApp {
  int round = 0;
};

// A button, a memoised side panel of 20 cells and a list of 100 rows that each press rebuilds.
El list_app_view(ListApp& app, const quarl::runtime::ViewContext&) {
  El list = El().key("list");
  for (int i = 0; i < 100; ++i)
    list = std::move(list).child(
        quarl::el::text("row " + std::to_string(i) + " of round " + std::to_string(app.round))
            .key("row" + std::to_string(i)));
  return El()
      .key("app")
      .child(El().key("more").size(40, 20).on_press([](ListApp& a) { ++a.round; }))
      .child(quarl::memo::memo("app/side", 1,
                               [] {
                                 El side = El().key("side");
                                 for (int i = 0; i < 20; ++i)
                                   side = std::move(side).child(
                                       El().key("cell" + std::to_string(i)).size(4, 4));
                                 return side;
                               }))
      .child(std::move(list));
}

struct TimedWindow {
  quarl::runtime::Runtime runtime = quarl::runtime::Runtime::with_text(
      ListApp{}, list_app_view, true, quarl::text::TextSystem{{}, {"Inter", "monospace"}}, 400, 300,
      1);
  quarl::runtime::WindowState& rt = quarl_test::drive::of(runtime);
  SpanRecorder* tracker = nullptr;
  explicit TimedWindow(bool gate) {
    auto r = std::make_unique<SpanRecorder>();
    tracker = r.get();
    quarl_test::drive::time_interactions(rt, std::move(r));
    quarl_test::drive::timing_gate(rt, gate);
    quarl::runtime::frame(rt, 1.0 / 60);
    quarl::runtime::frame(rt, 1.0 / 60);
  }
  // A press on the button in its own frame, then the frame presented.
  void press() {
    quarl_test::drive::queue_action(rt, quarl::runtime::action::kind::Press{"app/more"});
    quarl::runtime::frame(rt, 1.0 / 60);
    quarl::runtime::interaction_presented(quarl_test::drive::of(rt).layout(),
                                          quarl_test::drive::of(rt).tooling(), Clock::now(),
                                          std::nullopt);
  }
};

TEST(InteractionTiming, APressThatRebuildsTheListNamesIt) {
  TimedWindow w(true);
  w.press();
  ASSERT_EQ(w.tracker->spans.size(), 1u);
  const ti::Slow& span = w.tracker->spans[0];
  EXPECT_EQ(quarl_test::drive::app<ListApp>(w.rt).round, 1);
  // The list's rows spread its 101 rebuilt nodes; the root is not named, as the list holds more
  // than 90 % of its rebuilt nodes; the side panel was reused whole. Each keyed leaf rebuilt is
  // named too, in node order after the list.
  std::vector<std::pair<std::string, std::uint64_t>> rebuilt;
  for (const auto& [name, count] : span.rebuilt) rebuilt.emplace_back(*name, count);
  EXPECT_EQ(rebuilt, (std::vector<std::pair<std::string, std::uint64_t>>{
                         {"app/list", 101}, {"app/more", 1}, {"app/list/row*", 1}}));
  EXPECT_EQ(span.nodes, quarl_test::drive::nodes(w.rt).size());
  EXPECT_EQ(span.reused_nodes, 21u);
  EXPECT_EQ(span.kind, 3);  // unset
  EXPECT_TRUE(span.timed.committed);
  EXPECT_EQ(span.timed.note.name, "on_press");
  EXPECT_TRUE(quarl_test::drive::tooling(w.rt).reuse_ranges.empty());
  EXPECT_EQ(w.tracker->rolls, 1);

  // A kind the tracker set is sent as it is.
  w.tracker->kind = 1;
  w.press();
  ASSERT_EQ(w.tracker->spans.size(), 2u);
  EXPECT_EQ(w.tracker->spans[1].kind, 1);

  // A steady frame finishes nothing and sends nothing.
  quarl::runtime::frame(w.rt, 1.0 / 60);
  quarl::runtime::interaction_presented(quarl_test::drive::of(w.rt).layout(),
                                        quarl_test::drive::of(w.rt).tooling(), Clock::now(),
                                        std::nullopt);
  EXPECT_EQ(w.tracker->spans.size(), 2u);
}

TEST(InteractionTiming, AnInteractionThatDidNotCommitSendsNothingButEmptiesTheRanges) {
  TimedWindow w(true);
  quarl_test::drive::reused_ranges(w.rt, {{0, 3}});
  ti::Timed t;
  t.committed = false;
  quarl::runtime::interaction_finished(quarl_test::drive::of(w.rt).layout(),
                                       quarl_test::drive::of(w.rt).tooling(), t);
  EXPECT_TRUE(w.tracker->spans.empty());
  EXPECT_TRUE(quarl_test::drive::tooling(w.rt).reuse_ranges.empty());
  EXPECT_EQ(w.tracker->rolls, 1);

  // One that committed but was not sampled is only rolled too.
  quarl_test::drive::reused_ranges(w.rt, {{0, 3}});
  t.committed = true;
  t.sampled = false;
  quarl::runtime::interaction_finished(quarl_test::drive::of(w.rt).layout(),
                                       quarl_test::drive::of(w.rt).tooling(), t);
  EXPECT_TRUE(w.tracker->spans.empty());
  EXPECT_TRUE(quarl_test::drive::tooling(w.rt).reuse_ranges.empty());
  EXPECT_EQ(w.tracker->rolls, 2);
}

TEST(InteractionTiming, TheGateClosedSendsNothing) {
  TimedWindow w(false);
  w.press();
  EXPECT_EQ(w.tracker->finishes, 0);
  EXPECT_TRUE(w.tracker->spans.empty());
  ti::Timed t;
  t.committed = true;
  quarl::runtime::interaction_finished(quarl_test::drive::of(w.rt).layout(),
                                       quarl_test::drive::of(w.rt).tooling(), t);
  EXPECT_TRUE(w.tracker->spans.empty());
  EXPECT_EQ(w.tracker->rolls, 0);
}

TEST(InteractionTiming, IndexOfKeepsOnlyANodeThatStillHasTheKeyPath) {
  quarl_tests::NodeTree t;
  const auto root = t.add(std::nullopt, "root", {0, 0, 10, 10});
  const auto a = t.add(root, "root/a", {0, 0, 5, 5});
  quarl_test::drive::reindex(t.rt);
  for (const std::uint32_t i : {root, a})
    quarl_test::drive::index_key(t.rt, quarl_test::drive::nodes(t.rt)[i].path,
                                 quarl_test::drive::nodes(t.rt)[i].id);
  EXPECT_EQ(quarl_test::drive::layout(t.rt).index_of(std::string_view("root/a")), a);
  EXPECT_FALSE(
      quarl_test::drive::layout(t.rt).index_of(std::string_view("root/b")));  // no recorded id
  quarl_test::drive::hand_node(t.rt, a).path =
      "root/b";  // the recorded index now holds another key path
  EXPECT_FALSE(quarl_test::drive::layout(t.rt).index_of(std::string_view("root/a")));
}

TEST(InteractionNames, ControlsAreNormalisedPaths) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"a/b/#x/c/d", "a/b/c/d"},
      {"z/a/b/#x/c/d", "a/b/c/d"},
      {"list/user 12", "list/~"},
      {"list/item-123456789", "list/item-*"},
      {"list/abc1234", "list/abc*"},
      {"list/a12b", "list/a*b"},
      {"#0/#1", ""},
      {"x/caf\xc3\xa9!", "x/caf___"},
      {"x/abcdefghijklmnopqrstuvwxyzabcdefghij", "x/abcdefghijklmnopqrstuvwxyzabcdef"},
  };
  ti::names::Names names;
  for (const Case& c : cases) EXPECT_EQ(*names.control(c.path), c.name) << c.path;
  EXPECT_EQ(names.control("a/b"), names.control("#q/a/b"));  // one shared text
}

}  // namespace interaction_timing_test
