// A window's live accessibility link against the bridge's own copy of the tree: every update
// applied to the mirror gives the tree built whole, updates carry only what changed, the bridge's
// requests become queued actions (or refusals) in arrival order from any thread, and the
// diagnostics read as they must.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "a11y/bridge.h"
#include "a11y/dump.h"
#include "a11y/link.h"
#include "a11y/mirror.h"
#include "apps/a11y_fixture/fixture.h"
#include "common/json.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/text_spec.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "runtime/a11y/action.h"
#include "runtime/a11y/update.h"
#include "runtime/a11y/walk.h"
#include "runtime/focus/focus.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/a11y_tree.h"
#include "runtime/state/action.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/help.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/window.h"
#include "text/align.h"
#include "text/text_system.h"
#include "tokens/font.h"

namespace drive = quarl_test::drive;

namespace a11y_live_test {

namespace bridge = quarl::a11y::bridge;
namespace json = oculet::json;
namespace dump = quarl::a11y::dump;
namespace a11y_tree = quarl::runtime::a11y_tree;
using bridge::Action;
using quarl::el::El;

// The fixture's window with its record, as the driver takes it.
struct Live : a11y_fixture::Window {
  // The base class is built before this member, so the runtime already exists when the reference
  // is taken. The reference points into this same object's runtime and must not outlive it.
  quarl::runtime::WindowState& rt = drive::of(runtime);
};

// A window's adapter with its bridge installed; `wakes` counts the bridge's wake-ups.
struct LiveLink {
  // Declared before the adapter, so it is destroyed after it: the adapter is made from this view
  // and may still reach it while shutting down.
  quarl::a11y::mirror::View view;
  std::optional<quarl::a11y::Adapter> adapter;
  // Atomic because the bridge may wake from whichever thread makes a request. The adapter is made
  // in the constructor's body, when this counter already exists; the callback captures this
  // object's address, so a LiveLink must stay where it was built.
  std::atomic<int> wakes{0};
  LiveLink() {
    adapter = quarl::a11y::Adapter::create(view, [this] { ++wakes; });
  }
  // Valid only after a successful create: a refused one leaves the view without a bridge, and this
  // would then dereference nothing.
  quarl::a11y::mirror::Mirror& mirror() { return *view.bridge; }
  // The bridge asks for the tree and the loop turns once: the whole tree goes out.
  void activate(quarl::runtime::WindowState& rt, std::string_view label = "") {
    mirror().request_tree();
    // False because receive reports whether an action was queued, and an activation alone is none.
    // It must run before sync, since until the request has been received there is no activated
    // tree to send.
    EXPECT_FALSE(adapter->link().receive(rt, label));
    adapter->sync(rt);
  }
};

// Turns an update into JSON text with its text runs included, so two trees compare as strings and
// a failed comparison prints both in readable form.
std::string whole(const bridge::TreeUpdate& update) { return json::dump(dump::json(update, true)); }

// The mirror holds exactly the tree built whole, and its checks found nothing.
void expect_mirrors(LiveLink& live, const quarl::runtime::WindowState& rt,
                    const std::string& where) {
  // The ASSERT macros return from this helper only, not from the test, so a looping caller has to
  // look at HasFatalFailure itself. The first fault is read only when the list is not empty,
  // because the message is built on failure alone.
  const auto held = live.mirror().tree();
  ASSERT_TRUE(held) << where;
  ASSERT_EQ(whole(*held), whole(quarl::runtime::accessibility_tree(rt))) << where;
  const auto faults = live.mirror().faults();
  ASSERT_TRUE(faults.empty()) << where << ": " << faults.front();
}

// Returns the live scroll record, so writing to it moves the list at once with no event. The
// element "inbox" must exist in the current nodes, as the lookup's result is dereferenced
// unchecked.
quarl::runtime::types::ScrollState& inbox_scroll(quarl::runtime::WindowState& rt) {
  return drive::hand_scroll(rt, drive::nodes(rt)[*drive::node(rt, "inbox")].id.value);
}

// The wheel over the inbox: its offset moves without a commit.
void wheel(quarl::runtime::WindowState& rt, double dy) {
  // Clamped to the scroll range as a real wheel would be: at the top a step of -17 leaves the
  // offset at 0 and the step then changes nothing, which the mirror must cope with too.
  auto& s = inbox_scroll(rt);
  s.offset_y = std::clamp(s.offset_y + dy, 0.0, s.max_y);
}

// A random walk over the changes a window can see, with the mirror compared after each step. The
// generator is seeded with 1 to 4 and its output is fixed by the standard, so the seed, step and
// operation in a failure message are enough to replay it.
TEST(A11yLive, IncrementalUpdatesGiveTheWholeTree) {
  const std::array<std::string, 5> focusable{"name", "password", "save", "remember", "volume"};
  for (unsigned seed = 1; seed <= 4; ++seed) {
    Live w;
    LiveLink live;
    live.activate(w.rt);
    expect_mirrors(live, w.rt, "activation");
    std::mt19937 rng(seed);
    auto& form = drive::app<a11y_fixture::Form>(w.rt);
    for (int step = 0; step < 24; ++step) {
      const unsigned what = rng() % 9;
      switch (what) {
        case 0:
          break;  // a frame alone
        case 1:
          form.name = quarl::edit::TextEdit("Ada " + std::to_string(rng() % 100));
          form.remember = !form.remember;
          drive::mark_dirty(w.rt);
          break;
        case 2:
          // No mark_dirty here, so the new offset has to reach the bridge without a commit. The
          // list moves 17 up or down with equal chance.
          wheel(w.rt, (rng() % 2 ? 1.0 : -1.0) * 17);
          break;
        case 3:
          // The named element must be found among the nodes even when an earlier step has opened
          // the dialog, as the lookup is dereferenced unchecked.
          quarl::runtime::set_focus(
              w.rt,
              drive::nodes(w.rt)[*drive::node(w.rt, focusable[rng() % focusable.size()])].path,
              true);
          break;
        case 4:
          // Toggles the tip: an empty optional takes it away, a filled one shows it. Nothing is
          // marked dirty, so the tooltip's node must come and go without a commit.
          if (drive::input(w.rt).help.shown) {
            drive::help(w.rt, {.shown = std::optional<quarl::runtime::help::Tip>()});
          } else {
            drive::help(w.rt, {.shown = quarl::runtime::help::Tip{
                                   "Saves the form", {10, 40, 90, 60}, false}});
          }
          break;
        case 5:
          // Only the width varies, by 0 to 49 over the fixture's own, so a later step may also
          // narrow the window again or leave it as it was.
          drive::window(
              w.rt,
              {.viewport = {{a11y_fixture::kWidth + float(rng() % 50), a11y_fixture::kHeight}}});
          drive::ask_relayout(w.rt);
          drive::mark_dirty(w.rt);
          break;
        case 6:
          // Opening hides the rest of the form from the tree and closing brings it back, so over a
          // run the mirror sees large removals as well as large insertions.
          form.dialog = !form.dialog;
          drive::mark_dirty(w.rt);
          break;
        case 7:
          wheel(w.rt, 150);  // rows enter the virtual list's window
          drive::mark_dirty(w.rt);
          break;
        default:
          // One of eleven whole values, 0 to 10, so a draw may repeat the current volume and give
          // a commit that changes nothing.
          form.volume = double(rng() % 11);
          drive::mark_dirty(w.rt);
          break;
      }
      // The frame must come before sync: it applies the step's change, and sync then sends what
      // differs. The whole tree is read right after, from the same frame, so any difference is one
      // the updates missed.
      quarl::runtime::frame(w.rt, 1.0 / 60);
      live.adapter->sync(w.rt);
      expect_mirrors(live, w.rt,
                     "seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " +
                         std::to_string(what));
      // Stops at the first mismatch. The mirror is built up update by update, so once it is wrong
      // the later steps would only repeat the same failure.
      if (HasFatalFailure()) return;
    }
  }
}

// Ids of an update's nodes.
std::set<std::uint64_t> ids_of(const bridge::TreeUpdate& u) {
  std::set<std::uint64_t> out;
  for (const auto& [id, node] : u.nodes) out.insert(id);
  return out;
}

// The pointer leads into the update given, so that update must be kept alive while the node is
// used. Null means the update does not carry the node, which several tests check for.
const bridge::Node* find(const bridge::TreeUpdate& u, std::uint64_t id) {
  for (const auto& [at, node] : u.nodes) {
    if (at == id) return &node;
  }
  return nullptr;
}

// Turns an element's key into the id the bridge knows it by. The key must name a mounted element.
// The low bits of the result are free: tests OR a part number into them to name a text run or a
// link.
std::uint64_t id_of(const quarl::runtime::WindowState& rt, std::string_view key) {
  return a11y_tree::element_id(drive::nodes(rt)[*drive::node(rt, key)].id.value);
}

TEST(A11yLive, UpdatesCarryOnlyWhatChanged) {
  Live w;
  // Activates the runtime directly, without an adapter, so each update can be examined as a value.
  // The update after an activation is the whole tree, marked by its filled tree field.
  quarl::runtime::a11y_activate(drive::of(w.rt).tooling(), "Main");
  const auto first = quarl::runtime::a11y_update(w.rt);
  ASSERT_TRUE(first && first->tree);
  EXPECT_EQ(first->nodes.size(), quarl::runtime::accessibility_tree(w.rt).nodes.size());
  EXPECT_EQ(find(*first, a11y_tree::kWindowId)->label, std::optional<std::string>("Main"));

  // An idle turn sends nothing.
  quarl::runtime::frame(w.rt, 1.0 / 60);
  EXPECT_FALSE(quarl::runtime::a11y_update(w.rt));

  // A pure wheel scroll: the scroller alone, its children list as sent.
  const std::uint64_t inbox = id_of(w.rt, "inbox");
  // Taken before the wheel step so that the test can prove no commit happened. With one, the
  // update could come from the commit's path and the scroll-only path would go untested.
  const auto commits = drive::commits(w.rt);
  wheel(w.rt, 5);
  quarl::runtime::frame(w.rt, 1.0 / 60);
  ASSERT_EQ(drive::commits(w.rt), commits) << "the wheel step must not commit";
  const auto scrolled = quarl::runtime::a11y_update(w.rt);
  ASSERT_TRUE(scrolled);
  EXPECT_EQ(ids_of(*scrolled), std::set<std::uint64_t>{inbox});
  EXPECT_FALSE(scrolled->tree);
  // The children are compared with those of the first update: a scroll moves what is inside but
  // neither adds nor removes, so the list goes out again as it was.
  EXPECT_EQ(find(*scrolled, inbox)->children, find(*first, inbox)->children);
  EXPECT_EQ(find(*scrolled, inbox)->scroll_y, std::optional<double>(a11y_fixture::kScrolled + 5));
  // These flags describe the update just made. A scroll counts as geometry alone; the dialog
  // further down is the case that must set the structure flag.
  EXPECT_FALSE(drive::tooling(w.rt).a11y_tree->structure_changed);
  EXPECT_TRUE(drive::tooling(w.rt).a11y_tree->geometry_changed);

  // A commit rebuilds the scroller, whose sent signature the scroll bumped.
  drive::mark_dirty(w.rt);
  quarl::runtime::frame(w.rt, 1.0 / 60);
  const auto rebuilt = quarl::runtime::a11y_update(w.rt);
  ASSERT_TRUE(rebuilt);
  EXPECT_TRUE(find(*rebuilt, inbox));

  // A changed label of the topmost element (set on its node, as a commit would): that node
  // alone, since the window's own signature holds no descendant's words.
  drive::hand_node(w.rt, *drive::node(w.rt, "form")).cold.make_mut().label = "Profile";
  // Counts a commit by hand, as none ran. No frame is run either, so the label is the one thing
  // that differs from the last update and only its own node may be sent.
  drive::count_commit(w.rt);
  const auto relabelled = quarl::runtime::a11y_update(w.rt);
  ASSERT_TRUE(relabelled);
  EXPECT_EQ(ids_of(*relabelled), std::set<std::uint64_t>{id_of(w.rt, "form")});
  EXPECT_EQ(find(*relabelled, id_of(w.rt, "form"))->label, std::optional<std::string>("Profile"));

  // A removed element is never sent; its parent's children list drops it.
  const std::uint64_t save = id_of(w.rt, "save");
  drive::app<a11y_fixture::Form>(w.rt).dialog = true;
  drive::mark_dirty(w.rt);
  quarl::runtime::frame(w.rt, 1.0 / 60);
  const auto opened = quarl::runtime::a11y_update(w.rt);
  ASSERT_TRUE(opened);
  // The button's id was read before the dialog opened, since afterwards the tree no longer holds
  // it. The removal shows in three places: the node is not sent, the form's children omit it, and
  // the record of sent nodes forgets it.
  EXPECT_FALSE(find(*opened, save));
  const bridge::Node* form = find(*opened, id_of(w.rt, "form"));
  ASSERT_TRUE(form);
  EXPECT_EQ(std::count(form->children.begin(), form->children.end(), save), 0);
  EXPECT_FALSE(drive::tooling(w.rt).a11y_tree->sent.contains(save));
  EXPECT_TRUE(drive::tooling(w.rt).a11y_tree->structure_changed);

  // Activation again: the whole tree with its information, though nothing changed.
  quarl::runtime::frame(w.rt, 1.0 / 60);
  // Confirms that nothing is pending, so the whole tree that follows can only be the work of the
  // second activation.
  EXPECT_FALSE(quarl::runtime::a11y_update(w.rt));
  quarl::runtime::a11y_activate(drive::of(w.rt).tooling(), "Main");
  const auto again = quarl::runtime::a11y_update(w.rt);
  ASSERT_TRUE(again && again->tree);
  EXPECT_EQ(again->nodes.size(), quarl::runtime::accessibility_tree(w.rt).nodes.size());

  // Dropped, the state sends nothing.
  drive::forget_a11y_tree(w.rt);
  EXPECT_FALSE(quarl::runtime::a11y_update(w.rt));
}

// A tip that keeps its text and top-left corner while its anchor grows or shrinks: its node is
// sent again with the new bounds, though nothing else changed.
TEST(A11yLive, ATooltipWhoseAnchorMovesOnlyItsFarEdgesIsSentAgain) {
  using quarl::runtime::help::Tip;
  Live w;
  quarl::runtime::a11y_activate(drive::of(w.rt).tooling(), "Main");
  drive::help(w.rt, {.shown = Tip{"Saves the form", {10, 40, 90, 60}, false}});
  ASSERT_TRUE(quarl::runtime::a11y_update(w.rt));
  // The second call proves that the tip has been sent and the state is at rest; without it, a
  // later update might owe its node to the first showing.
  EXPECT_FALSE(quarl::runtime::a11y_update(w.rt));

  // The cases build on each other, so their order matters. The first moves only the right edge, 90
  // to 130; the second keeps 130 and moves only the bottom, 60 to 75. Each edge must be enough by
  // itself to have the tip sent again.
  const struct {
    const char* what;
    quarl::runtime::help::Rect anchor;
  } cases[] = {{"right", {10, 40, 130, 60}}, {"bottom", {10, 40, 130, 75}}};
  for (const auto& c : cases) {
    drive::help(w.rt, {.shown = Tip{"Saves the form", c.anchor, false}});
    const auto moved = quarl::runtime::a11y_update(w.rt);
    ASSERT_TRUE(moved) << c.what;
    const bridge::Node* tip = find(*moved, a11y_tree::kTooltipId);
    ASSERT_TRUE(tip) << c.what;
    EXPECT_EQ(tip->bounds, (bridge::Rect{10, 40, c.anchor.right, c.anchor.bottom})) << c.what;
    // A second call must come back empty: the new bounds have been recorded as sent, so the same
    // tip is not repeated on each turn.
    EXPECT_FALSE(quarl::runtime::a11y_update(w.rt)) << c.what;
  }
}

// A text's runs are placed by more than their element's own signature holds: its alignment, its
// padding inside the same box, how it is laid out. Each of those alone sends the runs again.
TEST(A11yLive, TextRunsPlacedAnewAreSentThoughTheirElementIsTheSame) {
  struct Look {
    quarl::text::Align align = quarl::text::Align::Start;
    float pad = 0;
  };
  // Shared between the test and the view function: the loop writes a new look here and the next
  // commit's view reads it, so the same window is restyled and not built anew.
  auto look = std::make_shared<Look>();
  quarl_test::Headless h(
      [look](const quarl::runtime::ViewContext&) {
        // Width and height are fixed, so alignment and padding move the words while the element's
        // box stays the same. A box sized to its text would change with the padding, and the
        // element itself would then be resent.
        return El().key("root").child(quarl::el::text("Hello there")
                                          .key("words")
                                          .w(200)
                                          .h(40)
                                          .padding(look->pad)
                                          .align(look->align));
      },
      300, 100, 2);
  // The first frame lays the text out, so it must run before the first update reads the tree.
  quarl::runtime::frame(h.rt, 1.0 / 60);
  quarl::runtime::a11y_activate(drive::of(h.rt).tooling(), "");
  ASSERT_TRUE(quarl::runtime::a11y_update(h.rt));
  const struct {
    const char* what;
    // One property changes at a time: first the alignment, then, with the text still centred, the
    // padding from 0 to 12. The second case therefore cannot pass on a change of alignment.
    Look look;
  } cases[] = {{"centred", {quarl::text::Align::Center, 0}},
               {"padded", {quarl::text::Align::Center, 12}}};
  for (const auto& c : cases) {
    *look = c.look;
    drive::mark_dirty(h.rt);
    quarl::runtime::frame(h.rt, 1.0 / 60);
    (void)quarl::runtime::a11y_update(h.rt);
    // The record of what was last sent, by node id. Comparing it with a tree built afresh catches
    // a run whose element was skipped as unchanged: its old bounds would still be here.
    const auto& sent = drive::tooling(h.rt).a11y_tree->sent;
    for (const auto& [id, node] : quarl::runtime::accessibility_tree(h.rt).nodes) {
      if (id == a11y_tree::kWindowId) continue;
      const auto at = sent.find(id);
      ASSERT_NE(at, sent.end()) << c.what << " " << id;
      EXPECT_TRUE(at->second.node == node) << c.what << " " << id;
    }
  }
}

// ---- Actions ----

struct Board {
  // Given no edit handler in the view, unlike the next field, so setting its value is refused
  // while a click can still focus it.
  quarl::edit::TextEdit field{"plain"};
  quarl::edit::TextEdit edit{"hello world"};
  std::vector<std::string> calls;
  double level = 4;
  std::array<float, 4> menu_at{};  // where the last context menu was asked for
  bool modal = false;
};

// For handlers that receive the type-erased state instead of a Board. The state must really hold a
// Board, as it does in every window built from board_view.
Board& board(quarl::states::States& st) { return quarl::states::downcast<Board>(st); }

El board_view(Board& b, const quarl::runtime::ViewContext&) {
  using Tx = quarl::el::tx::Tx;
  using States = quarl::states::States;
  const quarl::tok::Font font{};
  El terms = quarl::el::text("See the terms").key("terms");
  auto& spec = terms.text_mut()->make_mut();
  // The link covers characters 8 up to but not including 13 of "See the terms", which is the word
  // "terms".
  spec.links.push_back({"https://example.test/terms", 8, 13, "link"});
  spec.on_link = quarl::el::Closure<void(States&, std::string_view, Tx&)>::make(
      [](States& st, std::string_view href, Tx&) {
        board(st).calls.push_back("link " + std::string(href));
      });
  spec.on_link_secondary =
      quarl::el::Closure<void(States&, std::string_view, std::array<float, 2>, Tx&)>::make(
          [](States& st, std::string_view, std::array<float, 2> p, Tx&) {
            board(st).calls.push_back("link menu");
            board(st).menu_at = {p[0], p[1], 0, 0};
          });
  El more = El().key("more").size(40, 20).on_press([](Board& x) { x.calls.push_back("more"); });
  // Collapsed here and expanded on the next element. The two give each direction one element that
  // accepts it and one that refuses it, as there is nothing to expand when already expanded.
  more.a11y_mut().expanded = false;
  El less = El().key("less").size(40, 20).on_press([](Board& x) { x.calls.push_back("less"); });
  less.a11y_mut().expanded = true;
  // All three sliders show and move the one level, by 2 a step. The handler adds whatever count it
  // is given and clamps nothing, so for a SetValue it is the count handed over that has to keep
  // the level in range.
  const auto slider = [&](std::string key, double lo, double hi) {
    El e = El().key(std::move(key)).size(100, 10);
    e.set_role("slider");
    e.a11y_mut().more_mut().range = quarl::el::a11y::Range{b.level, lo, hi, 2};
    e.a11y_mut().on_step = decltype(e.a11y_mut().on_step)::make(
        [](States& st, std::int32_t count, Tx&) { board(st).level += 2 * count; });
    return e;
  };
  El menu = El().key("menu").size(50, 30);
  // Logs all four numbers it is handed. The context menu case below shows their order: the point
  // within the element first, then the same point in the window.
  menu.handlers_mut().make_mut().on_secondary_press =
      quarl::el::handler_set::PositionFn::make([](States& st, std::array<float, 4> p, Tx&) {
        board(st).calls.push_back("menu " + std::to_string(p[0]) + "," + std::to_string(p[1]) +
                                  " " + std::to_string(p[2]) + "," + std::to_string(p[3]));
      });
  // A box 40 high around a child 400 high can scroll vertically; both are 100 wide, so sideways
  // there is nowhere to go and ScrollLeft is refused.
  El inbox = El().key("inbox").size(100, 40).child(El().key("tall").size(100, 400));
  inbox.extras_mut().scroll = 0;
  El root =
      El().key("board")
          .padding(10)
          .gap(4)
          .child(El().key("go").size(40, 20).on_press([](Board& x) { x.calls.push_back("go"); }))
          .child(quarl::el::text_input(b.field, font).key("field").w(100))
          .child(quarl::el::text_input(b.edit, font)
                     .key("edit")
                     .w(200)
                     .on_edit([](Board& x) -> quarl::edit::TextEdit& { return x.edit; }))
          .child(std::move(terms))
          .child(std::move(more))
          .child(std::move(less))
          .child(slider("level", 0, 10))
          .child(slider("nan", std::nan(""), std::nan("")))
          .child(slider("inverted", 10, 0))
          .child(std::move(menu))
          .child(std::move(inbox))
          .child(El().key("off").size(20, 20).disabled(true).on_press(
              [](Board& x) { x.calls.push_back("off"); }));
  if (b.modal) {
    root = std::move(root).child(El().key("dialog").size(50, 50).modal(
        [](Board& x, quarl::el::tx::Tx&) { x.modal = false; }, false));
  }
  return root;
}

struct BoardWindow {
  quarl::runtime::Runtime runtime = quarl::runtime::Runtime::with_text(
      Board{}, board_view, true, quarl::text::TextSystem{{}, {"Inter", "monospace"}}, 400, 600, 2);
  quarl::runtime::WindowState& rt = quarl_test::drive::of(runtime);
  // One frame before anything else, so that nodes exist: id() looks an element up by key and would
  // otherwise find none.
  BoardWindow() { quarl::runtime::frame(rt, 1.0 / 60); }
  Board& state() { return drive::app<Board>(rt); }
  std::uint64_t id(std::string_view key) { return id_of(rt, key); }
};

// Names a character in one line of an element's text by putting the run's number into the low bits
// of the element's id. Run 1 is the first line, so in "hello world" run 1 from 0 to 5 selects
// "hello".
bridge::TextPosition at_run(std::uint64_t element, std::size_t run, std::size_t character) {
  return {element | run, character};
}

TEST(A11yLive, ActionsQueueOrRefuseThenRunInTheNextFrame) {
  // The data is a function of the window because a text selection names element ids, which exist
  // only once that case's window is built. For the refused cases, check can still prove that
  // nothing happened.
  struct Case {
    std::string name;
    std::string key;  // "" for the window
    std::uint64_t part;
    Action action;
    std::function<bridge::ActionData(BoardWindow&)> data;
    bool queued;
    std::function<void(BoardWindow&)> check;  // after one frame
  };
  const auto none = [](BoardWindow&) { return bridge::ActionData{}; };
  const auto calls = [](std::vector<std::string> want) {
    return [want](BoardWindow& w) { EXPECT_EQ(w.state().calls, want); };
  };
  const auto focused = [](std::string key) {
    return [key](BoardWindow& w) {
      EXPECT_EQ(drive::focus(w.rt), drive::nodes(w.rt)[*drive::node(w.rt, key)].path);
    };
  };
  const auto level = [](double want) {
    return [want](BoardWindow& w) { EXPECT_EQ(w.state().level, want); };
  };
  const auto edit_text = [](std::string want) {
    return [want](BoardWindow& w) { EXPECT_EQ(std::string(w.state().edit.text.view()), want); };
  };
  const auto number = [](double v) {
    return [v](BoardWindow&) { return bridge::ActionData{bridge::data::NumericValue{v}}; };
  };
  const auto text = [](std::string v) {
    return [v](BoardWindow&) { return bridge::ActionData{bridge::data::Value{v}}; };
  };
  const auto nothing = [](BoardWindow&) {};
  const double nan = std::nan("");
  // For SetValue, 9 from 4 in steps of 2 is 2.5 steps, which becomes 3 and gives 10. 1e300 is held
  // to the top, also 3 steps and 10. The value already shown gives no step and is refused, as are
  // NaN and NaN bounds. Bounds given as 10 and 0 still work, so 0 is reached by two steps down.
  const std::vector<Case> cases = {
      {"click a button", "go", 0, Action::Click, none, true, calls({"go"})},
      {"click a field without press handler", "field", 0, Action::Click, none, true,
       focused("field")},
      {"click a link", "terms", 0x8000, Action::Click, none, true,
       calls({"link https://example.test/terms"})},
      {"click a link past the last", "terms", 0x8001, Action::Click, none, false, nothing},
      {"click nothing pressable", "inbox", 0, Action::Click, none, false, nothing},
      {"expand when collapsed", "more", 0, Action::Expand, none, true, calls({"more"})},
      {"expand when expanded", "less", 0, Action::Expand, none, false, nothing},
      {"collapse when expanded", "less", 0, Action::Collapse, none, true, calls({"less"})},
      {"collapse when collapsed", "more", 0, Action::Collapse, none, false, nothing},
      {"increment", "level", 0, Action::Increment, none, true, level(6)},
      {"decrement", "level", 0, Action::Decrement, none, true, level(2)},
      {"set value 9 in 0..10 by 2 from 4", "level", 0, Action::SetValue, number(9), true,
       level(10)},
      {"set value the value itself", "level", 0, Action::SetValue, number(4), false, level(4)},
      {"set value past the top", "level", 0, Action::SetValue, number(1e300), true, level(10)},
      {"set value NaN", "level", 0, Action::SetValue, number(nan), false, level(4)},
      {"set value within NaN bounds", "nan", 0, Action::SetValue, number(9), false, level(4)},
      {"set value in inverted bounds", "inverted", 0, Action::SetValue, number(0), true, level(0)},
      {"set value without data", "level", 0, Action::SetValue, none, false, level(4)},
      {"set value on an editable", "edit", 0, Action::SetValue, text("bye"), true,
       edit_text("bye")},
      {"set value on a field without edit handler", "field", 0, Action::SetValue, text("x"), false,
       nothing},
      {"replace selected text", "edit", 0, Action::ReplaceSelectedText, text("!"), true,
       edit_text("!hello world")},
      {"set text selection in its own runs", "edit", 0, Action::SetTextSelection,
       [](BoardWindow& w) {
         return bridge::ActionData{bridge::data::SetTextSelection{
             {at_run(w.id("edit"), 1, 0), at_run(w.id("edit"), 1, 5)}}};
       },
       true,
       [](BoardWindow& w) {
         EXPECT_EQ(w.state().edit.anchor, 0u);
         EXPECT_EQ(w.state().edit.caret, 5u);
       }},
      {"set text selection across two elements", "edit", 0, Action::SetTextSelection,
       [](BoardWindow& w) {
         // Both ends are valid positions, but the second lies in another element's run. A
         // selection must stay within the element it is asked of, so it is refused.
         return bridge::ActionData{bridge::data::SetTextSelection{
             {at_run(w.id("edit"), 1, 0), at_run(w.id("field"), 1, 2)}}};
       },
       false, nothing},
      {"scroll down", "inbox", 0, Action::ScrollDown, none, true, nothing},
      {"scroll up", "inbox", 0, Action::ScrollUp, none, true, nothing},
      {"scroll left without a horizontal limit", "inbox", 0, Action::ScrollLeft, none, false,
       nothing},
      {"scroll a plain element", "go", 0, Action::ScrollDown, none, false, nothing},
      {"set scroll offset", "inbox", 0, Action::SetScrollOffset,
       [](BoardWindow&) {
         return bridge::ActionData{bridge::data::SetScrollOffset{0, 30}};
       },
       true, nothing},
      {"set scroll offset without a point", "inbox", 0, Action::SetScrollOffset, none, false,
       nothing},
      {"context menu on a link", "terms", 0x8000, Action::ShowContextMenu, none, true,
       [](BoardWindow& w) {
         // The bottom-left corner of the link's box, as the tree shows it.
         const auto tree = quarl::runtime::accessibility_tree(w.rt);
         const bridge::Node* link = find(tree, w.id("terms") | 0x8000);
         ASSERT_TRUE(link && link->bounds);
         EXPECT_EQ(w.state().calls, std::vector<std::string>{"link menu"});
         EXPECT_NEAR(w.state().menu_at[0], link->bounds->x0, 1.0 / 32);
         EXPECT_NEAR(w.state().menu_at[1], link->bounds->y1, 1.0 / 32);
       }},
      {"context menu on an element", "menu", 0, Action::ShowContextMenu, none, true,
       [](BoardWindow& w) {
         const auto& r = drive::nodes(w.rt)[*drive::node(w.rt, "menu")].rect;
         // The expected text is made with std::to_string just as the handler makes it, so the
         // floats match digit for digit. The menu opens at the element's bottom-left corner: 0 and
         // its height inside the box, then the same point in the window.
         EXPECT_EQ(
             w.state().calls,
             std::vector<std::string>{"menu " + std::to_string(0.0f) + "," + std::to_string(r.h) +
                                      " " + std::to_string(r.x) + "," + std::to_string(r.y + r.h)});
       }},
      {"context menu without handler", "go", 0, Action::ShowContextMenu, none, false, nothing},
      {"focus on the window", "", 0, Action::Focus, none, false, nothing},
      {"click on the window", "", 0, Action::Click, none, false, nothing},
      {"click a disabled button", "off", 0, Action::Click, none, false, calls({})},
      {"an action nobody lists", "go", 0, Action::ShowTooltip, none, false, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, so that calls, level and text always start from the same values.
    BoardWindow w;
    const bridge::ActionRequest request{
        c.action, c.key.empty() ? a11y_tree::kWindowId : (w.id(c.key) | c.part), c.data(w)};
    const std::size_t before = drive::queued_actions(w.rt).size();
    // The answer comes at once, but a queued action runs only in the next frame. The queue must
    // grow by exactly one when accepted and not at all when refused; the effect is checked after
    // the frame.
    EXPECT_EQ(quarl::runtime::a11y_action(w.rt, request), c.queued);
    EXPECT_EQ(drive::queued_actions(w.rt).size(), before + (c.queued ? 1 : 0));
    quarl::runtime::frame(w.rt, 1.0 / 60);
    c.check(w);
  }

  // Ids of no element, an exiting element and elements outside the modal scope are refused.
  {
    BoardWindow w;
    const std::uint32_t go = *drive::node(w.rt, "go");
    const std::uint64_t id = w.id("go");
    // Removes the node from the scene by hand while its element is still in the node list, which
    // is the state of an element on its way out. The ASSERT below confirms that state before the
    // refusal is tested.
    drive::hand_scene(w.rt).remove(drive::nodes(w.rt)[go].id);
    drive::new_node_generation(w.rt);
    ASSERT_TRUE(quarl::runtime::subtree_exiting(drive::motion(w.rt), drive::layout(w.rt), go));
    EXPECT_FALSE(quarl::runtime::a11y_action(w.rt, {Action::Click, id, {}}));
  }
  BoardWindow w;
  EXPECT_FALSE(
      quarl::runtime::a11y_action(w.rt, {Action::Click, std::uint64_t{0xFFFFFF} << 16, {}}));
  // Read before the dialog opens. The button stays in the view behind the dialog, so its refusal
  // comes from the modal scope and not from a missing element.
  const std::uint64_t go = w.id("go");
  w.state().modal = true;
  drive::mark_dirty(w.rt);
  quarl::runtime::frame(w.rt, 1.0 / 60);
  EXPECT_FALSE(quarl::runtime::a11y_action(w.rt, {Action::Click, go, {}}));
  EXPECT_TRUE(w.state().calls.empty());
}

// ---- Threads and diagnostics ----

TEST(A11yLive, RequestsFromOtherThreadsArriveInOrderActivationFirst) {
  BoardWindow w;
  LiveLink live;
  std::mutex m;
  std::condition_variable cv;
  int woken = 0;
  // Replaces the counting callback with one the loop can wait on. It runs on whichever thread made
  // the request, hence the lock around the counter.
  live.adapter = quarl::a11y::Adapter::create(live.view, [&] {
    const std::lock_guard lock(m);
    ++woken;
    cv.notify_one();
  });
  // Only an activation: no action, so no redraw.
  live.mirror().request_tree();
  EXPECT_FALSE(live.adapter->link().receive(w.rt, "Main"));
  live.adapter->sync(w.rt);
  ASSERT_TRUE(live.mirror().tree());

  // Two threads press and step while the loop runs frames; each thread's requests stay in order.
  constexpr int kEach = 50;
  // Looked up before the threads start, so that they carry only plain numbers and never touch the
  // window's nodes, which the loop keeps changing.
  const std::uint64_t go = w.id("go"), level = w.id("level");
  std::thread presser([&] {
    for (int k = 0; k < kEach; ++k) live.mirror().perform({Action::Click, go, {}});
  });
  std::thread stepper([&] {
    live.mirror().request_tree();
    for (int k = 0; k < kEach; ++k) live.mirror().perform({Action::Increment, level, {}});
  });
  int frames = 0;
  const auto presses = [&] {
    return std::count(w.state().calls.begin(), w.state().calls.end(), "go");
  };
  while (presses() < kEach || w.state().level < 4 + 2 * kEach) {
    {
      std::unique_lock lock(m);
      // The predicate lets a wake-up that came before the wait count. The counter is cleared under
      // the lock and before receive, so a request arriving later raises it again and is not lost.
      // One pass may take several requests.
      cv.wait(lock, [&] { return woken > 0; });
      woken = 0;
    }
    live.adapter->link().receive(w.rt, "Main");
    quarl::runtime::frame(w.rt, 1.0 / 60);
    live.adapter->sync(w.rt);
    ++frames;
  }
  presser.join();
  stepper.join();
  EXPECT_EQ(presses(), kEach);
  // 4 plus 50 steps of 2 is 104, far above the slider's top of 10: Increment asks for a single
  // step whatever the range, and the handler does not clamp. The exact total shows that no request
  // was lost or run twice.
  EXPECT_EQ(w.state().level, 4 + 2 * kEach);
  EXPECT_GE(frames, 1);
  EXPECT_TRUE(live.mirror().faults().empty());
  expect_mirrors(live, w.rt, "after the threads");

  // Activation and an action taken in one receive: activation first, so the update that
  // follows is the whole tree again.
  live.mirror().perform({Action::Click, go, {}});
  live.mirror().request_tree();
  EXPECT_TRUE(live.adapter->link().receive(w.rt, "Main"));
  // Still set after receive, so the next update will be the whole tree. The click was made before
  // the tree request, yet did not get in front of it.
  EXPECT_TRUE(drive::tooling(w.rt).a11y_tree->full);
}

TEST(A11yLive, TheLinkStartsByDroppingStaleStateAndGivesFocusToTheBridge) {
  BoardWindow w;
  // Puts an activation into the runtime before any adapter exists, as a leftover from an earlier
  // link would be.
  quarl::runtime::a11y_activate(drive::of(w.rt).tooling(), "stale");
  LiveLink live;
  live.adapter->sync(w.rt);
  EXPECT_FALSE(drive::tooling(w.rt).a11y_tree) << "the first contact drops what the runtime held";
  EXPECT_FALSE(live.mirror().tree()) << "nothing goes out before the bridge asks";
  live.adapter->focus(true);
  live.adapter->focus(false);
  EXPECT_EQ(live.mirror().focus_calls(), (std::vector<bool>{true, false}));
  // An action before any activation still reaches the runtime.
  live.mirror().perform({Action::Click, w.id("go"), {}});
  // Exactly one: neither sync nor the focus calls wake the loop, only the request does.
  EXPECT_EQ(live.wakes.load(), 1);
  EXPECT_TRUE(live.adapter->link().receive(w.rt, "Main"));
  quarl::runtime::frame(w.rt, 1.0 / 60);
  EXPECT_EQ(w.state().calls, std::vector<std::string>{"go"});
}

TEST(A11yLive, AViewAlreadyObservedGetsNoAdapter) {
  quarl::a11y::mirror::View view;
  // NSKVONotifying_ is the prefix that Apple's key-value observing puts on the class of an object
  // being observed. Setting the name by hand imitates such a view with no real observer.
  view.runtime_class = "NSKVONotifying_QuarlView";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(quarl::a11y::Adapter::create(view, [] {}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: accessibility unavailable for a window: its view is already observed "
            "(NSKVONotifying_QuarlView)\n");
  EXPECT_FALSE(view.bridge);
}

TEST(A11yLive, DiagnosticLines) {
  EXPECT_EQ(quarl::a11y::activated_line("Main"), R"(quarl: a11y "Main": activated)");
  // Quotes inside a window's title are escaped, so the quoted title in the line still ends where
  // it should.
  EXPECT_EQ(quarl::a11y::activated_line("say \"hi\""), R"(quarl: a11y "say \"hi\"": activated)");
  EXPECT_EQ(quarl::a11y::action_line("Main", {Action::Click, 65536, {}}, true),
            R"(quarl: a11y "Main": Click on #65536 queued)");
  EXPECT_EQ(quarl::a11y::action_line("Main", {Action::ShowContextMenu, 1, {}}, false),
            R"(quarl: a11y "Main": ShowContextMenu on #1 refused)");
  // 40.5 pins the rounding: halves go up to 41, where rounding to even would give 40.
  EXPECT_EQ(quarl::a11y::update_line(12, 40.5), "quarl: a11y update: 12 nodes in 41 us");
}

// The variable is read once per process: each row runs in a process of its own.
TEST(A11yLive, DiagnosticsFollowTheVariable) {
  // In this style the child starts the test program afresh instead of only forking, so a value of
  // the variable already read in the parent is not carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Taken from a window in the parent, while the click happens in a child process. The pattern
  // therefore relies on the same view getting the same ids in each process.
  const std::uint64_t go = BoardWindow().id("go");
  const std::string lines =
      "^quarl: a11y \"Main\": activated\n"
      "quarl: a11y \"Main\": Click on #" +
      std::to_string(go) +
      " queued\n"
      "quarl: a11y update: [0-9]+ nodes in [0-9]+ us\n$";
  struct Row {
    const char* value;  // none: unset
    bool on;
  };
  // Only an unset variable or "0" keeps the log silent. Any other value turns it on, even an empty
  // one or the word "false".
  for (const Row row : {Row{nullptr, false}, Row{"0", false}, Row{"", true}, Row{"false", true}}) {
    SCOPED_TRACE(row.value ? std::string("\"") + row.value + "\"" : "unset");
    // The inner block closes before the exit, so the link and the window are destroyed first and
    // anything they printed would be caught as well. Both patterns are anchored at each end: the
    // silent rows allow no output at all, the others just these three lines.
    EXPECT_EXIT(
        {
          if (row.value) {
            ::setenv("QUARL_A11Y_LOG", row.value, 1);
          } else {
            ::unsetenv("QUARL_A11Y_LOG");
          }
          {
            BoardWindow w;
            LiveLink live;
            live.mirror().request_tree();
            live.mirror().perform({Action::Click, go, {}});
            (void)live.adapter->link().receive(w.rt, "Main");
            live.adapter->sync(w.rt);
          }
          std::exit(0);
        },
        testing::ExitedWithCode(0), row.on ? lines : std::string("^$"));
  }
}

}  // namespace a11y_live_test
