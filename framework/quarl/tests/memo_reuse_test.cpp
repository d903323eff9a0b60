/*
 * Checks that a memoized subtree can skip its build and its flattening without changing the
 * resulting node list. A memo entry keeps a build while its dependency and environment hold; a
 * second cache, keyed by the build's hash, records where that build's nodes lie in the last
 * applied list. A measure pass takes such a span over by move or by copy, or flattens afresh if
 * something the nodes depend on differs. Applying the pass updates the cache, while discarding it
 * puts the previous list back. The closing test compares random trees with a driver that expands
 * every memo.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "growth/group.h"
#include "growth/growth_spec.h"
#include "pixels/fit.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/alloc.h"
#include "quarl_test/commit.h"
#include "quarl_test/drive_records.h"
#include "runtime/commit/flatten.h"
#include "runtime/selection/selection.h"
#include "runtime/state/memo.h"
#include "runtime/state/memo_reuse.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/types.h"
#include "text/text_system.h"

namespace {

namespace memo = quarl::memo;
namespace reuse = quarl::runtime::memo_reuse;
namespace types = quarl::runtime::types;
using quarl::Rc;
using quarl::color::Color;
using quarl::el::El;
using quarl_test::CommitDriver;

std::vector<std::string> paths(const std::vector<types::Node>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.path);
  return out;
}

std::vector<std::uint64_t> ids(const std::vector<types::Node>& nodes) {
  std::vector<std::uint64_t> out;
  for (const auto& n : nodes) out.push_back(n.id.value);
  return out;
}

// The previous list after an abandoned pass: as it was, but for what reuse drops.
void expect_restored(const std::vector<types::Node>& now, const std::vector<types::Node>& before) {
  // A failed ASSERT returns from this helper alone; here it keeps the loop from indexing past the
  // end of the shorter list.
  ASSERT_EQ(now.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].path);
    EXPECT_EQ(now[i].path, before[i].path);
    EXPECT_EQ(now[i].id, before[i].id);
    EXPECT_EQ(now[i].parent, before[i].parent);
    EXPECT_EQ(now[i].role, before[i].role);
    EXPECT_EQ(now[i].layout_slot, before[i].layout_slot);
    // Checked against 0 instead of `before`: a move marks the nodes it empties, and an abandoned
    // pass has to clear those marks again.
    EXPECT_EQ(now[i].moved_out, 0);
    EXPECT_EQ(now[i].reused, before[i].reused);
    EXPECT_TRUE(reuse::same_visual(now[i].paint, before[i].paint));
    EXPECT_EQ(now[i].cold.is_some(), before[i].cold.is_some());
  }
}

// A memo built outside any pass: its element and build, shown again by `memo::show`.
Rc<memo::Built> build(El root) {
  // Takes the build out of the element that carries it, so a test can show one and the same build
  // in several frames without a memo closure being involved.
  El shown = memo::memo_detail::store("", 0, std::move(root));
  return shown.built();
}

// ---- the element side ----

TEST(MemoElement, ExpandAllChildrenAndFocusedInput) {
  Rc<memo::Built> b = build(El().key("m").child(El().key("a")).child(El().key("b").virtualize(20)));
  EXPECT_TRUE(b->reusable);
  EXPECT_EQ(b->shared->has_virtual, 1);
  EXPECT_FALSE(b->shared->has_focused_input);
  // The children went into the shared record, so the element kept by the build is a bare root.
  EXPECT_TRUE(b->el.get_children().empty());

  El shown = memo::show(b).child(El().key("own"));  // an own child drops the built part
  EXPECT_FALSE(shown.built());
  std::vector<std::string> keys;
  // Shared children come first and own children continue their numbering, so the own child gets
  // index 2 after a and b.
  for (const auto& [i, child] : shown.all_children())
    keys.push_back(std::to_string(i) + *child->get_key());
  EXPECT_EQ(keys, (std::vector<std::string>{"0a", "1b", "2own"}));

  shown.expand_memo();  // the build still holds the children: copied
  EXPECT_FALSE(shown.memo());
  EXPECT_TRUE(shown.has_virtual());
  ASSERT_EQ(shown.get_children().size(), 3u);
  EXPECT_EQ(*shown.get_children()[0].get_key(), "a");
  // Expanding took copies, so the build can still be shown elsewhere with both of its children.
  EXPECT_EQ(b->shared->children.size(), 2u);

  El plain = El().key("p");
  plain.set_built(b);
  plain.expand_memo();  // no memo part: only the built part goes
  EXPECT_FALSE(plain.built());
  EXPECT_TRUE(plain.get_children().empty());

  quarl::edit::TextEdit focused("x");
  focused.focused = true;
  El input = quarl::el::text_input(focused, quarl::tok::Font{});
  EXPECT_TRUE(memo::has_focused_input(input));
  EXPECT_TRUE(memo::has_focused_input(
      El().child(El().child(quarl::el::text_input(focused, quarl::tok::Font{})))));
  EXPECT_FALSE(
      memo::has_focused_input(El().child(quarl::el::text_input(quarl::edit::TextEdit("x"), {}))));
  Rc<memo::Built> with_focus =
      build(El().child(quarl::el::text_input(focused, quarl::tok::Font{})));
  EXPECT_TRUE(with_focus->shared->has_focused_input);
  // The flag stands for the shared children, which are not visited.
  auto flagged = quarl::make_rc<memo::Shared>();
  flagged->has_focused_input = true;
  El e;
  e.set_memo(flagged);
  EXPECT_TRUE(memo::has_focused_input(e));
}

TEST(MemoView, BuildsOnceWhileTheDependencyAndEnvironmentHold) {
  CommitDriver d;
  int builds = 0;
  std::uint64_t dep = 1;
  auto view = [&] {
    // The name matches the path that flattening gives this element: #0 for the root, then the key
    // m. An unkeyed child gets its index instead, as in #0/m/#0.
    return El().child(memo::memo("#0/m", dep, [&] {
      ++builds;
      return El().key("m").child(El()).child(El().key("x"));
    }));
  };
  auto hash = [&] {
    return d.memo.entries.find(std::string_view("#0/m"))->second.built->flat_hash;
  };
  d.commit(view);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(paths(d.nodes), (std::vector<std::string>{"#0", "#0/m", "#0/m/#0", "#0/m/x"}));
  const std::uint64_t first = hash();
  d.commit(view);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(hash(), first);
  // Showing the kept build stamps its entry with the current generation, here the second commit.
  // That stamp is what separates a memo in use from one the view has stopped calling.
  EXPECT_EQ(d.memo.entries.begin()->second.last_used, 2u);
  dep = 2;
  d.commit(view);
  EXPECT_EQ(builds, 2);
  EXPECT_NE(hash(), first);  // every build its own hash
  // The environment counts like a dependency: `dep` is still 2, and yet the memo has to build
  // again, since its closure may have looked at the theme.
  d.env.dark = true;
  d.commit(view);
  EXPECT_EQ(builds, 3);
  // Outside a pass the memo only builds.
  El plain = memo::memo("#0/m", 2, [&] { return El().child(El()); });
  EXPECT_FALSE(plain.built());
  EXPECT_EQ(plain.get_children().size(), 1u);
  // A view that stops using a memo drops its entry with the commit.
  d.commit([] { return El(); });
  EXPECT_TRUE(d.memo.entries.empty());
  EXPECT_TRUE(d.memo.flattened.empty());
}

TEST(MemoView, NestedMemosAreRecordedAndKeptWithTheirOuterMemo) {
  CommitDriver d;
  int inner_builds = 0;
  std::uint64_t outer_dep = 1;
  auto view = [&] {
    return El().child(memo::memo("#0/o", outer_dep, [&] {
      return El().key("o").child(memo::memo("#0/o/i", 1, [&] {
        ++inner_builds;
        return El().key("i").child(El());
      }));
    }));
  };
  d.commit(view);
  const auto& outer = d.memo.entries.find(std::string_view("#0/o"))->second;
  // The outer entry lists the memos called inside its closure. When the outer build is reused that
  // closure does not run, so this list is the way to learn that the inner entry is still needed.
  ASSERT_EQ(outer.nested.size(), 1u);
  EXPECT_EQ(*outer.nested[0], "#0/o/i");
  d.commit(view);  // the outer memo is reused: the inner entry stays in use without a build
  EXPECT_EQ(d.memo.entries.size(), 2u);
  // Without the new stamp the inner entry would look unused and go with the commit, and the
  // rebuild further down would have to build it a second time.
  EXPECT_EQ(d.memo.entries.find(std::string_view("#0/o/i"))->second.last_used, d.memo.generation);
  outer_dep = 2;
  d.commit(view);
  EXPECT_EQ(inner_builds, 1);  // rebuilding the outer memo reuses the inner one
}

// ---- reuse through the driver ----

// A root whose child #0/m shows the memo `b`, with the parent made by `parent`.
std::function<El()> view_of(const Rc<memo::Built>& b, std::function<El(El)> parent = nullptr) {
  // The closure holds the build by reference count, so each call shows the same record with the
  // same `flat_hash`. A new build per call would have a new hash and find nothing in the cache.
  return [b, parent] {
    El p = El().child(memo::show(b));
    return parent ? parent(std::move(p)) : std::move(p);
  };
}

TEST(MemoReuse, ReusesTheLastFramesSpanByMoveOrClone) {
  for (bool move : {true, false}) {
    SCOPED_TRACE(move ? "move" : "clone");
    CommitDriver d;
    d.move_from_old = move;
    Rc<memo::Built> b =
        build(El().key("m").child(quarl::el::text("hi")).child(El().key("x").child(El())));
    const auto view = view_of(b);
    d.commit(view);
    ASSERT_EQ(d.memo.flattened.count(b->flat_hash), 1u);
    // The list is #0, m, the text, x and the child of x, so the memo's span starts at 1 and covers
    // 4 nodes.
    EXPECT_EQ(d.memo.flattened.at(b->flat_hash).start, 1u);
    EXPECT_EQ(d.memo.flattened.at(b->flat_hash).len, 4u);
    const auto first_ids = ids(d.nodes);
    const auto first_slots = [&] {
      std::vector<std::uint32_t> s;
      for (const auto& n : d.nodes) s.push_back(n.layout_slot);
      return s;
    }();

    // The motion scene holds the nodes as present: apply finds them clean.
    for (const auto& n : d.nodes) quarl_test::drive::hand_scene(d.runtime).insert(n.id, {}, false);
    // `measure` flattens into a list of its own and leaves the frame open, so the new nodes can be
    // compared with what is left in `d.nodes` before `apply`.
    CommitDriver::Pass pass = d.measure(view);
    ASSERT_EQ(pass.cx.moved_spans.size(), 1u);
    const reuse::MovedSpan span = pass.cx.moved_spans[0];
    EXPECT_EQ(span.new_start, 1u);
    EXPECT_EQ(span.old_start, 1u);
    EXPECT_EQ(span.len, 4u);
    EXPECT_TRUE(span.same_path);
    EXPECT_EQ(span.moved, move);
    EXPECT_EQ(paths(pass.nodes),
              (std::vector<std::string>{"#0", "#0/m", "#0/m/#0", "#0/m/x", "#0/m/x/#0"}));
    EXPECT_EQ(ids(pass.nodes), first_ids);
    // Parents are indices into the whole new list and not offsets within the span: m stands at 1
    // and x at 3.
    EXPECT_EQ(pass.nodes[3].parent, 1u);
    EXPECT_EQ(pass.nodes[4].parent, 3u);
    EXPECT_EQ(pass.nodes[0].reused, 0);
    for (std::size_t i = 1; i < 5; ++i) {
      EXPECT_EQ(pass.nodes[i].reused, 1);
      // The slot keeps its number, but its owner is an index into the new list. Both have to agree
      // for each node of the span, or the store would point at another node.
      EXPECT_EQ(d.store.owner(pass.nodes[i].layout_slot), i);
      EXPECT_EQ(pass.nodes[i].layout_slot, first_slots[i]);
      // A move empties the old node and marks it; a clone leaves it complete and unmarked.
      EXPECT_EQ(d.nodes[i].moved_out, move ? 1 : 0);
      EXPECT_EQ(d.nodes[i].path.empty(), move);
    }
    if (move) {
      EXPECT_EQ(d.nodes[2].role, "group");  // the placeholder
      EXPECT_FALSE(d.nodes[2].text);
    }
    d.apply(pass);
    // The span goes through `apply` as one clean run of four nodes, instead of node by node.
    ASSERT_EQ(d.last_clean.size(), 1u);
    EXPECT_EQ(d.last_clean[0].new_start, 1u);
    EXPECT_EQ(d.last_clean[0].len, 4u);
    EXPECT_EQ(d.last_carried, 4u);
    EXPECT_EQ(d.memo.flattened.at(b->flat_hash).start, 1u);

    // Frame after frame: the span moves to where the new list has it.
    const auto shifted = view_of(b, [](El p) { return El().child(El()).child(std::move(p)); });
    // The new sibling and the wrapper put #0, #0/#0 and #0/#1 in front of m, hence start 3.
    d.commit(shifted);
    EXPECT_EQ(d.memo.flattened.at(b->flat_hash).start, 3u);
  }
}

// A reused text node is laid out again: it keeps neither its text layout nor that layout's cut.
TEST(MemoReuse, AReusedTextNodeDropsItsLayoutAndElision) {
  for (bool move : {true, false}) {
    SCOPED_TRACE(move ? "move" : "clone");
    CommitDriver d;
    d.move_from_old = move;
    Rc<memo::Built> b = build(El().key("m").child(quarl::el::text("hi")));
    const auto view = view_of(b);
    d.commit(view);
    ASSERT_EQ(d.nodes.size(), 3u);
    // Layout and cut are planted by hand, so that a reuse that simply carried the whole node over
    // would be noticed below.
    d.nodes[2].text_layout = quarl::make_rc<quarl::text::engine::Layout>();
    d.nodes[2].elision = quarl::runtime::text_layout::Elision{0, 2};
    for (const auto& n : d.nodes) quarl_test::drive::hand_scene(d.runtime).insert(n.id, {}, false);
    CommitDriver::Pass pass = d.measure(view);
    ASSERT_EQ(pass.nodes.size(), 3u);
    EXPECT_EQ(pass.nodes[2].reused, 1);
    EXPECT_FALSE(pass.nodes[2].text_layout);
    EXPECT_FALSE(pass.nodes[2].elision);
  }
}

// Each case changes the second frame so that the memo's nodes must not be reused.
TEST(MemoReuse, RefusedReuse) {
  using Frame = std::function<void(CommitDriver&, El & parent, El & shown)>;
  // `change` runs after the memo is shown and before it is joined to its parent, so it can alter
  // the parent, the shown root or the driver. `reused` tells whether the old span may still be
  // taken over.
  struct Case {
    const char* name;
    Frame change;
    bool reused;
  };
  const auto hover =
      quarl::make_rc<std::pair<quarl_motion::curve::Anim, quarl_motion::curve::Anim>>();
  const std::vector<Case> cases = {
      {"unchanged", [](CommitDriver&, El&, El&) {}, true},
      {"parent names",
       [](CommitDriver&, El& p, El&) { p.extras_mut().trace_scope = std::pair("a", "b"); }, false},
      {"parent spring", [](CommitDriver&, El& p, El&) { p.spring_mut() = std::pair(0.5f, 0.0f); },
       false},
      {"foreground",
       [](CommitDriver& d, El&, El&) {
         // The foreground belongs to the driver and to no element. Nodes flattened under another
         // one are refused although parent and root are unchanged.
         d.foreground = Color{1, 0, 0, 1};
       },
       false},
      {"parent growth", [](CommitDriver&, El& p, El&) { p = std::move(p).growth({}); }, false},
      {"parent flag", [](CommitDriver&, El& p, El&) { p.extras_mut().inherited_flags[0] = 1; },
       false},
      {"parent hover within",
       [&](CommitDriver&, El& p, El&) { p.paint_mut().visual.make_mut().hover_within = hover; },
       false},
      {"own child", [](CommitDriver&, El&, El& m) { m.children_mut().push_back(El()); }, false},
      {"recreated closure",
       [](CommitDriver&, El&, El& m) { m = std::move(m).on_press([](int&) {}); }, false},
      {"NaN fill",
       [](CommitDriver&, El&, El& m) {
         m = std::move(m).fill({std::numeric_limits<float>::quiet_NaN(), 0, 0, 1});
       },
       false},
      {"another label", [](CommitDriver&, El&, El& m) { m = std::move(m).label("other"); }, false},
      {"class byte", [](CommitDriver&, El&, El& m) { m.extras_mut().class_byte = 1; }, false},
      {"gate marks",
       [](CommitDriver&, El&, El& m) { m.paint_mut().visual.make_mut().gate_marks = 0x40; }, false},
      {"instant paint",
       [](CommitDriver&, El&, El& m) { m.paint_mut().visual.make_mut().instant = 1; }, false},
      {"root flag only",
       [](CommitDriver&, El&, El& m) {
         // This flag is left out of the comparison. The reused root has to show the new value all
         // the same, which the check of `element_flags` below covers.
         m.extras_mut().element_flags[quarl::el::Extras::kRootFlag] = 1;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own driver and build, so the frame one case leaves in the cache cannot
    // affect the next.
    CommitDriver d;
    // The build has a press handler from the start, so the recreated closure case swaps it for one
    // that reads the same. The two are still different closures, and the reuse is refused.
    Rc<memo::Built> b = build(El().key("m").on_press([](int&) {}).child(El()).child(El()));
    d.commit(view_of(b));
    CommitDriver::Pass pass = d.measure([&] {
      El shown = memo::show(b);
      El parent;
      c.change(d, parent, shown);
      return std::move(parent).child(std::move(shown));
    });
    EXPECT_EQ(pass.cx.moved_spans.size(), c.reused ? 1u : 0u);
    if (c.reused) {
      // `c.name` is a plain character pointer; the std::string makes this a comparison of text and
      // not of addresses.
      EXPECT_EQ(pass.nodes[1].element_flags[0], c.name == std::string("root flag only") ? 1 : 0);
    }
    d.apply(pass);
  }
}

TEST(MemoReuse, ScaleZeroAndNegativeZeroDiffer) {
  CommitDriver d;
  Rc<memo::Built> b = build(El().key("m").child(El()));
  d.env.scale = 0.0f;
  d.commit(view_of(b));
  // 0.0f == -0.0f holds, so an ordinary float comparison would allow the reuse that is refused
  // here.
  d.env.scale = -0.0f;
  CommitDriver::Pass pass = d.measure(view_of(b));
  EXPECT_TRUE(pass.cx.moved_spans.empty());
  d.apply(pass);
  // The refused pass was flattened and applied under -0.0f, so its span is now the cached one and
  // the same scale matches.
  pass = d.measure(view_of(b));
  EXPECT_EQ(pass.cx.moved_spans.size(), 1u);
  d.apply(pass);
}

TEST(MemoReuse, ABuildThatIsNotReusableNeverIs) {
  CommitDriver d;
  Rc<memo::Built> b = build(El().key("m").child(El()));
  d.commit(view_of(b));
  auto not_reusable = quarl::make_rc<memo::Built>();
  not_reusable->el = b->el.clone();
  not_reusable->shared = b->shared;
  not_reusable->flat_hash = b->flat_hash;
  // Everything else, the hash included, is the same as in the build committed above, so the cache
  // does have a span for it. The refusal can come from this flag alone.
  not_reusable->reusable = false;
  CommitDriver::Pass pass = d.measure(view_of(not_reusable));
  EXPECT_TRUE(pass.cx.moved_spans.empty());
  d.apply(pass);
  // A root with a text input is built as not reusable.
  EXPECT_FALSE(build(quarl::el::text_input(quarl::edit::TextEdit("x"), {}).child(El()))->reusable);
}

TEST(MemoReuse, SettingTheThirdHandlerSettingNeverReuses) {
  CommitDriver d;
  El root = El().key("m").child(El());
  // The same build is shown twice with nothing changed in between, and still its span is not taken
  // over: handlers with this setting do not compare equal even to themselves.
  root.handlers_mut().make_mut().setting_c = 1;
  Rc<memo::Built> b = build(std::move(root));
  d.commit(view_of(b));
  CommitDriver::Pass pass = d.measure(view_of(b));
  EXPECT_TRUE(pass.cx.moved_spans.empty());
  d.apply(pass);
}

TEST(MemoReuse, FlattenedMemosOutsideTheListAreNotReused) {
  for (const char* how : {"length 0", "past the boundary", "past the list", "other first id"}) {
    SCOPED_TRACE(how);
    CommitDriver d;
    Rc<memo::Built> b = build(El().key("m").child(El()));
    d.commit(view_of(b));
    // A reference into the live cache, so each edit spoils the entry the next measure looks up.
    // Unspoiled it has start 1 and length 2 in a list of 3 nodes: a boundary of 2 cuts it short,
    // and a length of 5 would reach index 6.
    reuse::FlattenedMemo& f = d.memo.flattened.at(b->flat_hash);
    const std::string_view h = how;
    if (h == "length 0") f.len = 0;
    if (h == "past the boundary") d.memo.boundary = 2;
    if (h == "past the list") f.len = 5;
    // The range still fits the list here, so bounds alone would accept it. The id ties the entry
    // to the nodes it was recorded for.
    if (h == "other first id") f.first_id = types::NodeId{99};
    CommitDriver::Pass pass = d.measure(view_of(b));
    EXPECT_TRUE(pass.cx.moved_spans.empty());
    EXPECT_EQ(paths(pass.nodes), (std::vector<std::string>{"#0", "#0/m", "#0/m/#0"}));
    d.apply(pass);
  }
}

TEST(MemoReuse, ASpanMovedOutEarlierInThePassIsNotReusedAgain) {
  for (bool move : {true, false}) {
    CommitDriver d;
    d.move_from_old = move;
    Rc<memo::Built> b = build(El().child(El()));  // unkeyed: #0/#0
    d.commit(view_of(b));
    CommitDriver::Pass pass =
        d.measure([&] { return El().child(memo::show(b)).child(memo::show(b)); });
    // The first copy takes the old span and the second is flattened. That holds for cloning too,
    // where the old nodes are still complete: a second use would give two places in the list the
    // same ids and slots.
    ASSERT_EQ(pass.cx.moved_spans.size(), 1u);
    EXPECT_EQ(paths(pass.nodes),
              (std::vector<std::string>{"#0", "#0/#0", "#0/#0/#0", "#0/#1", "#0/#1/#0"}));
    // Both copies are memo roots of the same build; the later one wins in the cache.
    ASSERT_EQ(pass.cx.pending_memos.size(), 2u);
    EXPECT_EQ(pass.cx.pending_memos[1].start, 3u);
    d.apply(pass);
    EXPECT_EQ(d.memo.flattened.at(b->flat_hash).start, 3u);
  }
}

TEST(MemoReuse, AKeyedMemoMovesToAnotherParentWithNewPaths) {
  CommitDriver d;
  Rc<memo::Built> b = build(El().key("m").child(El()).child(El().key("k")));
  // The flag picks which of the two keyed parents gets the memo. Both parents are there in either
  // view, so the memo is the one thing that moves.
  auto in = [&](bool second) {
    return [&, second] {
      El a = El().key("a");
      El c = El().key("b");
      (second ? c : a) = std::move(second ? c : a).child(memo::show(b));
      return El().child(std::move(a)).child(std::move(c));
    };
  };
  d.commit(in(false));
  EXPECT_EQ(paths(d.nodes),
            (std::vector<std::string>{"#0", "#0/a", "#0/a/m", "#0/a/m/#0", "#0/a/m/k", "#0/b"}));
  // Noted before the pass, because the nodes with new paths draw their ids from here on.
  const std::uint64_t next = d.next_id;
  CommitDriver::Pass pass = d.measure(in(true));
  ASSERT_EQ(pass.cx.moved_spans.size(), 1u);
  EXPECT_FALSE(pass.cx.moved_spans[0].same_path);
  // A span that gets new paths is copied even while moving is switched on, so the old list keeps
  // its own paths for these nodes.
  EXPECT_FALSE(pass.cx.moved_spans[0].moved);
  EXPECT_EQ(paths(pass.nodes),
            (std::vector<std::string>{"#0", "#0/a", "#0/b", "#0/b/m", "#0/b/m/#0", "#0/b/m/k"}));
  // #0, a and b keep 1, 2 and 6. The ids 3, 4 and 5 belong to the old paths, so the three nodes
  // under b get new ones.
  EXPECT_EQ(ids(pass.nodes), (std::vector<std::uint64_t>{1, 2, 6, next, next + 1, next + 2}));
  // The span started at 2 in the old list and starts at 3 in the new one, so new node i was old
  // node i - 1.
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(d.store.slot_of(pass.nodes[i].id), pass.nodes[i].layout_slot);
    EXPECT_EQ(d.store.owner(pass.nodes[i].layout_slot), i);
    EXPECT_FALSE(d.store.slot_of(d.nodes[i - 1].id));  // the old ids left the store
  }
  EXPECT_EQ(d.store.children(pass.nodes[2].layout_slot).size(), 1u);
  d.apply(pass);
  const auto& f = d.memo.flattened.at(b->flat_hash);
  EXPECT_EQ(f.start, 3u);
  EXPECT_EQ(f.first_id.value, next);
  // And back: the old paths keep their old ids.
  pass = d.measure(in(false));
  ASSERT_EQ(pass.cx.moved_spans.size(), 1u);
  EXPECT_EQ(ids(pass.nodes), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  d.apply(pass);
}

TEST(MemoReuse, ARepathedSpanNeverTakesAnIdInUse) {
  CommitDriver d;
  Rc<memo::Built> b = build(El().key("m").child(El()));
  d.commit([&] {
    return El().child(El().key("a").child(memo::show(b))).child(El().key("b").child(El().key("m")));
  });
  // Now b holds a plain m first: the memo's new root path #0/b/m is that node's, claimed already.
  CommitDriver::Pass pass = d.measure([&] {
    return El().child(El().key("a")).child(El().key("b").child(El().key("m")).child(memo::show(b)));
  });
  // Two siblings with the key m share the path #0/b/m. Taking the span over would put the id of
  // the plain node on the memo's root as well, so the memo is flattened in the ordinary way.
  EXPECT_TRUE(pass.cx.moved_spans.empty());
  EXPECT_EQ(paths(pass.nodes),
            (std::vector<std::string>{"#0", "#0/a", "#0/b", "#0/b/m", "#0/b/m", "#0/b/m/#0"}));
  d.apply(pass);
}

TEST(MemoReuse, RestoreAfterAMoveGivesThePreviousListBack) {
  CommitDriver d;
  Rc<memo::Built> b = build(El().key("m").child(quarl::el::text("t")).child(El().label("l")));
  d.commit(view_of(b));
  // Copied while the list is whole, since the measure below empties the old nodes in place.
  const std::vector<types::Node> before = d.nodes;
  CommitDriver::Pass pass = d.measure(view_of(b));
  ASSERT_EQ(pass.cx.moved_spans.size(), 1u);
  EXPECT_TRUE(d.nodes[1].path.empty());
  d.discard(pass);
  expect_restored(d.nodes, before);
  EXPECT_EQ((**d.nodes[2].text).content.view(), "t");
  EXPECT_EQ(d.nodes[3].cold->label, "l");
  // The next frame has to work from the restored list as if the abandoned pass had not taken
  // place.
  d.commit(view_of(b));
  EXPECT_EQ(paths(d.nodes), paths(before));
}

// A steady frame reuses the storage of every list the last one handed back: measuring it, the
// memo's span moved over and the rest flattened against the same paths, allocates nothing.
TEST(MemoReuse, ASteadyFrameAllocatesNothing) {
  CommitDriver d;
  const auto rows = [] {
    std::vector<El> out;
    for (int i = 0; i < 20; ++i)
      out.push_back(El().key("r" + std::to_string(i)).child(El().fill({1, 0, 0, 1})));
    return out;
  };
  // The dependency stays 1, so this closure runs in the first frame alone. A run during the
  // counted pass would show up as the allocations of twenty rows.
  const auto held = [&] { return El().key("m").children(rows()); };
  const auto view = [&](El live) {
    return El().child(memo::memo("#0/m", 1, held)).child(std::move(live));
  };
  // These frames come first to grow the lists whose storage the counted pass takes over, and to
  // put the memo's span into the cache.
  for (int frame = 0; frame < 3; ++frame) d.commit([&] { return view(El().children(rows())); });
  // The view's own vector of the root's children is made beforehand.
  std::vector<El> kids;
  // With room for both children, the two push_back calls inside the counted pass do not grow the
  // vector.
  kids.reserve(2);
  // The rows outside the memo are built before the counter starts, so their own strings and
  // vectors do not enter the count.
  El live = El().children(rows());
  quarl_test::AllocationCounter allocs;
  CommitDriver::Pass pass = d.measure([&] {
    kids.push_back(memo::memo("#0/m", 1, held));
    kids.push_back(std::move(live));
    El root;
    root.children_mut() = std::move(kids);
    return root;
  });
  // Read before the assertions, which may allocate on their own.
  const std::size_t counted = allocs.count();
  ASSERT_EQ(pass.cx.moved_spans.size(), 1u);
  EXPECT_EQ(counted, 0u);
  d.apply(pass);
}

// ---- equalities ----

TEST(MemoEquality, PaintAndColdPaint) {
  using quarl::el::Paint;
  Paint a, b;
  EXPECT_TRUE(reuse::same_visual(a, b));
  a.radii[0] = -0.0f;
  EXPECT_TRUE(reuse::same_visual(a, b));  // 0.0 equals -0.0 outside bit patterns
  a.fill_color.r = std::numeric_limits<float>::quiet_NaN();
  // Both sides now hold the same NaN and still count as different, because a NaN equals nothing.
  // Such a paint is flattened again each time instead of being reused.
  b.fill_color.r = a.fill_color.r;
  EXPECT_FALSE(reuse::same_visual(a, b));
  a = Paint{};
  b = Paint{};
  a.tail = 1;
  EXPECT_FALSE(reuse::same_visual(a, b));
  a.tail = 0;
  // The tail is equal again, so opacity is the single difference left for the next check.
  a.opacity = 0;
  EXPECT_FALSE(reuse::same_visual(a, b));
  a.opacity = 1;
  a.visual.make_mut().clip = 4;
  EXPECT_FALSE(reuse::same_visual(a, b));
  b.visual.make_mut().clip = 4;
  EXPECT_TRUE(reuse::same_visual(a, b));  // equal records
  b.visual.make_mut().clip = 0;
  b.visual.clear();
  a.visual.clear();
  a.visual.make_mut();  // a default record equals an absent one
  EXPECT_TRUE(reuse::same_visual(a, b));

  using quarl::el::visual::VisualCold;
  // Starts from two default records and changes one of them. A field the comparison left out would
  // let a memo keep outdated paint, so each of the parts below has to be noticed.
  auto differs = [](std::function<void(VisualCold&)> change) {
    VisualCold x, y;
    change(y);
    return !reuse::same_visual_cold(x, y);
  };
  EXPECT_TRUE(differs([](VisualCold& v) { v.shadows.push_back({}); }));
  EXPECT_TRUE(differs([](VisualCold& v) { v.effect.emplace(); }));
  EXPECT_TRUE(differs([](VisualCold& v) { v.transition.emplace({}); }));
  EXPECT_TRUE(differs([](VisualCold& v) { v.outline = quarl::el::Outline{}; }));
  EXPECT_TRUE(differs([](VisualCold& v) { v.image.emplace(); }));
  EXPECT_TRUE(differs([](VisualCold& v) { v.align_y = quarl::pixels::AxisAlign::Start; }));
  EXPECT_TRUE(differs([](VisualCold& v) { v.shape = quarl::make_rc<quarl::shape::Shape>(); }));
  VisualCold x, y;
  x.image.emplace();
  y.image = x.image;  // the same pixels
  EXPECT_TRUE(reuse::same_visual_cold(x, y));
  y.image.emplace();  // other pixels, equal content
  EXPECT_FALSE(reuse::same_visual_cold(x, y));

  quarl::el::RadialGradient g1, g2;
  // The first word selects the kind and the second holds the bits of a float. With 1 in front the
  // last three words are ignored, so the sevens do not matter.
  g1.shape = {1, std::bit_cast<std::uint32_t>(45.0f), 7, 7, 7};
  g2.shape = {1, std::bit_cast<std::uint32_t>(45.0f), 0, 0, 0};
  EXPECT_TRUE(reuse::value_eq(g1, g2));  // a linear gradient compares its angle only
  // With 0 in front the remaining words count as well, and 7 against 0 is a difference.
  g1.shape[0] = g2.shape[0] = 0;
  EXPECT_FALSE(reuse::value_eq(g1, g2));
  // Both sides have identical bits, so an integer comparison would call them equal. The words are
  // compared as the floats they hold.
  g1.shape = g2.shape = {0, std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()),
                         0, 0, 0};
  EXPECT_FALSE(reuse::value_eq(g1, g2));
}

TEST(MemoEquality, HandlersGesturesAndDrops) {
  using quarl::cold::Cold;
  using quarl::el::handler_set::Handlers;
  Cold<Handlers> none, other_none;
  EXPECT_TRUE(reuse::same_handlers(none, other_none));
  Cold<Handlers> a;
  a.make_mut().on_press =
      quarl::el::handler_set::Press::make([](quarl::states::States&, quarl::el::tx::Tx&) {});
  Cold<Handlers> shared = a;
  EXPECT_TRUE(reuse::same_handlers(a, shared));
  Cold<Handlers> copy;
  // Sharing a record is not required: two records are equal if their fields are and their closures
  // are the same object.
  copy.make_mut() = *a;  // the same closure in another record
  EXPECT_TRUE(reuse::same_handlers(a, copy));
  copy.make_mut().press_scale = 0.9f;
  EXPECT_FALSE(reuse::same_handlers(a, copy));
  Cold<Handlers> remade;
  // Written exactly like the first handler, but made by another call. What a closure does cannot
  // be compared, so a remade one counts as a change.
  remade.make_mut().on_press =
      quarl::el::handler_set::Press::make([](quarl::states::States&, quarl::el::tx::Tx&) {});
  EXPECT_FALSE(reuse::same_handlers(a, remade));
  Cold<Handlers> third;
  // Having the setting at all is enough: its value is 0 and both handles share one record, and
  // still they are unequal.
  third.make_mut().setting_c = 0;
  Cold<Handlers> third_shared = third;
  EXPECT_FALSE(reuse::same_handlers(third, third_shared));
  Cold<Handlers> cursor;
  // A default cursor still differs from none, whereas a default paint record equals an absent one.
  cursor.make_mut().cursor = quarl::cursor::Cursor{};
  EXPECT_FALSE(reuse::same_handlers(none, cursor));

  quarl::Box<quarl::el::handler_set::Gestures> g1, g2;
  EXPECT_TRUE(reuse::same_gestures(g1, g2));
  g1.emplace({});
  EXPECT_FALSE(reuse::same_gestures(g1, g2));
  g2.emplace({});
  EXPECT_TRUE(reuse::same_gestures(g1, g2));
  // Two filled boxes are compared by content, so a single changed field makes them differ again.
  g2->buttons = 1;
  EXPECT_FALSE(reuse::same_gestures(g1, g2));
  quarl::Box<quarl::el::drop::DropSpec> d1, d2;
  d1.emplace({});
  d2.emplace({});
  EXPECT_TRUE(reuse::same_drop(d1, d2));
  // One side has a filter and the other has none, which is a difference before any closure is
  // compared.
  d2->filter =
      quarl::el::Closure<bool(std::string_view)>::make([](std::string_view) { return true; });
  EXPECT_FALSE(reuse::same_drop(d1, d2));
}

TEST(MemoEquality, BoxedPartsAndElementParts) {
  // Two empty boxes are equal and an empty one differs from a filled one. Two filled ones compare
  // what they hold, so separate allocations can be equal; the transitions below show the same for
  // std::unique_ptr.
  quarl::Box<quarl::growth::GrowthSpec> a, b;
  EXPECT_TRUE(reuse::opt_box_eq(a, b));
  a.emplace({});
  EXPECT_FALSE(reuse::opt_box_eq(a, b));
  b.emplace({});
  EXPECT_TRUE(reuse::opt_box_eq(a, b));
  std::unique_ptr<quarl_motion::transition::Transition> t1 =
      std::make_unique<quarl_motion::transition::Transition>();
  std::unique_ptr<quarl_motion::transition::Transition> t2 =
      std::make_unique<quarl_motion::transition::Transition>();
  EXPECT_TRUE(reuse::opt_box_eq(t1, t2));

  quarl::el::a11y::A11y x, y;
  EXPECT_TRUE(x == y);
  // Asking for the extra part creates it, and having it is already a difference, even with default
  // contents. Once both sides have one they are equal again.
  y.more_mut();
  EXPECT_FALSE(x == y);
  x.more_mut();
  EXPECT_TRUE(x == y);
  x.more_mut().range =
      quarl::el::a11y::Range{0, 0, std::numeric_limits<double>::quiet_NaN(), std::nullopt};
  y.more_mut().range = x.more->range;
  EXPECT_FALSE(x == y);  // a NaN never equals
  quarl::el::a11y::A11y copy = x;
  EXPECT_NE(copy.more.get(), x.more.get());  // copies are deep

  quarl::el::effect::EffectSlot e1, e2;
  EXPECT_TRUE(e1 == e2);
  // A single changed element of the slot's data is enough to tell two effects apart.
  e2.data[15] = 1;
  EXPECT_FALSE(e1 == e2);
  quarl::el::anchor::Anchor n1{"k"}, n2{"k"};
  EXPECT_TRUE(n1 == n2);
  n2.gap = std::numeric_limits<float>::quiet_NaN();
  // Both anchors get the very same NaN, so the key and all other fields agree and the gap alone
  // makes them unequal.
  n1.gap = n2.gap;
  EXPECT_FALSE(n1 == n2);
  quarl::el::ScrollEdges s1, s2;
  // As with the accessibility part above, a default extra is not the same as none.
  s2.extra.emplace();
  EXPECT_FALSE(s1 == s2);
}

TEST(MemoEquality, SameRootElement) {
  Rc<memo::Built> b = build(El().key("m").label("l").child(El()));
  // A build shown without changes has to match its own kept root, or no memo would ever be reused.
  EXPECT_TRUE(reuse::same_root_el(memo::show(b), b->el));
  El other_memo = memo::show(b);
  other_memo.set_memo(quarl::make_rc<memo::Shared>());  // another record
  EXPECT_FALSE(reuse::same_root_el(other_memo, b->el));
  El keyed = memo::show(b);
  keyed = std::move(keyed).key("other");  // the key is compared with the previous node instead
  EXPECT_TRUE(reuse::same_root_el(keyed, b->el));
  El texted = memo::show(b);
  // The kept root has no text, so the added one is a difference in the element itself while the
  // memo part is still shared.
  texted.text_mut().emplace(quarl::el::text_spec::TextSpec("x"));
  EXPECT_FALSE(reuse::same_root_el(texted, b->el));
  El input = quarl::el::text_input(quarl::edit::TextEdit("x"), {});
  // Giving the input the build's own shared record rules out the memo part as the reason for the
  // refusal.
  input.set_memo(b->shared);
  EXPECT_FALSE(reuse::same_root_el(input, b->el));
}

// ---- the differential test ----

// A random tree description the view builds from; some nodes are memos.
struct Spec {
  // Stays with the node when it moves, and supplies its key, its text and the choice of its memo
  // name.
  int id = 0;
  std::optional<std::string> key;
  bool memo = false;
  // Raising this is how an edit makes a memo build again. An edit below a memo that leaves it
  // alone may stay unseen, but then in both drivers alike, so the two lists can still be compared.
  std::uint64_t dep = 0;
  int fill = 0;
  bool text = false;
  bool names = false;
  bool flag = false;
  bool growth = false;
  bool row_flag = false;
  bool hover = false;
  std::vector<Spec> children;
};

// Holds one random tree and changes it step by step. The view is const and draws no random
// numbers, so two drivers shown the same model state get the same description; `make` and `edit`
// alone advance the generator.
class Model {
 public:
  explicit Model(std::uint32_t seed) : rng_(seed) { root_ = make(0); }

  El view() const { return build(root_, "", 0); }

  void edit() {
    // These pointers reach into the children vectors and hold until one of those is changed, so
    // each edit collects them anew.
    std::vector<Spec*> all;
    collect(root_, all);
    Spec& s = *all[pick(all.size())];
    switch (pick(7)) {
      case 0:
      case 1: {  // a memo's dependency
        std::vector<Spec*> memos;
        for (Spec* x : all) {
          if (x->memo) memos.push_back(x);
        }
        // `pick` needs at least one candidate, so an edit without a suitable node does nothing.
        if (!memos.empty()) memos[pick(memos.size())]->dep += 1;
        break;
      }
      case 2: {  // move a keyed subtree under another node outside it
        std::vector<std::pair<Spec*, std::size_t>> keyed;
        for (Spec* p : all) {
          for (std::size_t i = 0; i < p->children.size(); ++i) {
            if (p->children[i].key) keyed.emplace_back(p, i);
          }
        }
        if (keyed.empty()) break;
        auto [from, at] = keyed[pick(keyed.size())];
        // The subtree is taken out before the targets are collected. It cannot become its own
        // parent that way, and the pointers in `targets` are newer than the erase, unlike those in
        // `all`.
        Spec moved = std::move(from->children[at]);
        from->children.erase(from->children.begin() + static_cast<std::ptrdiff_t>(at));
        std::vector<Spec*> targets;
        collect(root_, targets);
        Spec* to = targets[pick(targets.size())];
        to->children.insert(
            to->children.begin() + static_cast<std::ptrdiff_t>(pick(to->children.size() + 1)),
            std::move(moved));
        break;
      }
      case 3: {  // an unkeyed sibling in front shifts the others' indices
        // The leaf has no key, so a former first child without a key goes from #0 to #1 and
        // everything below it gets a new path. Keyed siblings keep theirs.
        Spec leaf;
        leaf.id = next_++;
        s.children.insert(s.children.begin(), std::move(leaf));
        break;
      }
      case 4:
        if (!s.children.empty())
          s.children.erase(s.children.begin() +
                           static_cast<std::ptrdiff_t>(pick(s.children.size())));
        break;
      case 5:
        // Names, flag, growth and hover on a node above a memo are among the changes that forbid
        // reuse, so these toggles mix refusals into the run.
        switch (pick(5)) {
          case 0:
            s.names = !s.names;
            break;
          case 1:
            s.flag = !s.flag;
            break;
          case 2:
            s.growth = !s.growth;
            break;
          case 3:
            s.row_flag = !s.row_flag;
            break;
          default:
            s.hover = !s.hover;
            break;
        }
        break;
      default:
        s.fill += 1;
        break;
    }
  }

  // The upper bound is inclusive, hence n - 1. With n = 0 it would wrap around to the largest
  // value, so callers have to pass at least 1.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

 private:
  Spec make(int depth) {
    Spec s;
    s.id = next_++;
    // The id makes the key unique in the whole tree, so moving a keyed subtree under any parent
    // cannot give two siblings the same key.
    if (pick(3) == 0) s.key = "k" + std::to_string(s.id);
    // The root is never a memo, so every memo has a parent whose inherited properties can change.
    s.memo = depth > 0 && pick(3) == 0;
    s.text = pick(5) == 0;
    s.names = pick(8) == 0;
    s.flag = pick(8) == 0;
    s.growth = pick(8) == 0;
    s.row_flag = pick(4) == 0;
    s.hover = pick(10) == 0;
    s.fill = static_cast<int>(pick(3));
    // Depth 4 is the last level. The root gets up to 4 children and the others up to 3, which
    // bounds the first tree; later edits may go deeper.
    if (depth < 4) {
      const std::size_t n = pick(depth == 0 ? 5 : 4);
      for (std::size_t i = 0; i < n; ++i) s.children.push_back(make(depth + 1));
    }
    return s;
  }

  static void collect(Spec& s, std::vector<Spec*>& out) {
    out.push_back(&s);
    for (Spec& c : s.children) collect(c, out);
  }

  static El build(const Spec& s, const std::string& parent, std::size_t index) {
    // Worked out by the same function that names flattened nodes, so a memo named by path carries
    // the path its element has in the list.
    const std::string path = quarl::runtime::flatten::node_path(parent, s.key, index);
    // Runs at once for a plain node, but for a memo only if it has to build. The children are
    // built in here too, so a kept memo skips its whole subtree.
    auto make = [&] {
      El e = s.text ? quarl::el::text("text " + std::to_string(s.id)) : El();
      if (s.key) e = std::move(e).key(*s.key);
      e = std::move(e).fill({0.1f * static_cast<float>(s.fill), 0, 0, 1});
      if (s.names) e.extras_mut().trace_scope = std::pair("scope", "name");
      if (s.flag) e.extras_mut().inherited_flags[0] = 1;
      if (s.row_flag) e.extras_mut().row_flag = 1;
      if (s.growth) e = std::move(e).growth({});
      if (s.hover) e.paint_mut().visual.make_mut().hover_within = hover_pair();
      for (std::size_t i = 0; i < s.children.size(); ++i)
        e = std::move(e).child(build(s.children[i], path, i));
      return e;
    };
    // Half the memos are kept by a name of their own, so they follow their subtree when it
    // moves; the others by their key path.
    if (s.memo)
      return memo::memo(s.id % 2 == 0 ? "memo " + std::to_string(s.id) : path, s.dep, make);
    return make();
  }

  static Rc<std::pair<quarl_motion::curve::Anim, quarl_motion::curve::Anim>> hover_pair() {
    // One pair for the whole run. Nodes are compared by the address of this pair, so a new one in
    // each view would make every frame look changed.
    static const auto pair =
        quarl::make_rc<std::pair<quarl_motion::curve::Anim, quarl_motion::curve::Anim>>();
    return pair;
  }

  std::mt19937 rng_;
  int next_ = 0;
  // Filled in the constructor's body, when the generator and the id counter above already have
  // their values.
  Spec root_;
};

// Every field but those reuse resets (text layouts, placement, `extra`, the two states, run
// layouts) and the slot numbers, which each store gives out on its own: slots compare by content.
void expect_same(const CommitDriver& a, const std::vector<types::Node>& x, const CommitDriver& b,
                 const std::vector<types::Node>& y) {
  ASSERT_EQ(x.size(), y.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const types::Node& n = x[i];
    const types::Node& m = y[i];
    SCOPED_TRACE(n.path);
    EXPECT_EQ(n.parent, m.parent);
    EXPECT_EQ(n.path, m.path);
    EXPECT_EQ(n.key, m.key);
    EXPECT_EQ(n.id, m.id);
    EXPECT_EQ(n.role, m.role);
    EXPECT_TRUE(reuse::same_visual(n.paint, m.paint));
    // Stops here if one side alone has text, since the block below reads both.
    ASSERT_EQ(n.text.has_value(), m.text.has_value());
    if (n.text) {
      EXPECT_EQ((**n.text).content.view(), (**m.text).content.view());
      // A reused text has to carry the same shaping key as one flattened now; an outdated key
      // would tie it to the wrong shaped text.
      EXPECT_EQ((**n.text).shape_cache.key, (**m.text).shape_cache.key);
      EXPECT_EQ((**n.text).color, (**m.text).color);
    }
    EXPECT_TRUE(reuse::same_handlers(n.handlers, m.handlers));
    EXPECT_EQ(n.cold.is_some(), m.cold.is_some());
    EXPECT_EQ(n.cold->inherited_names, m.cold->inherited_names);
    EXPECT_EQ(n.cold->label, m.cold->label);
    EXPECT_EQ(static_cast<bool>(n.cold->growth), static_cast<bool>(m.cold->growth));
    EXPECT_EQ(n.cold->scroll_x_kind, m.cold->scroll_x_kind);
    EXPECT_EQ(n.hover_within.get(), m.hover_within.get());
    EXPECT_EQ(n.spring, m.spring);
    EXPECT_EQ(n.zoom, m.zoom);
    EXPECT_EQ(n.element_flags, m.element_flags);
    EXPECT_EQ(n.inherited_flags, m.inherited_flags);
    EXPECT_EQ(n.row_state, m.row_state);
    EXPECT_EQ(n.moved_out, m.moved_out);
    // Each slot number is looked up in its own driver's store, so what is compared is the style
    // behind the numbers.
    EXPECT_TRUE(a.store.slot(n.layout_slot).style == b.store.slot(m.layout_slot).style);
    EXPECT_EQ(a.store.slot(n.layout_slot).child_count(), b.store.slot(m.layout_slot).child_count());
  }
}

// Each node owns its slot, and a slot's children are its node's children's slots, in order.
void expect_slots_owned(const CommitDriver& d, const std::vector<types::Node>& nodes) {
  // Gathers the slots the parent links call for. The list has siblings in tree order, so appending
  // gives each parent its children in the order the store should have.
  std::vector<std::vector<std::uint32_t>> kids(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(nodes[i].path);
    // Checked in both directions, from id to slot and from slot to index, since a reuse could
    // update one and leave the other on the old list.
    EXPECT_EQ(d.store.slot_of(nodes[i].id), nodes[i].layout_slot);
    EXPECT_EQ(d.store.owner(nodes[i].layout_slot), i);
    if (nodes[i].parent) kids[*nodes[i].parent].push_back(nodes[i].layout_slot);
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto children = d.store.children(nodes[i].layout_slot);
    EXPECT_EQ(std::vector<std::uint32_t>(children.begin(), children.end()), kids[i])
        << nodes[i].path;
  }
}

TEST(MemoDifferential, ReuseEqualsFlatteningEveryMemo) {
  // Counted over all runs, to prove at the end that the random trees did exercise both kinds of
  // reuse.
  std::size_t reused = 0, repathed = 0;
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    for (bool move : {true, false}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (move ? " move" : " clone"));
      Model model(seed);
      CommitDriver with, without;
      with.move_from_old = without.move_from_old = move;
      // The reference driver flattens the contents of every memo, so its lists show what the other
      // driver must arrive at.
      without.expand_memos = true;
      for (int frame = 0; frame < 14; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        if (frame % 3 == 2) {
          // An abandoned pass first: the previous list comes back whole.
          const std::vector<types::Node> before = with.nodes;
          // The model is not edited between this pass and the one that counts. The reference
          // driver runs no such pass, so the ids compared below also show that an abandoned pass
          // uses none up.
          CommitDriver::Pass pass = with.measure([&] { return model.view(); });
          with.discard(pass);
          expect_restored(with.nodes, before);
        }
        // Changed in both drivers at once, in the middle of the run: the spans cached under the
        // old foreground must be refused and flattened again.
        if (frame == 9) with.foreground = without.foreground = Color{0.5f, 0.5f, 0.5f, 1};
        CommitDriver::Pass a = with.measure([&] { return model.view(); });
        CommitDriver::Pass b = without.measure([&] { return model.view(); });
        EXPECT_TRUE(b.cx.moved_spans.empty());
        for (const auto& span : a.cx.moved_spans) {
          ++reused;
          repathed += span.same_path ? 0 : 1;
          // A span is moved out of the old list only if its paths stay the same; one with new
          // paths is copied in either mode.
          EXPECT_EQ(span.moved, move && span.same_path);
        }
        // Compared before `apply`, while both passes still hold their lists.
        expect_same(with, a.nodes, without, b.nodes);
        expect_slots_owned(with, a.nodes);
        with.apply(a);
        without.apply(b);
        for (const auto& [hash, f] : with.memo.flattened) {
          // Stops the test before the lines below index `nodes` with a range that does not fit.
          ASSERT_LE(f.start + f.len, with.memo.boundary);
          EXPECT_EQ(with.nodes[f.start].id, f.first_id);
          // Checking both ends catches a span that starts at the right node but has the wrong
          // length, which the first id alone would miss.
          EXPECT_EQ(with.nodes[f.start + f.len - 1].id, f.last_id);
        }
        // Few enough edits to leave many spans reusable, and enough to mix moves, shifts and
        // refusals in one frame.
        for (int e = 0; e < 3; ++e) model.edit();
      }
    }
  }
  // Guards against passing for no reason: if reuse were refused everywhere, the two drivers would
  // agree without testing anything.
  EXPECT_GT(reused, 50u);
  EXPECT_GT(repathed, 0u);
}

}  // namespace
