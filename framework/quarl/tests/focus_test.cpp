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
#include "quarl_test/headless.h"
#include "runtime/motion/state.h"
#include "runtime/runtime.h"
#include "runtime/sticky.h"
#include "runtime/types.h"
#include "text/text_system.h"

namespace {

using quarl::el::El;
using quarl::el::focus::FocusSpec;
using quarl::runtime::ViewContext;
using quarl_test::Headless;
using quarl_tests::NodeTree;

// The node's focus settings, changed by `edit`.
void edit_focus(NodeTree& t, std::uint32_t i, const std::function<void(FocusSpec&)>& edit) {
  FocusSpec spec = t.rt.nodes[i].focus ? *t.rt.nodes[i].focus : FocusSpec{};
  edit(spec);
  t.rt.nodes[i].focus = quarl::make_rc<FocusSpec>(std::move(spec));
}

// A focusable 10 x 10 node under `parent`.
std::uint32_t tab_stop(NodeTree& t, std::uint32_t parent, std::string path, std::int32_t tab = 0) {
  const std::uint32_t i = t.add(parent, std::move(path), {0, 0, 10, 10});
  edit_focus(t, i, [tab](FocusSpec& f) {
    f.focusable = true;
    f.tab_index = tab;
  });
  return i;
}

std::vector<std::string> tab_paths(const quarl::runtime::Runtime& rt,
                                   const std::vector<std::uint32_t>& order) {
  std::vector<std::string> out;
  for (const std::uint32_t i : order) out.push_back(rt.nodes[i].path);
  return out;
}

TEST(TabOrder, PositiveIndexesFirstThenTreeOrderOneStopPerGroupAndOnlyReachableNodes) {
  struct Case {
    const char* name;
    std::function<void(NodeTree&, std::uint32_t root)> build;
    std::vector<std::string> order;
  };
  const auto four = [](std::array<std::int32_t, 4> tabs) {
    return [tabs](NodeTree& t, std::uint32_t root) {
      for (int k = 0; k < 4; ++k) tab_stop(t, root, std::string("r/") + char('a' + k), tabs[k]);
    };
  };
  // A group g holding members m1 m2 m3, then a stop after it.
  const auto group = [](std::function<void(NodeTree&, std::uint32_t g)> marks) {
    return [marks](NodeTree& t, std::uint32_t root) {
      const std::uint32_t g = t.add(root, "r/g", {0, 0, 50, 50});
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
         edit_focus(t, g + 2, [](FocusSpec& f) { f.row_member = true; });
       }),
       {"r/g/m2", "r/after"}},
      {"a group's focused member wins over its current member",
       group([](NodeTree& t, std::uint32_t g) {
         edit_focus(t, g + 2, [](FocusSpec& f) { f.row_member = true; });
         t.rt.focus = "r/g/m3";
       }),
       {"r/g/m3", "r/after"}},
      {"a bound text input is a stop, an unbound one is not",
       [](NodeTree& t, std::uint32_t root) {
         for (const char* path : {"r/bound", "r/plain"}) {
           const std::uint32_t i = t.add(root, path, {0, 0, 10, 10});
           t.rt.nodes[i].input.emplace(quarl::el::InputSpec{});
         }
         t.rt.nodes[1].input->on_edit = decltype(t.rt.nodes[1].input->on_edit)::make(
             [](quarl::states::States&) -> quarl::edit::TextEdit& {
               static quarl::edit::TextEdit edit;
               return edit;
             });
       },
       {"r/bound"}},
      {"an ancestor at opacity 0",
       around([](NodeTree& t, std::uint32_t b) {
         t.rt.nodes[*t.rt.nodes[b].parent].paint.opacity = 0;
       }),
       {"r/a", "r/c"}},
      {"its own opacity 0",
       around([](NodeTree& t, std::uint32_t b) { t.rt.nodes[b].paint.opacity = 0; }),
       {"r/a", "r/c"}},
      {"hidden",
       around([](NodeTree& t, std::uint32_t b) { t.rt.nodes[b].hidden = true; }),
       {"r/a", "r/c"}},
      {"zero width",
       around([](NodeTree& t, std::uint32_t b) { t.rt.nodes[b].rect.w = 0; }),
       {"r/a", "r/c"}},
      {"zero height",
       around([](NodeTree& t, std::uint32_t b) { t.rt.nodes[b].rect.h = 0; }),
       {"r/a", "r/c"}},
      {"an exiting ancestor",
       around([](NodeTree& t, std::uint32_t b) {
         t.rt.scene.remove(t.rt.nodes[*t.rt.nodes[b].parent].id);
       }),
       {"r/a", "r/c"}},
      {"outside an open modal, with the window caption and an anchored pop-up still inside",
       [](NodeTree& t, std::uint32_t root) {
         const std::uint32_t frame = t.add(root, "r/quarl-frame", {0, 0, 100, 20});
         tab_stop(t, frame, "r/quarl-frame/quarl-caption");
         tab_stop(t, root, "r/behind");
         const std::uint32_t popup = tab_stop(t, root, "r/popup");
         t.rt.nodes[popup].cold.make_mut().anchor = quarl::el::anchor::Anchor{.key = "ok"};
         const std::uint32_t sheet = t.add(root, "r/sheet", {0, 0, 50, 50});
         auto& h = t.rt.nodes[sheet].handlers.make_mut();
         h.dismiss = decltype(h.dismiss)::make([](quarl::states::States&, quarl::el::tx::Tx&) {});
         h.dismiss_mode = 1;
         tab_stop(t, sheet, "r/sheet/ok");
         t.rt.refresh_modal_index();
       },
       {"r/quarl-frame/quarl-caption", "r/popup", "r/sheet/ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeTree t;
    const std::uint32_t root = t.add(std::nullopt, "r", {0, 0, 100, 100});
    c.build(t, root);
    EXPECT_EQ(tab_paths(t.rt, t.rt.tab_order()), c.order);
  }
}

// A column of focusable buttons, which the test changes between commits.
struct FocusButtons {
  std::vector<std::string> keys = {"a", "b", "c"};
  std::string transparent;                   // the button drawn at opacity 0
  std::optional<std::string> modal_holding;  // a modal sheet holding this button, last
};

El focus_buttons_view(const FocusButtons& b) {
  El column;
  column.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  for (const std::string& k : b.keys) {
    El button = El().key(k).size(40, 20).focusable(true);
    if (k == b.transparent) button.paint_mut().opacity = 0;
    column = std::move(column).child(std::move(button));
  }
  if (b.modal_holding) {
    El sheet = El().key("sheet").size(100, 50);
    auto& h = sheet.handlers_mut().make_mut();
    h.dismiss = decltype(h.dismiss)::make([](quarl::states::States&, quarl::el::tx::Tx&) {});
    h.dismiss_mode = 1;
    column = std::move(column).child(
        std::move(sheet).child(El().key(*b.modal_holding).size(40, 20).focusable(true)));
  }
  return column;
}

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
         b.keys = {"a", "c"};
       },
       "#0/c"},
      {"the last one removed clears it, with no wrap", "#0/c",
       [](FocusButtons& b) {
         b.keys = {"a", "b"};
       },
       std::nullopt},
      {"a removed first button hands it to the new first", "#0/a",
       [](FocusButtons& b) {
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
         b.keys = {"b", "c"};
       },
       "#0/b"},
  };
  for (const Case& c : cases) {
    for (const bool ring : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (ring ? ", ring" : ", no ring"));
      auto buttons = std::make_shared<FocusButtons>();
      Headless h([buttons](const ViewContext&) { return focus_buttons_view(*buttons); }, 200, 200);
      h.commit(true);
      h.rt.set_focus(c.focused, ring);
      h.commit(true);
      ASSERT_EQ(h.rt.focus, c.focused);
      c.change(*buttons);
      h.commit(true);
      EXPECT_EQ(h.rt.focus, c.after);
      EXPECT_EQ(h.rt.focus_ring, c.after && ring);
    }
  }
}

