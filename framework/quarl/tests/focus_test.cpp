// Keyboard focus: which nodes it reaches, the order Tab visits them in, and where the focus goes
// when a commit takes its element away.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "edit/text_edit.h"
#include "el/el.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "node_tree.h"
#include "popup_menu/popup_menu.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "quarl_test/settled.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/focus/focus.h"
#include "runtime/selection/selection.h"
#include "runtime/state/action.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/sticky.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace {

namespace drive = quarl_test::drive;

using quarl::el::El;
using quarl::el::focus::FocusSpec;
using quarl::runtime::ViewContext;
using quarl_test::Headless;
using quarl_tests::NodeTree;

// The node's focus settings, changed by `edit`.
void edit_focus(NodeTree& t, std::uint32_t i, const std::function<void(FocusSpec&)>& edit) {
  // Works on a copy of the node's present settings, so settings made by earlier calls survive:
  // after tab_stop, a later edit that sets row_member leaves focusable and tab_index as they were.
  FocusSpec spec = drive::nodes(t.rt)[i].focus ? *drive::nodes(t.rt)[i].focus : FocusSpec{};
  edit(spec);
  // Puts a newly made spec on the node instead of writing through the old pointer, which is read
  // above as shared data.
  drive::hand_node(t.rt, i).focus = quarl::make_rc<FocusSpec>(std::move(spec));
}

// A focusable 10 x 10 node under `parent`.
std::uint32_t tab_stop(NodeTree& t, std::uint32_t parent, std::string path, std::int32_t tab = 0) {
  // The settings go on after the node is added, because edit_focus finds it by the index that add
  // returns.
  const std::uint32_t i = t.add(parent, std::move(path), {0, 0, 10, 10});
  edit_focus(t, i, [tab](FocusSpec& f) {
    f.focusable = true;
    f.tab_index = tab;
  });
  return i;
}

// Turns node indexes into paths, so expectations name elements and a failed comparison can be read
// without knowing the tree's numbering.
std::vector<std::string> tab_paths(const quarl::runtime::WindowState& rt,
                                   const std::vector<std::uint32_t>& order) {
  std::vector<std::string> out;
  for (const std::uint32_t i : order) out.push_back(drive::nodes(rt)[i].path);
  return out;
}

