/*
 * Checks the window caption by building element trees and reading back keys, roles, handlers, fill
 * colours and glyph shapes, with nothing drawn on a screen. A State and an ink colour go into
 * frame or caption_button, and the resulting El is inspected through the small helpers at the top.
 * Presses are run by calling the button's handler with an empty request sink and looking at what
 * it wrote. Geometry is worked out in device pixels and divided by the scale, because the shapes
 * hold unscaled points. The last test covers the corner rounding on its own.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "color/color.h"
#include "el/el.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "shape/shape.h"
#include "titlebar/caption.h"
#include "titlebar/frame_mode.h"

namespace titlebar_caption_test {

using namespace quarl;
using titlebar::caption::Button;
using titlebar::caption::FrameMode;
using titlebar::caption::State;

// Opaque white, so a glyph's alpha reads directly as the factor it was faded by.
const color::Color kInk{1, 1, 1, 1};

// The usual starting state: a caption 32 high with both permissions on. Tests change the remaining
// fields, such as maximized, pointer and button, on the returned copy.
State captioned(bool can_minimize = true, bool can_maximize = true) {
  return State{.height = 32,
               .can_minimize = can_minimize,
               .can_maximize = can_maximize,
               .mode = FrameMode::Captioned};
}

// A child without a key gives an empty string, so it still takes its place in the list and makes a
// comparison fail instead of vanishing.
std::vector<std::string> keys(const el::El& bar) {
  std::vector<std::string> out;
  for (const el::El& b : bar.get_children()) out.push_back(b.get_key().value_or(""));
  return out;
}

// The request a press on the button leaves in a fresh sink.
el::tx::Tx pressed(const el::El& button) {
  // Pass only an enabled button: a disabled one has an empty on_press, as the enablement test
  // below checks. The state handle wraps a throwaway int, since the result is read from the sink
  // alone.
  el::tx::Tx tx;
  int unused = 0;
  states::States st(unused);
  (*button.handlers()).on_press(st, tx);
  return tx;
}

// The glyph is the shape painted by the button's first child. The reference leads into the
// button's tree, so callers keep the button in a local for as long as they use the shape.
const shape::Shape& glyph_of(const el::El& button) {
  return *button.get_children().at(0).paint().visual->shape;
}

// Native hands the application element back unwrapped, Bare wraps it as the one child of a frame,
// and Captioned adds the bar as a second child. The application comes first in both wrapped forms.
TEST(CaptionFrame, ModesAndButtons) {
  const el::El native = titlebar::caption::frame(el::El().key("app"),
                                                 State{.mode = FrameMode::Native}, kInk, false, 1);
  EXPECT_EQ(native.get_key(), "app");

  const el::El bare =
      titlebar::caption::frame(el::El().key("app"), State{.mode = FrameMode::Bare}, kInk, false, 1);
  EXPECT_EQ(bare.get_key(), "quarl-frame");
  // Asserted rather than expected, since the next line indexes the list.
  ASSERT_EQ(bare.get_children().size(), 1u);
  EXPECT_EQ(bare.get_children()[0].get_key(), "app");

  const el::El framed = titlebar::caption::frame(el::El().key("app"), captioned(), kInk, false, 1);
  ASSERT_EQ(framed.get_children().size(), 2u);
  const el::El& bar = framed.get_children()[1];
  EXPECT_EQ(bar.get_key(), "quarl-caption");
  EXPECT_EQ(bar.role(), "group");
  EXPECT_EQ(keys(bar), (std::vector<std::string>{"quarl-caption-minimize", "quarl-caption-maximize",
                                                 "quarl-caption-close"}));

  // Either permission alone brings both window buttons, and the forbidden one is then shown
  // disabled. Only when both are off does the bar shrink to the close button.
  struct Allowed {
    bool minimize, maximize;
    std::vector<std::string> keys;
  };
  for (const Allowed& a : std::vector<Allowed>{
           {false, false, {"quarl-caption-close"}},
           {true,
            false,
            {"quarl-caption-minimize", "quarl-caption-maximize", "quarl-caption-close"}},
           {false,
            true,
            {"quarl-caption-minimize", "quarl-caption-maximize", "quarl-caption-close"}}}) {
    const el::El f =
        titlebar::caption::frame(el::El(), captioned(a.minimize, a.maximize), kInk, false, 1);
    EXPECT_EQ(keys(f.get_children()[1]), a.keys) << a.minimize << a.maximize;
  }
}

TEST(CaptionButton, LabelsRolesEnablementAndRequests) {
  struct Case {
    Button kind;
    State state;
    std::string label;
    bool enabled;
  };
  // Maximized changes the label of the same button kind to "Restore"; it does not add another
  // kind.
  State maximized = captioned();
  maximized.maximized = true;
  const std::vector<Case> cases = {
      {Button::Minimize, captioned(), "Minimize", true},
      {Button::Maximize, captioned(), "Maximize", true},
      {Button::Maximize, maximized, "Restore", true},
      {Button::Close, captioned(false, false), "Close", true},
      {Button::Minimize, captioned(false, true), "Minimize", false},
      {Button::Maximize, captioned(true, false), "Maximize", false},
  };
  for (const Case& c : cases) {
    // Close is listed with both permissions off and must still be enabled, as neither flag governs
    // it.
    const el::El b = titlebar::caption::caption_button(c.state, c.kind, kInk, {46, 32}, 2);
    EXPECT_EQ(b.get_label(), c.label);
    EXPECT_EQ(b.role(), "button") << c.label;
    // Passes both for a button with no focus settings and for one whose settings say it can't take
    // focus.
    EXPECT_FALSE(b.focus() && b.focus()->focusable) << c.label;
    EXPECT_EQ(b.get_a11y().disabled, !c.enabled) << c.label;
    EXPECT_EQ(bool((*b.handlers()).on_press), c.enabled) << c.label;
    // A disabled glyph fades to 92/255 of the ink.
    const auto& op = glyph_of(b).ops.at(0);
    // An op is a variant of stroke, fill and the like, each with its own colour, so the visit
    // reads it without knowing which kind this glyph starts with.
    const color::Color ink = std::visit([](const auto& o) { return o.color; }, op);
    EXPECT_FLOAT_EQ(ink.a, c.enabled ? 1 : 92.0f / 255) << c.label;
  }

  const el::tx::Tx minimize =
      pressed(titlebar::caption::caption_button(captioned(), Button::Minimize, kInk, {46, 32}, 1));
  EXPECT_TRUE(minimize.minimize);
  const el::tx::Tx zoom =
      pressed(titlebar::caption::caption_button(captioned(), Button::Maximize, kInk, {46, 32}, 1));
  EXPECT_TRUE(zoom.toggle_maximized);
  const el::El close =
      titlebar::caption::caption_button(captioned(), Button::Close, kInk, {46, 32}, 1);
  EXPECT_EQ(pressed(close).window, el::tx::WindowRequest::Close);
  // A close never lowers a stronger request already in the sink.
  el::tx::Tx quitting;
  // The sink is filled before the press, so the handler has to compare with the request already
  // there. A plain assignment of Close would fail the check below.
  quitting.window = el::tx::WindowRequest::Stronger;
  int unused = 0;
  states::States st(unused);
  (*close.handlers()).on_press(st, quitting);
  EXPECT_EQ(quitting.window, el::tx::WindowRequest::Stronger);
}

TEST(CaptionButton, ColoursFollowThePointerOnlyOnItsOwnButton) {
  const color::Color red = *color::hex("#E81123");
  const color::Color ink{0.2f, 0.4f, 0.6f, 0.5f};
  struct Case {
    std::string name;
    Button kind;
    // Of the values used here, 1 is hovered and 3 is pressed. The value 2 must leave the button
    // looking as it does at rest.
    std::uint8_t pointer;
    Button over;
    bool enabled;
    color::Color background;
    color::Color glyph;
  };
  // Replaces the alpha outright, it does not multiply. Expected values that scale the ink
  // therefore carry its own 0.5 as a factor, as in 0.5 * 26 / 255, about 0.051.
  const auto with = [](color::Color c, float a) {
    c.a = a;
    return c;
  };
  // The close button turns red with a white glyph, while the others keep the ink and get a faint
  // wash of it. Hovering gives alpha 0.1, a fifth of the ink's 0.5, and pressing gives the weaker
  // 0.051. Disabled wins over hovered: no background, and a glyph at 0.5 * 92 / 255, about 0.18.
  const std::vector<Case> cases = {
      {"close hovered",
       Button::Close,
       1,
       Button::Close,
       true,
       with(red, 152.0f / 255),
       {1, 1, 1, 1}},
      {"close pressed", Button::Close, 3, Button::Close, true, red, {1, 1, 1, 1}},
      {"minimize hovered", Button::Minimize, 1, Button::Minimize, true, with(ink, 0.1f), ink},
      {"maximize pressed", Button::Maximize, 3, Button::Maximize, true, with(ink, 0.5f * 26 / 255),
       ink},
      {"another button hovered", Button::Close, 1, Button::Minimize, true, {}, ink},
      {"an unknown pointer state", Button::Close, 2, Button::Close, true, {}, ink},
      {"disabled and hovered",
       Button::Maximize,
       1,
       Button::Maximize,
       false,
       {},
       with(ink, 0.5f * 92 / 255)},
  };
  for (const Case& c : cases) {
    // The enabled flag feeds can_maximize only, so a disabled row has to be about the maximize
    // button.
    State s = captioned(true, c.enabled);
    s.pointer = c.pointer;
    s.button = c.over;
    const el::El b = titlebar::caption::caption_button(s, c.kind, ink, {46, 32}, 1);
    const color::Color bg = b.paint().fill_color;
    // One colour channel and the alpha tell the expected colours apart: red for backgrounds, green
    // for glyphs, where white has 1 and the ink 0.4.
    EXPECT_FLOAT_EQ(bg.r, c.background.r) << c.name;
    EXPECT_FLOAT_EQ(bg.a, c.background.a) << c.name;
    const color::Color glyph =
        std::visit([](const auto& o) { return o.color; }, glyph_of(b).ops.at(0));
    EXPECT_FLOAT_EQ(glyph.g, c.glyph.g) << c.name;
    EXPECT_FLOAT_EQ(glyph.a, c.glyph.a) << c.name;
  }
}

TEST(CaptionButton, GlyphGeometryPerScale) {
  struct Case {
    float scale;
    float box;     // g, device pixels
    float stroke;  // w
  };
  // The box is ten units at each scale, and the stroke is a whole number of pixels: at 1.5 it is
  // 2, not 1.5.
  for (const Case& c : std::vector<Case>{{1, 10, 1}, {1.5f, 15, 2}, {2, 20, 2}}) {
    const float s = c.scale;
    // A 46 x 32 button: the box sits floor((pixels - g) / 2) device pixels in.
    const el::El close =
        titlebar::caption::caption_button(captioned(), Button::Close, kInk, {46, 32}, s);
    const auto& diagonal = std::get<shape::Stroke>(glyph_of(close).ops.at(0));
    // The diagonals are 5% heavier than the straight strokes. At scale 1.5 that is 2 * 1.05 / 1.5
    // = 1.4 units.
    EXPECT_FLOAT_EQ(diagonal.width, c.stroke * 1.05f / s) << s;
    EXPECT_FLOAT_EQ(diagonal.points.back().x, c.box / s) << s;

    const el::El minimize =
        titlebar::caption::caption_button(captioned(), Button::Minimize, kInk, {46, 32}, s);
    const auto& bar = std::get<shape::Fill>(glyph_of(minimize).ops.at(0));
    // Floored to start on a whole pixel. At scale 1.5 the box is 15, so the bar runs from pixel 7
    // to pixel 9, or 4.667 to 6 units.
    const float top = std::floor(c.box / 2);
    EXPECT_EQ(bar.points, (std::vector<shape::Point>{{0, top / s},
                                                     {c.box / s, top / s},
                                                     {c.box / s, (top + c.stroke) / s},
                                                     {0, (top + c.stroke) / s}}))
        << s;

    const el::El maximize =
        titlebar::caption::caption_button(captioned(), Button::Maximize, kInk, {46, 32}, s);
    const auto& square = std::get<shape::Stroke>(glyph_of(maximize).ops.at(0));
    EXPECT_TRUE(square.closed);
    EXPECT_FLOAT_EQ(square.width, c.stroke / s);
    // Start beyond any coordinate, so the first point sets both extremes.
    float left = 1e9f, right = -1e9f;
    for (const shape::Point& p : square.points) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
    }
    // A stroke is centred on its path, so the path is inset by half the width to keep the outer
    // edge inside the box. At scale 1.5 it runs from 1 / 1.5 to 14 / 1.5.
    EXPECT_FLOAT_EQ(left, c.stroke / 2 / s) << s;
    EXPECT_FLOAT_EQ(right, (c.box - c.stroke / 2) / s) << s;

    State restored = captioned();
    restored.maximized = true;
    const el::El restore =
        titlebar::caption::caption_button(restored, Button::Maximize, kInk, {46, 32}, s);
    const shape::Shape& two = glyph_of(restore);
    ASSERT_EQ(two.ops.size(), 2u);
    const auto& back = std::get<shape::Stroke>(two.ops[0]);
    const auto& front = std::get<shape::Stroke>(two.ops[1]);
    EXPECT_FALSE(back.closed);
    EXPECT_TRUE(front.closed);
    // The back square shows only above the front one or right of it.
    float front_top = 1e9f, front_right = -1e9f;
    for (const shape::Point& p : front.points) {
      front_top = std::min(front_top, p.y);
      front_right = std::max(front_right, p.x);
    }
    // Smaller y is higher up. A point passes if it lies on or above the front square's top, or on
    // or beyond its right side, with a little room for rounding.
    for (const shape::Point& p : back.points)
      EXPECT_TRUE(p.y <= front_top + 1e-4f || p.x >= front_right - 1e-4f) << s;
  }
}

TEST(CaptionRounded, FivePointsPerCornerAroundAnInnerCentre) {
  using titlebar::caption::Corner;
  // Each corner is a point, a radius and a start angle in degrees; the last argument scales the
  // result. Two rounded corners give five points each and the bare one gives one, hence 11.
  const std::vector<shape::Point> square =
      titlebar::caption::rounded({{{0, 0}, 2, 180}, {{10, 0}, 2, 270}, {{10, 10}, 0, 0}}, 0.5f);
  ASSERT_EQ(square.size(), 11u);
  const auto near = [](shape::Point a, shape::Point b) {
    return std::abs(a.x - b.x) < 1e-5f && std::abs(a.y - b.y) < 1e-5f;
  };
  // The top-left corner runs from the left side up to the top, around (2, 2).
  EXPECT_TRUE(near(square[0], {0, 1}));
  // The middle of the arc, at 225 degrees: 2 - 1.414 = 0.586 on both axes, halved to 0.293.
  EXPECT_TRUE(near(square[2], {(2 - std::sqrt(2.0f)) / 2, (2 - std::sqrt(2.0f)) / 2}));
  EXPECT_TRUE(near(square[4], {1, 0}));
  // The top-right one from the top down to the right side, around (8, 2).
  EXPECT_TRUE(near(square[5], {4, 0}));
  // The arc starts at 270 degrees and ends a quarter turn later at (10, 2), which the scale halves
  // to (5, 1).
  EXPECT_TRUE(near(square[9], {5, 1}));
  // A corner without a radius is its point.
  EXPECT_TRUE(near(square[10], {5, 5}));
}

}  // namespace titlebar_caption_test
