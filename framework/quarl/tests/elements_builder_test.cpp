// The element records the tooling reads: the intent table, the moving test by property, the
// stable path of virtual lists, and the builder's presence, inertness and selected slices.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "el/el.h"
#include "el/focus.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "flight/text_flight.h"
#include "growth/track.h"
#include "node_tree.h"
#include "quarl_base/rc.h"
#include "quarl_motion/curve.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_motion/spring.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "render/instance.h"
#include "runtime/focus/elements.h"
#include "runtime/selection/selection.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace drive = quarl_test::drive;

namespace elements_builder_test {

namespace elements = quarl::runtime::elements;

// The fixture adds 10 by 10 nodes at the origin for tests that care about structure rather than
// geometry, and looks records up by path. Records come from what the scene has presented, so tests
// run frame() and present() after building nodes and before calling entry().
struct BuilderTree : quarl_tests::NodeTree {
  // Reindexes after every add so the runtime knows the new node at once. The returned value is the
  // node's index into drive::nodes(rt), not its scene id; scene calls need nodes[i].id.
  std::uint32_t node(std::optional<std::uint32_t> parent, std::string path) {
    const auto i = add(parent, std::move(path), {0, 0, 10, 10});
    drive::reindex(rt);
    return i;
  }
  // Rebuilds all the records on each call, so it reflects state set since the last one. The
  // pointer aims into list and dies at the next call: finish with one record before asking for
  // another. Gives null when no record has the path.
  const elements::ElementInfo* entry(std::string_view path) {
    list = quarl::runtime::elements::all(rt);
    for (const auto& e : list) {
      if (e.path == path) return &e;
    }
    return nullptr;
  }
  // Owns the records that entry() hands out pointers into, which is why it is a member and not a
  // local.
  std::vector<elements::ElementInfo> list;
};

TEST(ElementsBuilder, IntentBitsByHandlerKind) {
  // Pairs of handler kind and expected bit mask. Values combine: kinds 2 and 4 give 3, which is 1
  // | 2, while kinds 3 and 5 add nothing.
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> table = {{0, 4}, {1, 1}, {2, 3},
                                                                    {3, 0}, {4, 3}, {5, 0}};
  // The unary plus promotes the byte to int, so a failure prints the kind as a number and not as a
  // character.
  for (const auto& [kind, bits] : table) EXPECT_EQ(elements::intent_bits(kind), bits) << +kind;

  BuilderTree t;
  const auto root = t.node(std::nullopt, "root");
  const auto button = t.node(root, "root/button");
  // The handler body is empty because intent depends on a press handler being present, not on what
  // it does.
  drive::hand_node(t.rt, button).handlers.make_mut().on_press =
      quarl::el::handler_set::Press::make([](quarl::states::States&, quarl::el::tx::Tx&) {});
  // Reads the node's own bits straight from the node, without parents, so no frame is needed yet.
  EXPECT_EQ(elements::intent(drive::nodes(t.rt)[button]), 1);
  EXPECT_EQ(elements::intent(drive::nodes(t.rt)[root]), 0);
  // The record ORs in its parent chain's: a child of the button takes presses too.
  const auto label = t.node(button, "root/button/label");
  (void)label;
  drive::hand_scene(t.rt).frame();
  drive::hand_scene(t.rt).present();
  ASSERT_NE(t.entry("root/button/label"), nullptr);
  EXPECT_EQ(t.entry("root/button/label")->intent, 1);
  // Its only handler disabled: nothing.
  drive::hand_node(t.rt, button).cold.make_mut().a11y.disabled = true;
  // Asked of the node directly, so the disabled flag counts without another frame.
  EXPECT_EQ(elements::intent(drive::nodes(t.rt)[button]), 0);
}

TEST(ElementsBuilder, MovingFollowsItsPropertiesAlone) {
  struct Case {
    std::uint16_t prop;
    bool moving;
  };
  for (const Case c :
       {Case{1, true}, Case{2, true}, Case{3, true}, Case{10, true}, Case{11, true}, Case{79, true},
        Case{4, true}, Case{89, true}, Case{5, false}, Case{64, false}, Case{73, false}}) {
    // A fresh tree per property, so an animation from an earlier case cannot make a later one
    // count as moving.
    BuilderTree t;
    const auto n = t.node(std::nullopt, "card");
    const auto id = drive::nodes(t.rt)[n].id;
    const quarl_motion::props::PropId prop{c.prop};
    // Starting at 0 and animating to 1 with no time passed leaves the property plainly short of
    // its target. The false cases are therefore animating too, and are rejected for which property
    // they are.
    drive::hand_scene(t.rt).set(id, prop, 0, 0.0f);
    drive::hand_scene(t.rt).animate(id, prop, 0, 1.0f, quarl_motion::spring::Spring(0.5f, 0));
    EXPECT_EQ(elements::moving(drive::motion(t.rt), id), c.moving) << c.prop;
  }
}

TEST(ElementsBuilder, StablePathsDropIndexSegments) {
  // The slash goes with the dropped segment, so no doubled, leading or trailing slash is left,
  // wherever the segment stood.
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
  drive::hand_scene(t.rt).frame();
  drive::hand_scene(t.rt).present();
  // One flag per node, at the node's index, so the vector must be sized after all three nodes
  // exist.
  std::vector<std::uint8_t> blocked(drive::nodes(t.rt).size(), 0);
  blocked[outside] = 1;
  drive::modal_blocked(t.rt, std::move(blocked));
  EXPECT_FALSE(t.entry("root/dialog")->inert);
  EXPECT_TRUE(t.entry("root/page")->inert);
  // The parent is a node index, the same kind of value that node() returns.
  EXPECT_EQ(t.entry("root/page")->parent, root);
  (void)inside;

  // A node the scene does not present gives no record, even with a node of its own.
  t.add_unpresented(root, "root/ghost");
  EXPECT_EQ(t.entry("root/ghost"), nullptr);

  // Leaving: listed as exiting (and inert) while the scene still presents it, then gone.
  drive::modal_blocked(t.rt, {});
  drive::hand_scene(t.rt).remove(drive::nodes(t.rt)[inside].id);
  drive::hand_scene(t.rt).frame();
  drive::hand_scene(t.rt).present();
  // Guarded because the scene may already have dropped the node after this one frame; the loop
  // below then has nothing to do.
  if (drive::scene(t.rt).presented(drive::nodes(t.rt)[inside].id)) {
    ASSERT_NE(t.entry("root/dialog"), nullptr);
    EXPECT_TRUE(t.entry("root/dialog")->exiting);
    EXPECT_TRUE(t.entry("root/dialog")->inert);
  }
  // Steps at 60 frames a second until the exit ends. The cap of 600 steps, 10 seconds, makes an
  // exit that never ends fail the last check instead of hanging.
  for (int k = 0; k < 600 && drive::scene(t.rt).presented(drive::nodes(t.rt)[inside].id); ++k) {
    drive::hand_scene(t.rt).set_time(drive::hand_scene(t.rt).time() + 1.0 / 60);
    drive::hand_scene(t.rt).frame();
    drive::hand_scene(t.rt).present();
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
    drive::hand_node(t.rt, i).text.emplace(std::move(spec));
    return i;
  };
  add_text("root/a", "hello world", false);
  add_text("root/pw", "hunter2", true);
  // Added last so that the concealed node sits between the two selection ends, inside the selected
  // range.
  add_text("root/b", "goodbye", false);
  drive::hand_scene(t.rt).frame();
  drive::hand_scene(t.rt).present();
  drive::hand_node(t.rt, root).selection_group = true;
  // The selection runs from offset 6 of "hello world" to offset 4 of "goodbye", so the first node
  // gives its tail, "world", and the last its head, "good".
  drive::held_ends(t.rt, {.anchor = "root/a",
                          .anchor_text = "hello world",
                          .anchor_index = 6,
                          .focus = std::pair<std::string, std::string>{"root/b", "goodbye"},
                          .focus_index = 4});
  EXPECT_EQ(t.entry("root/a")->selected, "world");
  EXPECT_EQ(t.entry("root/b")->selected, "good");
  const auto* pw = t.entry("root/pw");
  // A concealed node still has a record; only its text and its selected slice are withheld.
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(pw->text, std::nullopt);
  EXPECT_EQ(pw->selected, std::nullopt);
}

// Bits 2 and 4 come from a group its hover reveals with an instant curve, bits 0 and 1 from a
// landing hold.
TEST(ElementsBuilder, RevealedGroupsAndLandingHoldsAddIntent) {
  using Kind = quarl_motion::curve::Curve::Kind;
  const quarl_motion::curve::Curve still{quarl_motion::curve::Still{}};
  const quarl_motion::curve::Curve spring{quarl_motion::spring::Spring(0.3f, 0)};
  struct Case {
    Kind first, second;
    bool fade, tracks;
    std::uint8_t bits;
  };
  // Expected bits are 6, the values 2 | 4, when the row has hover tracks, the group fades, and at
  // least one of the two curves is still. Two springs give 0, and so does a missing fade or
  // missing tracks, even with both curves still.
  for (const Case c : {Case{Kind::kStill, Kind::kSpring, true, true, 6},
                       Case{Kind::kSpring, Kind::kStill, true, true, 6},
                       Case{Kind::kSpring, Kind::kSpring, true, true, 0},
                       Case{Kind::kStill, Kind::kStill, false, true, 0},
                       Case{Kind::kStill, Kind::kStill, true, false, 0}}) {
    BuilderTree t;
    const auto row = t.node(std::nullopt, "row");
    const auto group = t.node(row, "row/actions");
    const auto icon = t.node(group, "row/actions/icon");
    if (c.tracks) {
      std::pair<quarl_motion::curve::Anim, quarl_motion::curve::Anim> pair;
      pair.first.curve = c.first == Kind::kStill ? still : spring;
      pair.second.curve = c.second == Kind::kStill ? still : spring;
      // The tracks sit on the row that is hovered, while the fade sits on the group inside it; the
      // two are set on different nodes.
      drive::hand_node(t.rt, row).paint.visual.make_mut().hover_within =
          quarl::make_rc<decltype(pair)>(pair);
    }
    if (c.fade)
      drive::hand_node(t.rt, group).paint.visual.make_mut().group_fade = std::array{0.0f, 1.0f};
    drive::hand_scene(t.rt).frame();
    drive::hand_scene(t.rt).present();
    const std::string what = std::to_string(+static_cast<int>(c.first)) + "/" +
                             std::to_string(+static_cast<int>(c.second)) + " fade " +
                             std::to_string(c.fade) + " tracks " + std::to_string(c.tracks);
    // The icon has no fade of its own and gets the bits through its parent chain. The row is above
    // the group, so it stays at 0.
    EXPECT_EQ(t.entry("row/actions/icon")->intent, c.bits) << what;
    EXPECT_EQ(t.entry("row/actions")->intent, c.bits) << what;
    EXPECT_EQ(t.entry("row")->intent, 0) << what;
    drive::hold_landing(t.rt, drive::nodes(t.rt)[icon].id);
    // The hold ORs in 3 and keeps what was there: 6 becomes 7, and 0 becomes 3.
    EXPECT_EQ(t.entry("row/actions/icon")->intent, c.bits | 3) << what;
  }
}

TEST(ElementsBuilder, CarriedOffsetsGrowthAndLandingFlights) {
  BuilderTree t;
  const auto root = t.node(std::nullopt, "root");
  // Uses add() to choose the rects, which does not reindex, so one reindex follows once both nodes
  // are in.
  const auto card = t.add(root, "root/card", {40, 100, 20, 20});
  t.add(card, "root/card/label", {45, 105, 10, 10});
  drive::reindex(t.rt);
  drive::hand_scene(t.rt).frame();
  drive::hand_scene(t.rt).present();
  EXPECT_EQ(t.entry("root/card/label")->carried_offset, (std::array<float, 2>{0, 0}));

  // Launched from 60 points left and 30 above: the card carries its travel's lead, and its label
  // carries it too along its parent chain.
  quarl_motion::scene::LayoutAnim anim;
  anim.x.curve = quarl_motion::curve::Curve(quarl_motion::spring::Spring(0.4f, 0));
  anim.y = anim.x;
  anim.travel = true;
  drive::hand_scene(t.rt).launch(drive::nodes(t.rt)[card].id, {-20, 70, 20, 20}, anim);
  drive::hand_scene(t.rt).frame();
  drive::hand_scene(t.rt).present();
  // The lead is start minus rest: -20 - 40 = -60 across and 70 - 100 = -30 down. The clock has not
  // advanced since the launch, so the whole distance remains.
  const auto lead = drive::scene(t.rt).path_lead(drive::nodes(t.rt)[card].id);
  ASSERT_TRUE(lead);
  EXPECT_NEAR(lead->first.x, -60, 1e-3);
  EXPECT_NEAR(lead->first.y, -30, 1e-3);
  for (const char* path : {"root/card", "root/card/label"}) {
    EXPECT_NEAR(t.entry(path)->carried_offset[0], -60, 1e-3) << path;
    EXPECT_NEAR(t.entry(path)->carried_offset[1], -30, 1e-3) << path;
  }
  EXPECT_EQ(t.entry("root")->carried_offset, (std::array<float, 2>{0, 0}));

  // A growth track short of its target: the card and what hangs from it grow and move.
  quarl::growth::GrowTrack track;
  track.height = 10;
  track.target = 20;
  // Growth tracks are keyed by the node's scene id value, not by its index.
  drive::hand_growth(t.rt, drive::nodes(t.rt)[card].id.value) = track;
  EXPECT_TRUE(t.entry("root/card/label")->growing);
  EXPECT_TRUE(t.entry("root/card/label")->moving);
  EXPECT_FALSE(t.entry("root")->growing);
  // A gap of 1/256 counts as arrived, so a track this close to its target no longer reports
  // growing.
  track.height = 20 - 1.0f / 256;
  drive::hand_growth(t.rt, drive::nodes(t.rt)[card].id.value) = track;
  EXPECT_FALSE(t.entry("root/card/label")->growing);

  // A text flight landing on a title at rest: its rect is mapped from the flight's source box
  // onto where the flight is now, twice the size, and it moves.
  const auto title = t.add(root, "root/title", {45, 105, 10, 10});
  drive::reindex(t.rt);
  drive::hand_scene(t.rt).frame();
  drive::hand_scene(t.rt).present();
  // The title hangs from the root and not from the card, so neither the card's launch nor its
  // growth reaches it.
  EXPECT_FALSE(t.entry("root/title")->moving);
  quarl::flight::TextFlight flight("source", "title", quarl_motion::value::Rect{40, 100, 10, 10},
                                   quarl::render::Edges{}, std::vector<quarl::render::Instance>{},
                                   1.0f, 0.0);
  flight.current() = {200, 50, 20, 20};
  drive::text_flight(t.rt, std::move(flight));
  const auto* landed = t.entry("root/title");
  ASSERT_NE(landed, nullptr);
  // The scene still presents the title at its resting place; the flight changes only the record.
  EXPECT_EQ(drive::scene(t.rt).presented(drive::nodes(t.rt)[title].id)->rect,
            (quarl_motion::value::Rect{45, 105, 10, 10}));
  // The title lies 5 right and 5 below the source box's corner. The box went from 10 to 20 wide,
  // so that offset doubles to 10, giving 200 + 10 = 210 and 50 + 10 = 60, at size 20.
  EXPECT_EQ(landed->rect, (quarl_motion::value::Rect{210, 60, 20, 20}));
  EXPECT_TRUE(landed->moving);
}

// An element that draws its focus as its highlight counts as hovered while focus shows.
TEST(ElementsBuilder, FocusShownAsHover) {
  struct Case {
    bool highlight, ring, hover_focus;
    float hover;
  };
  // Hover is 1 only when the element has a highlight and focus shows through either the ring or
  // the follows-hover look. A ring without a highlight gives 0.
  for (const Case c : {Case{true, true, false, 1}, Case{true, false, true, 1},
                       Case{true, false, false, 0}, Case{false, true, false, 0}}) {
    BuilderTree t;
    const auto item = t.node(std::nullopt, "item");
    quarl::el::focus::FocusSpec spec;
    spec.focusable = true;
    if (c.highlight) spec.highlight = quarl::color::Color{0, 0, 1, 1};
    drive::hand_node(t.rt, item).focus =
        quarl::make_rc<quarl::el::focus::FocusSpec>(std::move(spec));
    drive::hand_scene(t.rt).frame();
    drive::hand_scene(t.rt).present();
    drive::focus_on(t.rt, "item");
    drive::focus_look(t.rt, {.ring = c.ring});
    // Sets a second part of the look. The first case expects 1 from its ring alone, so this call
    // has to leave the ring as the call above set it.
    drive::focus_look(t.rt, {.follows_hover = c.hover_focus});
    EXPECT_EQ(t.entry("item")->hover, c.hover) << c.highlight << c.ring << c.hover_focus;
  }
}

}  // namespace elements_builder_test