TEST(CommitFocus, APendingRequestTakesTheFocusOnceItsElementExists) {
  auto buttons = std::make_shared<FocusButtons>();
  Headless h([buttons](const ViewContext&) { return focus_buttons_view(*buttons); }, 200, 200);
  h.commit(true);
  h.rt.set_focus("#0/a", true);
  h.commit(true);
  buttons->keys.push_back("d");
  h.rt.requested_focus = "#0/d";
  h.commit(true);
  EXPECT_EQ(h.rt.focus, "#0/d");
  EXPECT_TRUE(h.rt.focus_ring);
}

TEST(CommitFocus, TheMotionStepsExitMarksOfTheOldListCountForNoNodeOfTheNewOne) {
  auto buttons = std::make_shared<FocusButtons>();
  Headless h([buttons](const ViewContext&) { return focus_buttons_view(*buttons); }, 200, 200);
  h.commit(true);
  // As the motion step leaves them when every node of this list is exiting.
  h.rt.exiting_cache.generation = h.rt.node_generation;
  h.rt.exiting_cache.bytes.assign(h.rt.nodes.size(), 1);
  buttons->keys = {"a", "b", "x"};  // as many nodes, none of them exiting
  h.commit(true);
  EXPECT_EQ(tab_paths(h.rt, h.rt.tab_order()), (std::vector<std::string>{"#0/a", "#0/b", "#0/x"}));
}

}  // namespace
