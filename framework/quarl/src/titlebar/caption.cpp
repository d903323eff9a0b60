/*
 * Builds the window's caption buttons as elements and joins them to the root element. frame()
 * decides by mode what is added and calls caption_button() for each button, which takes its names
 * from look() and its drawing from glyph(). Geometry is rounded in device pixels and then divided
 * by the scale, since elements are sized in points; the scale must therefore be above zero. A
 * press only records a request on the transaction.
 */
#include "titlebar/caption.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

#include "el/handler_set.h"
#include "el/tx.h"

namespace quarl::titlebar::caption {

namespace {

constexpr float kButtonWidth = 46;
// The close button's red, and how much of it a hover shows.
constexpr std::string_view kCloseRed = "#E81123";
constexpr float kCloseHover = 152.0f / 255;
// Minimize and maximize share these two; they scale the foreground's alpha, not a colour of their
// own.
constexpr float kMinimizeHover = 0.2f;
constexpr float kMinimizePress = 26.0f / 255;
constexpr float kDisabledGlyph = 92.0f / 255;

// Both views point at string literals, so a Look may be copied and kept.
struct Look {
  std::string_view key;
  std::string_view label;
};

// Maximizing changes the label only; the key stays, so the button remains the same element.
Look look(Button kind, bool maximized) {
  switch (kind) {
    case Button::Minimize:
      return {"quarl-caption-minimize", "Minimize"};
    case Button::Maximize:
      return {"quarl-caption-maximize", maximized ? "Restore" : "Maximize"};
    case Button::Close:
      break;
  }
  return {"quarl-caption-close", "Close"};
}

// Multiplies the alpha already there: a foreground at 0.5 faded by 0.2 ends at 0.1.
color::Color faded(color::Color c, float factor) {
  c.a *= factor;
  return c;
}

// A side in points on whole device pixels, at least one.
float snapped(float points, float scale) {
  // 46 points at scale 1.25 are 57.5 pixels, rounded to 58, which is 46.4 points. The minimum
  // keeps a tiny side from rounding to nothing.
  return std::max(std::round(points * scale), 1.0f) / scale;
}

// A rounded square's outline, corners clockwise from the top-left, in device pixels.
std::vector<shape::Point> rounded_square(float left, float top, float side, float radius) {
  // The factor 1 leaves the points in device pixels, so glyph() can compare them with its own
  // edges before in_points() converts them.
  return rounded({{{left, top}, radius, 180},
                  {{left + side, top}, radius, 270},
                  {{left + side, top + side}, radius, 0},
                  {{left, top + side}, radius, 90}},
                 1);
}

std::vector<shape::Point> in_points(std::vector<shape::Point> points, float scale) {
  for (shape::Point& p : points) p = {p.x / scale, p.y / scale};
  return points;
}

// The glyph of a button kind, in points, inside a box of g device pixels.
shape::Shape glyph(Button kind, bool maximized, color::Color colour, float s) {
  // caption_button() computes the same g for the box and its position, so the two must change
  // together. At scale 1.5, g = 15, w = 2 and r = 2; at small scales r reaches 0 and the corners
  // become square.
  const float g = std::round(10 * s);
  const float w = std::max(std::round(s), 1.0f);
  const float r = std::floor(1.5f * s);
  shape::Shape out;
  switch (kind) {
    case Button::Close:
      // The builders change the shape in place.
      for (auto line :
           {std::vector<shape::Point>{{0, 0}, {g, g}}, std::vector<shape::Point>{{g, 0}, {0, g}}})
        std::move(out).stroke_with(in_points(std::move(line), s), false, false, colour,
                                   w * 1.05f / s);
      return out;
    case Button::Minimize: {
      // Whole-pixel edges keep the bar sharp: g = 10 and w = 1 fill from 5 to 6.
      const float top = std::floor(g / 2);
      return std::move(out).fill(in_points({{0, top}, {g, top}, {g, top + w}, {0, top + w}}, s),
                                 colour);
    }
    case Button::Maximize:
      break;
  }
  // The path is inset by half the line width, so a line centred on it spans exactly 0 to g.
  if (!maximized)
    return std::move(out).stroke_with(in_points(rounded_square(w / 2, w / 2, g - w, r), s), true,
                                      false, colour, w / s);
  // The front square sits at the bottom left and the back one 2 points further right and up; the
  // side is shortened by that offset and the line width so both fit in g. At scale 1 the side is
  // 7, the front spans 0.5 to 7.5 across and the back 2.5 to 9.5.
  const float side = g - 2 * s - w;
  const float front_left = w / 2;
  const float front_top = g - w / 2 - side;
  const float front_right = front_left + side;
  const float back_left = front_left + 2 * s;
  const float back_top = front_top - 2 * s;
  // The back square shows where the front one leaves it: above the front's top and right of its
  // right edge, from where its left edge meets the front to where its bottom edge does.
  std::vector<shape::Point> back{{back_left, front_top}};
  // Drops the back square's bottom-left corner, which the front one covers. The remaining points
  // must stay in clockwise order between the two meeting points, or the line would cross itself.
  for (const shape::Point& p : rounded_square(back_left, back_top, side, r))
    if (p.y < front_top || p.x > front_right) back.push_back(p);
  back.push_back({front_right, back_top + side});
  std::move(out).stroke_with(in_points(std::move(back), s), false, false, colour, w / s);
  return std::move(out).stroke_with(in_points(rounded_square(front_left, front_top, side, r), s),
                                    true, false, colour, w / s);
}

}  // namespace

// Corner positions and radii share one unit, and the factor is applied to each finished point. A
// radius of zero or less gives the bare corner, any other gives five points 22.5 degrees apart.
std::vector<shape::Point> rounded(const std::vector<Corner>& corners, float inverse_scale) {
  std::vector<shape::Point> out;
  for (const Corner& c : corners) {
    if (!(c.radius > 0)) {
      out.push_back({c.at.x * inverse_scale, c.at.y * inverse_scale});
      continue;
    }
    // The centre lies inside the outline: the quarter circle starting at 180° curves from the
    // left side to the top, so its centre is right of and below the corner, and so on round.
    const float a0 = c.start * std::numbers::pi_v<float> / 180;
    // For a corner at (0, 0) with radius 2 and start 180 the centre is (2, 2), and the arc runs
    // from (0, 2) to (2, 0).
    const float cx =
        c.at.x - c.radius * std::cos(a0) - c.radius * std::cos(a0 + std::numbers::pi_v<float> / 2);
    const float cy =
        c.at.y - c.radius * std::sin(a0) - c.radius * std::sin(a0 + std::numbers::pi_v<float> / 2);
    for (int i = 0; i <= 4; ++i) {
      const float a = (c.start + 22.5f * float(i)) * std::numbers::pi_v<float> / 180;
      out.push_back({(cx + c.radius * std::cos(a)) * inverse_scale,
                     (cy + c.radius * std::sin(a)) * inverse_scale});
    }
  }
  return out;
}

el::El caption_button(const State& state, Button kind, const color::Color& foreground,
                      std::array<float, 2> size, float scale) {
  const bool enabled = kind == Button::Close || (kind == Button::Minimize && state.can_minimize) ||
                       (kind == Button::Maximize && state.can_maximize);
  // A disabled button ignores the pointer state, so it shows neither hover nor press.
  const bool mine = state.button == kind && enabled;
  const bool hovered = mine && state.pointer == State::kHovered;
  const bool pressed = mine && state.pointer == State::kPressed;
  color::Color background{};
  color::Color ink = enabled ? foreground : faded(foreground, kDisabledGlyph);
  if (kind == Button::Close && (hovered || pressed)) {
    // The result of color::hex() is dereferenced directly, so kCloseRed must stay a text it can
    // parse.
    background = faded(*color::hex(kCloseRed), pressed ? 1 : kCloseHover);
    ink = {1, 1, 1, 1};
  } else if (hovered || pressed) {
    background = faded(foreground, hovered ? kMinimizeHover : kMinimizePress);
  }

  const Look names = look(kind, state.maximized);
  el::El button = el::El()
                      .key(names.key)
                      .label(names.label)
                      .focusable(false)
                      .disabled(!enabled)
                      .size(size[0], size[1])
                      .fill(background);
  button.set_role("button");
  // The handler captures the kind by value, because it runs after this call's arguments may be
  // gone.
  if (enabled) {
    button.handlers_mut().make_mut().on_press =
        el::handler_set::Press::make([kind](states::States&, el::tx::Tx& tx) {
          switch (kind) {
            case Button::Minimize:
              tx.minimize = true;
              break;
            case Button::Maximize:
              tx.toggle_maximized = true;
              break;
            case Button::Close:
              tx.close_window();
              break;
          }
        });
  }

  // The glyph box sits on whole device pixels in the middle of the button.
  const float g = std::round(10 * scale);
  // Rounding down puts an odd leftover pixel on the right or bottom. At scale 1.25 a 46.4-point
  // width is 58 pixels and g is 13, so left is 22 pixels, or 17.6 points.
  const float left = std::floor((std::round(size[0] * scale) - g) / 2) / scale;
  const float top = std::floor((std::round(size[1] * scale) - g) / 2) / scale;
  return std::move(button).child(el::El()
                                     .size(g / scale, g / scale)
                                     .absolute(left, top)
                                     .shape(glyph(kind, state.maximized, ink, scale)));
}

el::El frame(el::El root, const State& state, const color::Color& foreground, bool content_height,
             float scale) {
  // A native frame returns the root untouched, without the wrapper or the sizing below.
  if (state.mode == FrameMode::Native) return root;
  root = std::move(root).w_full();
  // With content_height the root keeps its own height instead of filling the frame.
  if (!content_height) root = std::move(root).h_full();
  el::El framed = el::El().key("quarl-frame").child(std::move(root));
  if (state.mode == FrameMode::Bare) return framed;

  // Snapping once here gives every button the same whole number of pixels, so neighbours meet on a
  // pixel edge.
  const std::array<float, 2> size{snapped(kButtonWidth, scale), snapped(state.height, scale)};
  el::El bar = el::El().key("quarl-caption").pin(std::nullopt, 0, 0, std::nullopt);
  // If either action is possible both buttons appear, the impossible one disabled; if neither is,
  // only close is shown.
  if (state.can_minimize || state.can_maximize) {
    for (const Button kind : {Button::Minimize, Button::Maximize})
      bar = std::move(bar).child(caption_button(state, kind, foreground, size, scale));
  }
  bar = std::move(bar).child(caption_button(state, Button::Close, foreground, size, scale));
  return std::move(framed).child(std::move(bar));
}

}  // namespace quarl::titlebar::caption
