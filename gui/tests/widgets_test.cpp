// The palette and the widgets, flattened by a headless window: keys, roles, states, sizes, radii.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "el/el.h"
#include "glyphs/glyphs.h"
#include "quarl_layout/style.h"
#include "quarl_test/drive.h"
#include "quarl_test/view_window.h"
#include "runtime/state/types.h"
#include "widgets.h"

namespace widgets_test {
namespace {

using oculet_mcp_gui::Palette;
using quarl::el::El;
using quarl::el::a11y::Toggled;
using quarl_test::ViewWindow;

// Wraps the element in a padded column, below which tests still find it by its own key. The 10 of
// padding does not show in layout_box, which is measured from the parent: the knob test reads 1,
// not 11.
El holder(El child) {
  El root;
  root.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return std::move(root).key("root").padding(10).child(std::move(child));
}

// The children of node `i`, in node order.
std::vector<std::uint32_t> children(const ViewWindow& w, std::uint32_t i) {
  // Nodes sit in one flat list and name their parent by index, so this scans the whole list and
  // keeps direct children, leaving out deeper descendants.
  std::vector<std::uint32_t> out;
  for (std::uint32_t k = 0; k < quarl_test::drive::nodes(w.rt).size(); ++k)
    if (quarl_test::drive::nodes(w.rt)[k].parent == i) out.push_back(k);
  return out;
}

// What one node shows, used both for the expected values in the table and for what the window
// drew. A width of 0 in the table means the width is not compared.
struct Seen {
  std::string role;
  std::optional<Toggled> toggled;
  float w = 0, h = 0;
  float radius = 0;
};

// Copies the values out of the node. The first corner is taken as the radius; the others are not
// looked at.
Seen seen(const ViewWindow& w, std::uint32_t i) {
  const auto& n = quarl_test::drive::nodes(w.rt)[i];
  return {std::string(n.role), n.cold->a11y.toggled, n.rect.w, n.rect.h, n.paint.radii[0]};
}

TEST(Widgets, FlattenAsTheirTableSays) {
  struct Case {
    const char* name;
    std::function<El(const Palette&)> build;
    const char* key;
    Seen want;
  };
  // The radii follow from the sizes: half the height for the button (24 gives 12) and the switch
  // (18 gives 9), and 0.26 of the side for a tile, so 24 gives 6.24 and 26 gives 6.76.
  const std::vector<Case> cases = {
      {"primary button",
       [](const Palette& p) { return oculet_mcp_gui::button(p, "Start", true); },
       "button-Start",
       {"button", std::nullopt, 0, 24, 12}},
      {"switch off",
       [](const Palette& p) { return oculet_mcp_gui::switch_(p, false).key("s"); },
       "s",
       {"switch", Toggled::Off, 32, 18, 9}},
      {"switch on",
       [](const Palette& p) { return oculet_mcp_gui::switch_(p, true).key("s"); },
       "s",
       {"switch", Toggled::On, 32, 18, 9}},
      {"tile 24",
       [](const Palette&) {
         return oculet_mcp_gui::tile(oculet_mcp_gui::glyphs::FRAME, 250, 0.1f, 24).key("t");
       },
       "t",
       {"group", std::nullopt, 24, 24, 6.24f}},
      {"tile 26",
       [](const Palette&) {
         return oculet_mcp_gui::tile(oculet_mcp_gui::glyphs::BOOK, 30, 0.1f, 26).key("t");
       },
       "t",
       {"group", std::nullopt, 26, 26, 6.76f}},
      {"spinner",
       [](const Palette& p) { return oculet_mcp_gui::spinner(p, 16).key("sp"); },
       "sp",
       {"group", std::nullopt, 16, 16, 0}},
  };
  // Role, toggle state and size must not depend on the appearance, so the same expectations run
  // against both palettes.
  for (const bool dark : {false, true}) {
    const Palette p = oculet_mcp_gui::palette(dark);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
      // The build function borrows c and p, which both outlive the window made inside the loop.
      const ViewWindow w([&] { return holder(c.build(p)); });
      const Seen got = seen(w, w.at(c.key));
      EXPECT_EQ(got.role, c.want.role);
      EXPECT_EQ(got.toggled, c.want.toggled);
      if (c.want.w != 0) EXPECT_FLOAT_EQ(got.w, c.want.w);  // a button is as wide as its label
      EXPECT_FLOAT_EQ(got.h, c.want.h);
      EXPECT_NEAR(got.radius, c.want.radius, 1e-5);
    }
  }
}

// The glyph is 0.62 of the tile's side: 24 gives 14.88, which leaves (24 - 14.88) / 2 = 4.56 on
// either side. The spinner's label and its repeating animation sit on different nodes: the label
// on the spinner itself, the loop on its one child.
TEST(Widgets, TileScalesItsGlyphAndSpinnerCarriesItsLabel) {
  const Palette p = oculet_mcp_gui::palette(false);
  const ViewWindow w([&] {
    return holder(
        El().key("row")
            .child(oculet_mcp_gui::tile(oculet_mcp_gui::glyphs::FRAME, 250, 0.1f, 24).key("t"))
            .child(oculet_mcp_gui::spinner(p, 16).key("sp")));
  });
  const auto glyph = children(w, w.at("t"));
  ASSERT_EQ(glyph.size(), 1u);
  EXPECT_FLOAT_EQ(quarl_test::drive::nodes(w.rt)[glyph[0]].rect.w, 14.88f);
  EXPECT_FLOAT_EQ(quarl_test::drive::nodes(w.rt)[glyph[0]].rect.h, 14.88f);
  EXPECT_NEAR(quarl_test::drive::nodes(w.rt)[glyph[0]].layout_box.x, (24 - 14.88f) / 2,
              1e-4);  // centred
  EXPECT_NEAR(quarl_test::drive::nodes(w.rt)[glyph[0]].layout_box.y, (24 - 14.88f) / 2, 1e-4);
  EXPECT_EQ(quarl_test::drive::nodes(w.rt)[w.at("sp")].cold->label, "Working");
  const auto arc = children(w, w.at("sp"));
  ASSERT_EQ(arc.size(), 1u);
  ASSERT_TRUE(quarl_test::drive::nodes(w.rt)[arc[0]].cold->looping);
  EXPECT_DOUBLE_EQ(quarl_test::drive::nodes(w.rt)[arc[0]].cold->looping->period, 0.8);
}

TEST(Widgets, KnobKeepsItsKeyAndMovesToTheTrailingEndWhenOn) {
  const Palette p = oculet_mcp_gui::palette(true);
  bool on = false;
  // Captures on by reference, so rebuild() runs the same function with the value set in between.
  ViewWindow w([&] { return holder(oculet_mcp_gui::switch_(p, on).key("s")); });
  // Where layout puts the knob inside its track (the drawn frame follows it by a spring).
  EXPECT_FLOAT_EQ(quarl_test::drive::nodes(w.rt)[w.at("s/knob")].layout_box.x, 1);
  // A copy of the colour, taken before rebuild() replaces what the node showed.
  const auto off_fill = quarl_test::drive::nodes(w.rt)[w.at("s")].paint.fill_color;
  on = true;
  w.rebuild();
  // At the trailing end the knob keeps the same inset of 1: track 32, less 1, less the knob's own
  // 16, gives 15.
  EXPECT_FLOAT_EQ(quarl_test::drive::nodes(w.rt)[w.at("s/knob")].layout_box.x, 32 - 1 - 16);
  EXPECT_EQ(quarl_test::drive::nodes(w.rt)[w.at("s")].paint.fill_color, p.accent);
  EXPECT_NE(off_fill, p.accent);
}

// For 0, 1, 2 and 4 rows the group has 0, 1, 3 and 7 children, as a hairline goes between two rows
// and none before the first or after the last.
TEST(Widgets, GroupDrawsOneHairlineFewerThanRows) {
  const Palette p = oculet_mcp_gui::palette(false);
  for (const std::size_t n : {0u, 1u, 2u, 4u}) {
    SCOPED_TRACE(n);
    const ViewWindow w([&] {
      std::vector<El> rows;
      for (std::size_t i = 0; i < n; ++i) rows.push_back(El().key("row" + std::to_string(i)).h(30));
      return holder(oculet_mcp_gui::group(p, std::move(rows), 40).key("g"));
    });
    const auto inside = children(w, w.at("g"));
    // Zero is its own case because 2 * n - 1 would wrap round in unsigned arithmetic.
    ASSERT_EQ(inside.size(), n == 0 ? 0 : 2 * n - 1);
    // Rows sit at even places and hairlines at odd ones.
    for (std::size_t k = 1; k < inside.size(); k += 2) {
      const auto line = children(w, inside[k]);
      ASSERT_EQ(line.size(), 2u);
      // A hairline is a pair: a blank as wide as the inset passed to group, then the visible line,
      // half a unit high.
      EXPECT_FLOAT_EQ(quarl_test::drive::nodes(w.rt)[line[0]].rect.w, 40);
      EXPECT_FLOAT_EQ(quarl_test::drive::nodes(w.rt)[line[1]].rect.h, 0.5f);
      EXPECT_EQ(quarl_test::drive::nodes(w.rt)[line[1]].paint.fill_color, p.separator);
    }
    EXPECT_FLOAT_EQ(quarl_test::drive::nodes(w.rt)[w.at("g")].paint.radii[0], 12);
    EXPECT_EQ(quarl_test::drive::nodes(w.rt)[w.at("g")].paint.fill_color, p.card);
  }
}

TEST(Widgets, ButtonsKeyedByLabelSectionHeadsAndDoneMark) {
  const Palette p = oculet_mcp_gui::palette(false);
  const ViewWindow w([&] {
    return holder(
        El().key("row")
            .child(oculet_mcp_gui::section(p, "Setup", oculet_mcp_gui::button(p, "Go", false))
                       .key("sec"))
            .child(oculet_mcp_gui::done_mark(p, "Copied").key("done")));
  });
  // The key path shows that a button takes its key from its label, "Go" giving "button-Go".
  const auto& b = quarl_test::drive::nodes(w.rt)[w.at("row/sec/button-Go")];
  EXPECT_EQ(b.paint.fill_color, (quarl::color::Color{0, 0, 0, 0.07f}));
  const auto heading = children(w, w.at("sec"));
  ASSERT_EQ(heading.size(), 3u);
  EXPECT_EQ(quarl_test::drive::nodes(w.rt)[heading[0]].role, "heading");
  const auto mark = children(w, w.at("done"));
  ASSERT_EQ(mark.size(), 2u);
  EXPECT_FLOAT_EQ(quarl_test::drive::nodes(w.rt)[mark[0]].rect.w, 14);
}

// Pins a sample of colours for each appearance. Tertiary text has slightly more alpha in the dark,
// 0.56 against 0.52.
TEST(Palette, DiffersByAppearanceOnly) {
  const Palette light = oculet_mcp_gui::palette(false), dark = oculet_mcp_gui::palette(true);
  EXPECT_FALSE(light.dark);
  EXPECT_TRUE(dark.dark);
  EXPECT_EQ(light.text, (quarl::color::Color{0, 0, 0, 1}));
  EXPECT_EQ(dark.text, (quarl::color::Color{1, 1, 1, 1}));
  EXPECT_FLOAT_EQ(light.tertiary.a, 0.52f);
  EXPECT_FLOAT_EQ(dark.tertiary.a, 0.56f);
  EXPECT_EQ(dark.card, (quarl::color::Color{1, 1, 1, 0.065f}));
  EXPECT_EQ(light.green, quarl::color::oklch(0.62f, 0.17f, 150));
  EXPECT_EQ(dark.red, quarl::color::oklch(0.70f, 0.19f, 25));
}

}  // namespace
}  // namespace widgets_test