// Builds a small tree for each case and compares the complete order, so both a stop too many and a
// stop missing fail. No commit runs here; the trees are made by hand.
TEST(TabOrder, PositiveIndexesFirstThenTreeOrderOneStopPerGroupAndOnlyReachableNodes) {
  struct Case {
    const char* name;
    std::function<void(NodeTree&, std::uint32_t root)> build;
    std::vector<std::string> order;
  };
  // Makes stops r/a to r/d, in tree order, with the given tab indexes. With {2, 1, 0, 0}, b comes
  // first for 1, then a for 2, then c and d, whose zeros follow the positive indexes in tree
  // order.
  const auto four = [](std::array<std::int32_t, 4> tabs) {
    return [tabs](NodeTree& t, std::uint32_t root) {
      for (int k = 0; k < 4; ++k) tab_stop(t, root, std::string("r/") + char('a' + k), tabs[k]);
    };
  };
  // A group g holding members m1 m2 m3, then a stop after it.
  const auto group = [](std::function<void(NodeTree&, std::uint32_t g)> marks) {
    // `marks` runs last, once the members and r/after exist, so a case can reach members by their
    // distance from g.
    return [marks](NodeTree& t, std::uint32_t root) {
      const std::uint32_t g = t.add(root, "r/g", {0, 0, 50, 50});
      // The group itself is not focusable. The flag makes its three members share one stop, which
      // is why r/after directly follows the chosen member in the expected orders.
      edit_focus(t, g, [](FocusSpec& f) { f.row_group = true; });
      for (const char* m : {"r/g/m1", "r/g/m2", "r/g/m3"}) tab_stop(t, g, m);
      tab_stop(t, root, "r/after");
      marks(t, g);
    };
  };
  // Stops a and c around b, which `hide` makes unreachable.
  const auto around = [](std::function<void(NodeTree&, std::uint32_t b)> hide) {
    return [hide](NodeTree& t, std::uint32_t root) {
      tab_stop(t, root, "r/a");
      // b gets a parent of its own so that a case can hide either b or its ancestor while a and c
      // stay reachable.
      const std::uint32_t box = t.add(root, "r/box", {0, 0, 20, 20});
      const std::uint32_t b = tab_stop(t, box, "r/box/b");
      tab_stop(t, root, "r/c");
      hide(t, b);
    };
  };
  const std::vector<Case> cases = {
      {"indexes 2 1 0 0", four({2, 1, 0, 0}), {"r/b", "r/a", "r/c", "r/d"}},
      {"ties among positive indexes keep tree order",
       four({0, 3, 0, 3}),
       {"r/b", "r/d", "r/a", "r/c"}},
      {"a negative index is never visited", four({0, -1, 0, 0}), {"r/a", "r/c", "r/d"}},
      {"a group's first member", group([](NodeTree&, std::uint32_t) {}), {"r/g/m1", "r/after"}},
      {"a group's current member",
       group([](NodeTree& t, std::uint32_t g) {
         // The root is node 0, g is 1 and m1 is 2, so g + 2 is node 3, which is m2.
         edit_focus(t, g + 2, [](FocusSpec& f) { f.row_member = true; });
       }),
       {"r/g/m2", "r/after"}},
      {"a group's focused member wins over its current member",
       group([](NodeTree& t, std::uint32_t g) {
         // m2 is marked as current here too, so the case shows which of the two marks decides when
         // both are present.
         edit_focus(t, g + 2, [](FocusSpec& f) { f.row_member = true; });
         drive::focus_on(t.rt, "r/g/m3");
       }),
       {"r/g/m3", "r/after"}},
      {"a bound text input is a stop, an unbound one is not",
       [](NodeTree& t, std::uint32_t root) {
         // Neither node is made focusable, so what makes r/bound a stop is its input together with
         // the on_edit binding set below.
         for (const char* path : {"r/bound", "r/plain"}) {
           const std::uint32_t i = t.add(root, path, {0, 0, 10, 10});
           drive::hand_node(t.rt, i).input.emplace(quarl::el::InputSpec{});
         }
         // Node 1 is r/bound, the first one added after the root. r/plain keeps an input without a
         // binding and drops out of the order.
         drive::hand_node(t.rt, 1).input->on_edit =
             decltype(drive::nodes(t.rt)[1].input->on_edit)::make(
                 [](quarl::states::States&) -> quarl::edit::TextEdit& {
                   // The closure returns a reference, so the edit has to outlive the call. A
                   // static one does, and the tree needs no application state for it.
                   static quarl::edit::TextEdit edit;
                   return edit;
                 });
       },
       {"r/bound"}},
      {"an ancestor at opacity 0",
       around([](NodeTree& t, std::uint32_t b) {
         // The opacity goes on the box; b keeps its own, so b is left out because of its ancestor.
         drive::hand_node(t.rt, *drive::nodes(t.rt)[b].parent).paint.opacity = 0;
       }),
       {"r/a", "r/c"}},
      {"its own opacity 0",
       around([](NodeTree& t, std::uint32_t b) { drive::hand_node(t.rt, b).paint.opacity = 0; }),
       {"r/a", "r/c"}},
      {"hidden",
       around([](NodeTree& t, std::uint32_t b) { drive::hand_node(t.rt, b).hidden = true; }),
       {"r/a", "r/c"}},
      {"zero width",
       around([](NodeTree& t, std::uint32_t b) { drive::hand_node(t.rt, b).rect.w = 0; }),
       {"r/a", "r/c"}},
      {"zero height",
       around([](NodeTree& t, std::uint32_t b) { drive::hand_node(t.rt, b).rect.h = 0; }),
       {"r/a", "r/c"}},
      {"an exiting ancestor",
       around([](NodeTree& t, std::uint32_t b) {
         // The scene is told to remove the box by its id. b itself is not removed, so it has to be
         // skipped on account of its parent.
         drive::hand_scene(t.rt).remove(drive::nodes(t.rt)[*drive::nodes(t.rt)[b].parent].id);
       }),
       {"r/a", "r/c"}},
      {"outside an open modal, with the window caption and an anchored pop-up still inside",
       [](NodeTree& t, std::uint32_t root) {
         // Of the four stops in this tree, r/behind is the one expected to be missing: the
         // caption, the pop-up and the sheet's own button remain.
         const std::uint32_t frame = t.add(root, "r/quarl-frame", {0, 0, 100, 20});
         tab_stop(t, frame, "r/quarl-frame/quarl-caption");
         tab_stop(t, root, "r/behind");
         const std::uint32_t popup = tab_stop(t, root, "r/popup");
         // The anchor's key is that of the button inside the sheet. This ties the pop-up to the
         // modal although it stands beside the sheet in the tree, not under it.
         drive::hand_node(t.rt, popup).cold.make_mut().anchor =
             quarl::el::anchor::Anchor{.key = "ok"};
         const std::uint32_t sheet = t.add(root, "r/sheet", {0, 0, 50, 50});
         auto& h = drive::hand_node(t.rt, sheet).handlers.make_mut();
         // The handler does nothing because nothing is dismissed here; its presence, with the mode
         // set below, is what this case uses to make the sheet a modal.
         h.dismiss = decltype(h.dismiss)::make([](quarl::states::States&, quarl::el::tx::Tx&) {});
         h.dismiss_mode = 1;
         tab_stop(t, sheet, "r/sheet/ok");
         // With no commit in this test, the modal index has to be refreshed by hand, after the
         // sheet has its dismiss handler and its child. tab_order then finds it in the input state
         // it is given.
         quarl::runtime::focus_order::refresh_modal_index(drive::of(t.rt).input(),
                                                          drive::layout(t.rt), drive::motion(t.rt));
       },
       {"r/quarl-frame/quarl-caption", "r/popup", "r/sheet/ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeTree t;
    // The root has to be the first node: cases above rely on it being node 0 when they use fixed
    // indexes.
    const std::uint32_t root = t.add(std::nullopt, "r", {0, 0, 100, 100});
    c.build(t, root);
    EXPECT_EQ(tab_paths(t.rt, quarl::runtime::focus_order::tab_order(
                                  drive::input(t.rt), drive::layout(t.rt), drive::motion(t.rt))),
              c.order);
  }
}

// A column of focusable buttons, which the test changes between commits.
struct FocusButtons {
  // The order of the keys is the order of the buttons in the column, and so their Tab order; a key
  // is also the last part of the button's path, as in "#0/b".
  std::vector<std::string> keys = {"a", "b", "c"};
  std::string transparent;                   // the button drawn at opacity 0
  std::optional<std::string> modal_holding;  // a modal sheet holding this button, last
};

// Builds the tree from the present value of `b`, so a test changes the struct and the next commit
// shows the change.
El focus_buttons_view(const FocusButtons& b) {
  El column;
  column.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  for (const std::string& k : b.keys) {
    El button = El().key(k).size(40, 20).focusable(true);
    // The button stays in the tree and keeps its path. It loses the focus because it can no longer
    // be reached, not because it was removed.
    if (k == b.transparent) button.paint_mut().opacity = 0;
    column = std::move(column).child(std::move(button));
  }
  if (b.modal_holding) {
    El sheet = El().key("sheet").size(100, 50);
    auto& h = sheet.handlers_mut().make_mut();
    h.dismiss = decltype(h.dismiss)::make([](quarl::states::States&, quarl::el::tx::Tx&) {});
    h.dismiss_mode = 1;
    // The sheet goes last, below the buttons, so its button has the path "#0/sheet/ok" and the
    // buttons before it keep theirs.
    column = std::move(column).child(
        std::move(sheet).child(El().key(*b.modal_holding).size(40, 20).focusable(true)));
  }
  return column;
}

// Settles the focus on one element, changes the view, commits once and looks at where the focus
// went. The search goes forward from where the lost element stood and does not wrap round.
TEST(CommitFocus, FocusLeavingItsElementMovesToTheNextStopOrIsCleared) {
  struct Case {
    const char* name;
    std::string focused;
    std::function<void(FocusButtons&)> change;
    std::optional<std::string> after;
  };
  const std::vector<Case> cases = {
      {"a removed button hands focus to the next", "#0/b",
       [](FocusButtons& b) {
         // b stood between a and c. With a still there, the next stop after it is c.
         b.keys = {"a", "c"};
       },
       "#0/c"},
      {"the last one removed clears it, with no wrap", "#0/c",
       [](FocusButtons& b) {
         // Nothing follows b in the new list, so the focus is cleared although a and b could both
         // take it.
         b.keys = {"a", "b"};
       },
       std::nullopt},
      {"a removed first button hands it to the new first", "#0/a",
       [](FocusButtons& b) {
         // a had no button before it, so the search begins at the front and finds the new x, not
         // b, which used to follow a.
         b.keys = {"x", "b", "c"};
       },
       "#0/x"},
      {"with its predecessor gone too, the next after the nearest survivor", "#0/b",
       [](FocusButtons& b) { b.keys = {"c"}; }, "#0/c"},
      {"a button turned transparent", "#0/a", [](FocusButtons& b) { b.transparent = "a"; }, "#0/b"},
      {"a modal opening over it moves focus into the modal", "#0/b",
       [](FocusButtons& b) { b.modal_holding = "ok"; }, "#0/sheet/ok"},
      {"a button that stays keeps it", "#0/b",
       [](FocusButtons& b) {
         // Removing a moves b one place up in the list. The focus is held by path, so it stays on
         // b and does not pass to whatever now has b's old position.
         b.keys = {"b", "c"};
       },
       "#0/b"},
  };
  for (const Case& c : cases) {
    // Each case runs with the ring shown and hidden, since a move made by the commit must not
    // switch the mode either way.
    for (const bool ring : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (ring ? ", ring" : ", no ring"));
      // Shared between the test and the view closure, so that a change made here is seen by the
      // next commit.
      auto buttons = std::make_shared<FocusButtons>();
      Headless h([buttons](const ViewContext&) { return focus_buttons_view(*buttons); }, 200, 200);
      // The first commit creates the elements that the focus is set on; the one after set_focus
      // settles it, and the assertion proves the starting point before the change.
      h.commit(true);
      quarl::runtime::set_focus(h.rt, c.focused, ring);
      h.commit(true);
      ASSERT_EQ(drive::focus(h.rt), c.focused);
      c.change(*buttons);
      h.commit(true);
      EXPECT_EQ(drive::focus(h.rt), c.after);
      EXPECT_EQ(drive::input(h.rt).focus_ring, ring)
          << "the ring mode follows the move, focused or not";
    }
  }
}

TEST(CommitFocus, APendingRequestTakesTheFocusOnceItsElementExists) {
  auto buttons = std::make_shared<FocusButtons>();
  Headless h([buttons](const ViewContext&) { return focus_buttons_view(*buttons); }, 200, 200);
  h.commit(true);
  quarl::runtime::set_focus(h.rt, "#0/a", true);
  h.commit(true);
  buttons->keys.push_back("d");
  // At this point no element "#0/d" exists, as the key was added but not yet committed. The
  // request has to wait for the commit below, and then wins over a, which is still there and
  // focused.
  drive::ask_focus(h.rt, "#0/d");
  h.commit(true);
  EXPECT_EQ(drive::focus(h.rt), "#0/d");
  EXPECT_TRUE(drive::input(h.rt).focus_ring);
}

// Exit marks are kept by node position. After a commit, the same position may belong to a
// different element, so marks from the old list must not be applied to the new one.
TEST(CommitFocus, TheMotionStepsExitMarksOfTheOldListCountForNoNodeOfTheNewOne) {
  auto buttons = std::make_shared<FocusButtons>();
  Headless h([buttons](const ViewContext&) { return focus_buttons_view(*buttons); }, 200, 200);
  h.commit(true);
  // As the motion step leaves them when every node of this list is exiting.
  drive::exiting(h.rt, std::vector<std::uint8_t>(drive::nodes(h.rt).size(), 1));
  buttons->keys = {"a", "b", "x"};  // as many nodes, none of them exiting
  h.commit(true);
  // The old list and the new one both have four nodes, the column and three buttons, so a length
  // check would not catch stale marks. If they were still applied, no stop would be left.
  EXPECT_EQ(tab_paths(h.rt, quarl::runtime::focus_order::tab_order(
                                drive::input(h.rt), drive::layout(h.rt), drive::motion(h.rt))),
            (std::vector<std::string>{"#0/a", "#0/b", "#0/x"}));
}

// ---- Moving the focus, across commits and with its ring ----

struct FocusApp {
  quarl::edit::TextEdit one{"one"};
  quarl::edit::TextEdit two{"two"};
  std::vector<std::uint8_t> physical;  // kinds the button's physical-key handler heard
};

FocusApp& focus_app(quarl::states::States& st) { return quarl::states::downcast<FocusApp>(st); }

// The closure looks the edit up in the application state at each call, so it holds no pointer to
// it.
quarl::el::Closure<quarl::edit::TextEdit&(quarl::states::States&)> bind_one() {
  return quarl::el::Closure<quarl::edit::TextEdit&(quarl::states::States&)>::make(
      [](quarl::states::States& st) -> quarl::edit::TextEdit& { return focus_app(st).one; });
}

// Calls set_focus directly on a handmade tree, with no commit between the moves, so everything
// checked here happens within the call itself. The steps build on one another: each move starts
// from the focus the previous one left.
TEST(SetFocus, InputsLearnTheFocusTheLoserHearsAResetAndTheSelectionRule) {
  NodeTree t;
  quarl::runtime::WindowState& rt = t.rt;
  drive::app_state(rt, quarl::runtime::AppState::of(FocusApp{}));
  // A reference into the window's own state, so the checks below see what set_focus wrote to the
  // edits and what the handler recorded.
  FocusApp& app = drive::app<FocusApp>(rt);
  const std::uint32_t root = t.add(std::nullopt, "r", {0, 0, 200, 200});
  const std::uint32_t btn = tab_stop(t, root, "r/btn");
  edit_focus(t, btn, [](FocusSpec& f) {
    f.on_physical = decltype(f.on_physical)::make([](quarl::states::States& st,
                                                     const std::array<std::uint8_t, 16>& bytes,
                                                     quarl::el::tx::Tx&) {
      // The first byte of an observation is its kind, which the test later compares with kReset.
      focus_app(st).physical.push_back(bytes[0]);
      return false;
    });
  });
  tab_stop(t, root, "r/other");
  const std::uint32_t field = tab_stop(t, root, "r/field");
  quarl::el::InputSpec in;
  in.on_edit = bind_one();
  // Secure is set on the node's spec and not on the application's edit, so finding it on app.one
  // later shows that set_focus carried it over.
  in.edit.set_secure(true);
  drive::hand_node(t.rt, field).input.emplace(std::move(in));

  EXPECT_TRUE(quarl::runtime::set_focus(rt, "r/field", false))
      << "the bound edit became focused and secure";
  EXPECT_TRUE(app.one.focused);
  EXPECT_TRUE(app.one.secure);
  EXPECT_TRUE(drive::nodes(rt)[field].input->edit.focused)
      << "the node keeps a copy of the bound edit";
  EXPECT_FALSE(quarl::runtime::set_focus(rt, "r/field", false)) << "nothing left to change";
  // Changes the edit behind the runtime's back. The focused key stays the same, so the true result
  // below comes from repairing the edit and not from a move.
  app.one.focused = false;
  EXPECT_TRUE(quarl::runtime::set_focus(rt, "r/field", false))
      << "the same key still refreshes every input";
  EXPECT_TRUE(app.one.focused);

  // Leaving the input unfocuses its edit and drops its composition.
  app.one.preedit = quarl::edit::Composition{quarl::SecretString("zz"), std::nullopt};
  EXPECT_TRUE(quarl::runtime::set_focus(rt, "r/btn", true));
  EXPECT_FALSE(app.one.focused);
  EXPECT_FALSE(app.one.preedit);
  EXPECT_EQ(drive::input(rt).last_focus, "r/btn");
  // r/btn has gained the focus but not yet lost it, so its handler must not have heard anything.
  EXPECT_TRUE(app.physical.empty());
  quarl::runtime::set_focus(rt, "r/other", false);
  EXPECT_EQ(app.physical,
            std::vector<std::uint8_t>{quarl::runtime::physical_dispatch::Observation::kReset})
      << "the element losing focus hears its keys let go";
  quarl::runtime::set_focus(rt, std::nullopt, false);
  EXPECT_EQ(drive::input(rt).last_focus, "r/other") << "clearing the focus keeps the last element";

  // A selection stays through a quiet move to an element that takes no text; a keyboard move or
  // a move into a text input ends it.
  struct Move {
    const char* to;
    bool ring;
    bool kept;
  };
  // r/btn and r/other both take no text, so the ring flag is what separates the first two moves.
  // The third is quiet like the first, and ends the selection because its target is a text input.
  for (const Move m :
       {Move{"r/btn", false, true}, Move{"r/other", true, false}, Move{"r/field", false, false}}) {
    SCOPED_TRACE(m.to);
    // The focus is cleared before the selection is planted, so that the move under test starts
    // from no focus and the clearing cannot be what ended the selection.
    quarl::runtime::set_focus(rt, std::nullopt, false);
    drive::held_ends(rt, {.anchor = "r/text"});
    quarl::runtime::set_focus(rt, m.to, m.ring);
    EXPECT_EQ(drive::input(rt).held.anchor.has_value(), m.kept);
  }
}

// Two bound fields, a button "menu" and, while `popup` is set, a pop-up that returns the focus to
// "menu" (or to `home`) when it leaves.
struct FocusForm {
  bool popup = true;
  std::string home = "menu";
  bool toolbar = false;  // a container "bar" of two buttons
};

// The order matters to the tests: menu, the optional bar, the pop-up, and then the two fields that
// FormWindow appends. When the pop-up goes, the next stop after it is therefore the field "one".
El focus_form_view(const FocusForm& f) {
  El column;
  column.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  column = std::move(column).child(El().key("menu").size(40, 20).focusable(true));
  if (f.toolbar) {
    El bar = El().key("bar").size(100, 20);
    bar = std::move(bar)
              .child(El().key("b1").size(40, 20).focusable(true))
              .child(El().key("b2").size(40, 20).focusable(true));
    column = std::move(column).child(std::move(bar));
  }
  if (f.popup) {
    column = std::move(column).child(El().key("popup").size(100, 40).focus_return(f.home).child(
        El().key("item").size(40, 20).focusable(true)));
  }
  return column;
}

// A window over FocusApp with the form and two bound fields. `form` is declared before `runtime`,
// whose view captures it, and `runtime` before `rt`, which refers into it. The view also captures
// `this`, so the object has to stay where it was built.
struct FormWindow {
  std::shared_ptr<FocusForm> form = std::make_shared<FocusForm>();
  quarl::runtime::Runtime runtime;
  quarl::runtime::WindowState& rt;
  // Counts calls of the view. The tests compare differences, which shows how many times a commit
  // built the tree.
  std::uint64_t views = 0;
  bool bound_fields = true;
  FormWindow()
      : runtime(quarl::runtime::Runtime::with_text(
            FocusApp{},
            [form = form, this](FocusApp& s, ViewContext&) {
              ++views;
              El column = focus_form_view(*form);
              for (const bool first : {true, false}) {
                const quarl::edit::TextEdit& e = first ? s.one : s.two;
                column = std::move(column).child(
                    quarl::el::text_input(e, quarl::tok::Font{})
                        .key(first ? "one" : "two")
                        .size(80, 20)
                        .on_edit([first](FocusApp& st) -> quarl::edit::TextEdit& {
                          // Returns the same edit that the field was built from, so a focus change
                          // written through the binding shows in the next view.
                          return first ? st.one : st.two;
                        }));
              }
              return column;
            },
            true, quarl::text::TextSystem{{}, {"Inter", "monospace"}}, 300, 300, 1)),
        rt(drive::of(runtime)) {}
  FocusApp& app() { return drive::app<FocusApp>(rt); }
  void commit() {
    drive::keys_steady(rt, false);
    // Each commit gets a transaction of its own, so nothing is carried from one to the next
    // through it.
    quarl::el::tx::Tx tx;
    quarl::runtime::commit::commit(rt, tx);
  }
};

// The focus can also be moved from the application's side, by setting `focused` on a bound edit.
// The next commit compares these claims with the focus it holds.
TEST(CommitFocus, AnEditTheApplicationClaimsTakesTheFocus) {
  FormWindow w;
  w.commit();
  quarl::runtime::set_focus(w.rt, "#0/one", true);
  w.commit();
  ASSERT_EQ(drive::focus(w.rt), "#0/one");
  EXPECT_TRUE(w.app().one.focused);
  // The application claims the second field; the first still says it holds the focus.
  w.app().two.focused = true;
  // Both edits say they are focused now. The new claim has to win over the field that already had
  // the focus, or the application could not move it without clearing the old flag first.
  w.commit();
  EXPECT_EQ(drive::focus(w.rt), "#0/two");
  EXPECT_TRUE(drive::input(w.rt).focus_ring) << "the ring mode carries over";
  EXPECT_FALSE(w.app().one.focused) << "the old field is told it lost the focus";
  EXPECT_TRUE(w.app().two.focused);
  w.commit();
  EXPECT_EQ(drive::focus(w.rt), "#0/two") << "a settled claim moves nothing";
  // Dropping the claim drops the focus.
  w.app().two.focused = false;
  // With neither edit claiming the focus it is cleared; it does not go back to "one", which had it
  // before.
  w.commit();
  EXPECT_EQ(drive::focus(w.rt), std::nullopt);
}

// Removes a pop-up that holds the focus and follows it to the return target, counting view calls
// to show what the move costs.
TEST(CommitFocus, ARemovedPopUpHandsTheFocusToItsReturnTargetMeasuringOnceMore) {
  struct Case {
    const char* name;
    std::string home;
    bool toolbar;
    std::string after;
  };
  const Case cases[] = {
      {"the element with the return id", "menu", false, "#0/menu"},
      {"a container: its first focusable descendant", "bar", true, "#0/bar/b1"},
      {"an id that names nothing: the next stop", "nowhere", false, "#0/one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormWindow w;
    w.form->home = c.home;
    w.form->toolbar = c.toolbar;
    w.commit();
    quarl::runtime::set_focus(w.rt, "#0/popup/item", true);
    w.commit();
    ASSERT_EQ(drive::focus(w.rt), "#0/popup/item");
    w.form->popup = false;
    // Taken after the focus has settled on the pop-up's item, so the difference counts the
    // removing commit alone.
    const std::uint64_t before = w.views;
    w.commit();
    EXPECT_EQ(drive::focus(w.rt), c.after);
    EXPECT_TRUE(drive::input(w.rt).focus_ring);
    EXPECT_EQ(w.views - before, 2u) << "one pass, measured once more for the focus";
    const std::uint64_t settled = w.views;
    w.commit();
    // A field that took the focus after the measure shows its caret in the next commit.
    EXPECT_EQ(w.views - settled, c.after == "#0/one" ? 2u : 1u);
  }
}

// Checks which node the framework would draw its default ring on, without drawing. The answer is
// either the focused node, index 2, or nothing.
TEST(FocusRing, TheFrameworkRingsOnlyAPlainFocusedElementWhileTheRingShows) {
  struct Case {
    const char* name;
    std::function<void(NodeTree&)> change;
    bool ring;
    bool owned;
  };
  const Case cases[] = {
      {"a focused button with the ring on", [](NodeTree&) {}, true, true},
      {"the ring mode off", [](NodeTree&) {}, false, false},
      {"an element drawing its own highlight",
       [](NodeTree& t) {
         // A default colour is enough, as having a highlight at all is what makes the element
         // responsible for showing its focus.
         edit_focus(t, 2, [](FocusSpec& f) { f.highlight = quarl::color::Color{}; });
       },
       true, false},
      {"a text input",
       [](NodeTree& t) { drive::hand_node(t.rt, 2).input.emplace(quarl::el::InputSpec{}); }, true,
       false},
      {"a member of a list", [](NodeTree& t) { drive::hand_node(t.rt, 1).role = "list"; }, true,
       false},
      {"a member of a menu", [](NodeTree& t) { drive::hand_node(t.rt, 1).role = "menu"; }, true,
       false},
      {"a member of a toolbar", [](NodeTree& t) { drive::hand_node(t.rt, 1).role = "toolbar"; },
       true, true},
      {"an element that asks for no ring",
       [](NodeTree& t) { edit_focus(t, 2, [](FocusSpec& f) { f.ring_b = 1; }); }, true, false},
      {"an element with a ring style of its own",
       [](NodeTree& t) { edit_focus(t, 2, [](FocusSpec& f) { f.focus_ring = 1; }); }, true, false},
      {"a text whose link holds the keyboard",
       [](NodeTree& t) {
         // The node needs a text before a link in it can be the one that holds the keyboard; link
         // 0 is the first.
         drive::hand_node(t.rt, 2).text.emplace(quarl::el::text_spec::TextSpec{});
         drive::focus_look(t.rt, {.link = 0});
       },
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeTree t;
    const std::uint32_t root = t.add(std::nullopt, "r", {0, 0, 100, 100});
    // Nodes are numbered as they are added: root 0, group 1, item 2. The cases change nodes 1 and
    // 2 by these numbers, and the expected owner is 2.
    const std::uint32_t group = t.add(root, "r/g", {0, 0, 100, 50});
    edit_focus(t, group, [](FocusSpec& f) { f.row_group = true; });
    tab_stop(t, group, "r/g/item");
    quarl::runtime::set_focus(t.rt, "r/g/item", c.ring);
    // The change comes after set_focus, so every case starts from the same focused plain button
    // and differs in what default_ring_owner then finds.
    c.change(t);
    EXPECT_EQ(quarl::runtime::default_ring_owner(drive::input(t.rt), drive::motion(t.rt),
                                                 drive::layout(t.rt)),
              c.owned ? std::optional<std::uint32_t>(2) : std::nullopt);
  }
}

// Looks for the ring among the instances really painted, once with the mode on and once with it
// off, so that a match cannot come from the button itself.
TEST(FocusRing, TheDefaultRingIsAnOutlineInTheSystemColourThreePointsWide) {
  for (const bool ring : {true, false}) {
    SCOPED_TRACE(ring ? "ring on" : "ring off");
    quarl_test::Settled s([] { return El().key("btn").size(40, 20).focusable(true); }, 100, 100, 2);
    quarl::runtime::set_focus(s.rt(), drive::nodes(s.rt())[s.index("btn")].path, ring);
    // The focus was set after the view had settled, so the instances have to be built again before
    // they can show or lack a ring.
    quarl::runtime::build(s.rt());
    const quarl::color::Color system =
        drive::paint(s.rt()).system_colours[drive::dark(s.rt()) ? 1 : 0];
    // The colour is premultiplied with the window's own blend setting, so that it can be compared
    // with the border colours stored in the instances.
    const auto want = quarl::render::blend::premul(system, drive::paint(s.rt()).srgb_blend, 1);
    std::size_t rings = 0;
    for (const quarl::render::Instance& r : drive::paint(s.rt()).instances) {
      // At scale 2, a ring three points wide is 3 * 2 = 6 pixels, so rectangles with another
      // border width are passed over.
      if (!r.is(quarl::render::kind::kRect) || r.params.x != 3 * 2) continue;
      if (std::abs(r.border.x - want.x) < 1e-4f && std::abs(r.border.w - want.w) < 1e-4f) ++rings;
    }
    // Asks whether there is a ring, not how many rectangles draw it, so the test does not depend
    // on how the outline is put together.
    EXPECT_EQ(rings > 0, ring);
  }
}

}  // namespace
