// The element records the tooling reads: the intent table, the moving test by property, the
// stable path of virtual lists, and the builder's presence, inertness and selected slices.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "el/el.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "node_tree.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/spring.h"
#include "runtime/elements.h"
#include "runtime/runtime.h"
#include "runtime/selectable/selection.h"
#include "runtime/types.h"

namespace elements_builder_test {

namespace elements = quarl::runtime::elements;

struct BuilderTree : quarl_tests::NodeTree {
  std::uint32_t node(std::optional<std::uint32_t> parent, std::string path) {
    const auto i = add(parent, std::move(path), {0, 0, 10, 10});
    rt.reindex();
    return i;
  }
  const elements::ElementInfo* entry(std::string_view path) {
    list = rt.elements();
    for (const auto& e : list) {
      if (e.path == path) return &e;
    }
    return nullptr;
  }
  std::vector<elements::ElementInfo> list;
};

TEST(ElementsBuilder, IntentBitsByHandlerKind) {
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> table = {{0, 4}, {1, 1}, {2, 3},
                                                                    {3, 0}, {4, 3}, {5, 0}};
  for (const auto& [kind, bits] : table) EXPECT_EQ(elements::intent_bits(kind), bits) << +kind;

  BuilderTree t;
  const auto root = t.node(std::nullopt, "root");
  const auto button = t.node(root, "root/button");
  t.rt.nodes[button].handlers.make_mut().on_press =
      quarl::el::handler_set::Press::make([](quarl::states::States&, quarl::el::tx::Tx&) {});
  EXPECT_EQ(elements::intent(t.rt.nodes[button]), 1);
  EXPECT_EQ(elements::intent(t.rt.nodes[root]), 0);
  // The record ORs in its parent chain's: a child of the button takes presses too.
  const auto label = t.node(button, "root/button/label");
  (void)label;
  t.rt.scene.frame();
  t.rt.scene.present();
  ASSERT_NE(t.entry("root/button/label"), nullptr);
  EXPECT_EQ(t.entry("root/button/label")->intent, 1);
  // Its only handler disabled: nothing.
  t.rt.nodes[button].cold.make_mut().a11y.disabled = true;
  EXPECT_EQ(elements::intent(t.rt.nodes[button]), 0);
}

TEST(ElementsBuilder, MovingFollowsItsPropertiesAlone) {
  struct Case {
    std::uint16_t prop;
    bool moving;
  };
  for (const Case c :
       {Case{1, true}, Case{2, true}, Case{3, true}, Case{10, true}, Case{11, true}, Case{79, true},
        Case{4, true}, Case{89, true}, Case{5, false}, Case{64, false}, Case{73, false}}) {
    BuilderTree t;
    const auto n = t.node(std::nullopt, "card");
    const auto id = t.rt.nodes[n].id;
    const quarl_motion::props::PropId prop{c.prop};
    t.rt.scene.set(id, prop, 0, 0.0f);
    t.rt.scene.animate(id, prop, 0, 1.0f, quarl_motion::spring::Spring(0.5f, 0));
    EXPECT_EQ(elements::moving(t.rt, id), c.moving) << c.prop;
  }
}

TEST(ElementsBuilder, StablePathsDropIndexSegments) {
  EXPECT_EQ(elements::stable_path("app/#2/list"), "app/list");
  EXPECT_EQ(elements::stable_path("#0/list/#12"), "list");
  EXPECT_EQ(elements::stable_path("list"), "list");
  EXPECT_EQ(elements::stable_path(""), "");
}

TEST(ElementsBuilder, PresenceModalMaskAndExits) {
  BuilderTree t;
  const auto root = t.node(std::nullopt, "root");
  const auto inside = t.node(root, "root/dialog");
  const auto outside = t.node(root, "root/page");
  t.rt.scene.frame();
  t.rt.scene.present();
  t.rt.modal_blocked.assign(t.rt.nodes.size(), 0);
  t.rt.modal_blocked[outside] = 1;
  EXPECT_FALSE(t.entry("root/dialog")->inert);
  EXPECT_TRUE(t.entry("root/page")->inert);
  EXPECT_EQ(t.entry("root/page")->parent, root);
  (void)inside;

  // A node the scene does not present gives no record, even with a node of its own.
  t.add_unpresented(root, "root/ghost");
  EXPECT_EQ(t.entry("root/ghost"), nullptr);

  // Leaving: listed as exiting (and inert) while the scene still presents it, then gone.
  t.rt.modal_blocked.clear();
  t.rt.scene.remove(t.rt.nodes[inside].id);
  t.rt.scene.frame();
  t.rt.scene.present();
  if (t.rt.scene.presented(t.rt.nodes[inside].id)) {
    ASSERT_NE(t.entry("root/dialog"), nullptr);
    EXPECT_TRUE(t.entry("root/dialog")->exiting);
    EXPECT_TRUE(t.entry("root/dialog")->inert);
  }
  for (int k = 0; k < 600 && t.rt.scene.presented(t.rt.nodes[inside].id); ++k) {
    t.rt.scene.set_time(t.rt.scene.time() + 1.0 / 60);
    t.rt.scene.frame();
    t.rt.scene.present();
  }
  EXPECT_EQ(t.entry("root/dialog"), nullptr);
}

TEST(ElementsBuilder, SelectedSlicesAndSecrets) {
  BuilderTree t;
  const auto root = t.node(std::nullopt, "root");
  const auto add_text = [&](std::string path, std::string text, bool concealed) {
    const auto i = t.node(root, std::move(path));
    quarl::el::text_spec::TextSpec spec(text);
    spec.concealed = concealed;
    t.rt.nodes[i].text.emplace(std::move(spec));
    return i;
  };
  add_text("root/a", "hello world", false);
  add_text("root/pw", "hunter2", true);
  add_text("root/b", "goodbye", false);
  t.rt.scene.frame();
  t.rt.scene.present();
  t.rt.nodes[root].selection_group = true;
  t.rt.held.anchor = "root/a";
  t.rt.held.anchor_text = "hello world";
  t.rt.held.anchor_index = 6;
  t.rt.held.focus = {"root/b", "goodbye"};
  t.rt.held.focus_index = 4;
  EXPECT_EQ(t.entry("root/a")->selected, "world");
  EXPECT_EQ(t.entry("root/b")->selected, "good");
  const auto* pw = t.entry("root/pw");
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(pw->text, std::nullopt);
  EXPECT_EQ(pw->selected, std::nullopt);
}

}  // namespace elements_builder_test
