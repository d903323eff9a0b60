// After the walk: the help tip's target and timing, the native tooltip regions, and the drawn tip
// on top of everything.
#include "runtime/paint/tips.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>

#include "el/el.h"
#include "el/tx.h"
#include "quarl_base/numeric.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/focus/elements.h"
#include "runtime/links/boxes.h"
#include "runtime/links/links.h"
#include "runtime/paint/paint_helpers.h"
#include "runtime/paint/shadow_paint.h"
#include "runtime/selection/model.h"
#include "runtime/state/action.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/help.h"
#include "runtime/state/inherit.h"
#include "runtime/state/turn.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace quarl::runtime::paint {

namespace {

using help::Rect;
// Counts outer shadows only; inset ones are skipped before they reach the count.
constexpr std::size_t kMaxShadows = 4;
// Splits a tip's text into the message and its chips: "Save", separator, "Cmd", separator, "S"
// gives the message "Save" and the chips "Cmd" and "S".
constexpr char kSeparator = '\x1f';

// Half-open: the left and top edges belong to the box, the right and bottom ones do not, so a
// point on the edge two neighbours share is in one of them only.
bool inside(const Rect& r, std::array<float, 2> p) {
  return r.left <= p[0] && p[0] < r.right && r.top <= p[1] && p[1] < r.bottom;
}

// The point in the unturned frame of the node's turned layer; none outside the layer.
std::optional<std::array<float, 2>> unturned(const WindowState& rt, std::uint32_t i,
                                             std::array<float, 2> p) {
  // Turns are numbered from 1, and 0 means not turned. A number past the list, or a node past the
  // inherited records, counts as unturned and gives the point back as it came.
  const std::uint32_t t = i < rt.paint.inherited.size() ? rt.paint.inherited[i].turn : 0;
  if (t == 0 || t > rt.paint.turns.size()) return p;
  const turn::Turn& turn = rt.paint.turns[t - 1];
  const float s = rt.layout.scale > 0 ? rt.layout.scale : 1;
  // Turns and their clips are in device pixels, the point in layout units: at scale 2 the point
  // (10, 20) is tested as (20, 40) and halved again after turning back.
  const std::array<float, 2> device{p[0] * s, p[1] * s};
  if (!inside({turn.clip.left, turn.clip.top, turn.clip.right, turn.clip.bottom}, device))
    return std::nullopt;
  const std::array<float, 2> back = turn.unturned(device);
  return std::array{back[0] / s, back[1] / s};
}

// Regions are kept unturned, so the point is turned back instead of the box forward. That tests
// the tilted shape itself, where a bounding box would also take in its empty corners.
bool contains(const WindowState& rt, std::uint32_t i, const Rect& r, std::array<float, 2> p) {
  const std::optional<std::array<float, 2>> q = unturned(rt, i, p);
  return q && inside(r, *q);
}

// On screen: the rectangle turned with its node's layer.
Rect on_screen(const WindowState& rt, std::uint32_t i, const Rect& r) {
  const std::uint32_t t = i < rt.paint.inherited.size() ? rt.paint.inherited[i].turn : 0;
  if (t == 0 || t > rt.paint.turns.size()) return r;
  const float s = rt.layout.scale > 0 ? rt.layout.scale : 1;
  const turn::Turn& turn = rt.paint.turns[t - 1];
  // The box around the turned rectangle, cut to the layer's clip; at a slant it is larger than the
  // shape itself.
  const Edges b = turn.bbox({r.left * s, r.top * s, r.right * s, r.bottom * s});
  return {std::fmax(b.left, turn.clip.left) / s, std::fmax(b.top, turn.clip.top) / s,
          std::fmin(b.right, turn.clip.right) / s, std::fmin(b.bottom, turn.clip.bottom) / s};
}

// No tip for a node that is hidden, in a leaving subtree or blocked by the open modal. The range
// check stands first because the later tests index by node.
bool targetable(const WindowState& rt, std::uint32_t i) {
  return i < rt.layout.nodes.size() && !rt.layout.nodes[i].hidden &&
         !subtree_exiting(rt.motion, rt.layout, i) &&
         !(rt.input.modal_index && i < rt.input.modal_blocked.size() &&
           rt.input.modal_blocked[i] != 0);
}

// Climbs the parent links from `i`, which must be a valid index; a node counts as its own
// ancestor.
bool ancestor_or_self(const WindowState& rt, std::uint32_t a, std::uint32_t i) {
  for (std::optional<std::uint32_t> at = i; at; at = rt.layout.nodes[*at].parent) {
    if (*at == a) return true;
  }
  return false;
}

// A target's help: its link's when it is a link of the node, else the node's.
const std::string* help_text(const types::Node& node, bool link, std::uint32_t index) {
  // A link without help gives null and does not fall back to the node's help. The pointer leads
  // into the node, so it lasts only as long as the node's own data.
  if (link) {
    if (!node.text || index >= (**node.text).links.size()) return nullptr;
    const std::optional<std::string>& help = (**node.text).links[index].help;
    return help ? &*help : nullptr;
  }
  return node.cold.is_some() && node.cold->help ? &*node.cold->help : nullptr;
}

// The help target under the pointer: the last region holding it, live, and not covered by a
// later hit region of another element.
const HelpTarget* help_at(const WindowState& rt, std::array<float, 2> p) {
  // Searched from the back, as regions listed later lie on top.
  const HelpTarget* found = nullptr;
  for (auto it = rt.paint.help_targets.rbegin(); it != rt.paint.help_targets.rend() && !found;
       ++it) {
    if (contains(rt, it->node, {it->min[0], it->min[1], it->max[0], it->max[1]}, p)) found = &*it;
  }
  // When the topmost region's node cannot be a target the answer is no tip; the regions beneath it
  // are not tried.
  if (!found || !targetable(rt, found->node)) return nullptr;
  for (std::size_t k = rt.paint.hit_list.size(); k-- > 0;) {
    const HitEntry& h = rt.paint.hit_list[k];
    const std::optional<std::uint32_t> j = rt.layout.index_of(h.id);
    if (!j || !contains(rt, *j, {h.min[0], h.min[1], h.max[0], h.max[1]}, p)) continue;
    // An entry at or after the region's own place was painted above the element.
    if (found->hit_position <= k && !ancestor_or_self(rt, found->node, *j)) return nullptr;
    // Only the topmost hit entry holding the point decides. With a region placed at 3, an
    // unrelated entry 5 under the pointer hides the tip and an unrelated entry 2 does not; an
    // entry of the target or its descendants never hides it.
    break;
  }
  return found;
}

// A new target restarts the tip's time, at once within the warm window after a shown tip left.
void retarget(WindowState& rt, const HelpTarget* target, bool was_shown, double warm_window,
              double delay) {
  help::HelpState& h = rt.input.help;
  const help::Kind kind = !target        ? help::Kind::None
                          : target->link ? help::Kind::Link
                                         : help::Kind::Element;
  // The target is known by its path and not its index, since a commit can renumber the nodes.
  const std::string_view key = target ? std::string_view(rt.layout.nodes[target->node].path) : "";
  const std::uint32_t link = target ? target->link_index : 0;
  if (kind != help::Kind::None && kind == h.kind && key == h.key &&
      (kind != help::Kind::Link || link == h.link))
    return;
  if (kind == help::Kind::None && h.kind == help::Kind::None) return;
  // Only a tip that was on screen warms the next one; a target left before its delay ran out does
  // not.
  if (was_shown) {
    h.warm = true;
    h.warm_at = rt.motion.now;
  }
  h.kind = kind;
  h.node = target ? target->node : 0;
  h.link = link;
  h.key = key;
  // With a warm window of 0.3 and a tip left at 10.0, a new target at 10.2 gets a start of 10.2
  // minus the delay and so is due now. Passing over empty space in between keeps `warm_at`,
  // because no tip was shown there.
  const bool at_once = warm_window > 0 && h.warm && rt.motion.now - h.warm_at <= warm_window;
  h.start = at_once ? rt.motion.now - delay : rt.motion.now;
  h.dismissed = false;
  // Forgets the wake asked for the former target, so that update_help schedules one for the new
  // start.
  h.scheduled.reset();
}

// Each help target's parts that no later hit region of another element covers, with its words.
void native_regions(WindowState& rt) {
  std::vector<platform::macos::help::Tip>& out = rt.input.help.native_regions;
  out.clear();
  std::vector<Rect> covers;
  for (const HelpTarget& t : rt.paint.help_targets) {
    if (!targetable(rt, t.node)) continue;
    const std::string* text = help_text(rt.layout.nodes[t.node], t.link, t.link_index);
    if (!text) continue;
    covers.clear();
    // Entries before the region's own place were painted beneath it and cannot cover it. Entries
    // of the target's own subtree are left out too, or a button's label would cut holes in the
    // button's tip.
    for (std::size_t k = t.hit_position; k < rt.paint.hit_list.size(); ++k) {
      const HitEntry& h = rt.paint.hit_list[k];
      const std::optional<std::uint32_t> j = rt.layout.index_of(h.id);
      if (!j || ancestor_or_self(rt, t.node, *j)) continue;
      covers.push_back(on_screen(rt, *j, {h.min[0], h.min[1], h.max[0], h.max[1]}));
    }
    // One target can leave several uncovered rectangles; each becomes its own region with the same
    // words.
    const el::HelpWords words = el::help_words(*text);
    for (const Rect& r :
         help::unoccluded(on_screen(rt, t.node, {t.min[0], t.min[1], t.max[0], t.max[1]}), covers))
      out.push_back({r, std::string(words.text())});
  }
}

// A laid-out part of the tip and its size in points, rounded up.
struct Part {
  Rc<text::engine::Layout> layout;
  float width = 0, height = 0;
};

// Shapes at device scale and measures back in points: 101 pixels wide at scale 2 is 50.5, so 51
// points. Rounding up keeps the card from being narrower than its text.
Part lay_out(WindowState& rt, std::string_view text, const tok::Font& font, float wrap) {
  const float s = rt.layout.scale > 0 ? rt.layout.scale : 1;
  Part part;
  part.layout = rt.layout.text->layout_rich(text, {}, font, s, wrap * s);
  part.width = std::ceil(part.layout->width() / s);
  part.height = std::ceil(part.layout->height() / s);
  return part;
}

// Full Unicode mapping, so the result can be longer than the input: "ß" becomes "SS".
std::string upper(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper()
      .toUTF8String(out);
  return out;
}

// The fill is premultiplied and the border width is 0; draw_tooltip sets a border on the card and
// leaves the chips without one.
render::Instance rounded(WindowState& rt, const render::Vec4& rect, float radius,
                         const color::Color& fill) {
  render::Instance r;
  r.rect = rect;
  r.radii = {radius, radius, radius, radius};
  r.fill = render::blend::premul(fill, rt.paint.srgb_blend, 1);
  r.params = {0, render::kind::kRect, 0, 1};
  r.clip = render::as_vec(render::kUnclipped);
  return r;
}

}  // namespace

void draw_tooltip(WindowState& rt, const help::Tip& tip) {
  // A look that was set wins; else the default one follows the backdrop's darkness, or the
  // window's own dark flag when the backdrop gives no answer.
  const help::Look look =
      rt.input.help.look
          ? *rt.input.help.look
          : help::default_look(
                elements::backdrop_dark(rt.layout, rt.paint, rt.motion).value_or(rt.paint.dark));
  const float s = rt.layout.scale > 0 ? rt.layout.scale : 1;
  const float vw = rt.layout.viewport[0], vh = rt.layout.viewport[1];

  // The message up to the first separator; every further part on a chip after it.
  const std::string_view text = tip.text;
  // Without a separator this is npos, and the substr for the message below then takes the whole
  // text.
  const std::size_t cut = text.find(kSeparator);
  std::vector<Part> chips;
  float chips_row = 0;
  if (cut != std::string_view::npos) {
    std::string_view rest = text.substr(cut + 1);
    // Runs once more after the last separator, so a text ending in one gets an empty last chip.
    for (;;) {
      const std::size_t at = rest.find(kSeparator);
      const std::string_view chip = rest.substr(0, at);
      Part part = look.chip_upper ? lay_out(rt, upper(chip), look.chip, 1e6f)
                                  : lay_out(rt, chip, look.chip, 1e6f);
      // At least as wide as it is high: with height 18 and padding 5, a letter 6 wide comes to 16
      // and is widened to 18.
      part.width = std::max(look.chip_height, 2 * look.chip_pad + part.width);
      // The first chip brings the gap to the message, later ones the spacing between chips: two
      // chips of 18 with gap 8 and spacing 4 take 48.
      chips_row += part.width + (chips.empty() ? look.chip_gap : look.chip_spacing);
      chips.push_back(std::move(part));
      if (at == std::string_view::npos) break;
      rest.remove_prefix(at + 1);
    }
  }
  // The chips are measured first because the message wraps in the width they leave. The floor of 1
  // keeps that width positive when the chips use it all up.
  const float max_width = look.max_width ? *look.max_width : vw - 2 * look.margin - 2 * look.pad_x;
  const Part message =
      lay_out(rt, text.substr(0, cut), look.body, std::max(1.0f, max_width - chips_row));
  const float inner = chips.empty() ? message.height : std::max(message.height, look.chip_height);
  const float w = 2 * look.pad_x + message.width + chips_row;
  const float h = 2 * look.pad_y + inner;
  const Rect& a = tip.anchor;

  // Above when asked and it fits; else below, flipped above when it does not fit; in the window.
  float y = 0;
  // In a window 600 high with margin 4 and gap 6, a card 30 high under an anchor from 560 to 580
  // would end at 616, past 596, so it flips to 560 - 6 - 30 = 524.
  if (tip.above && a.top - look.above_gap - h >= look.margin) {
    y = a.top - look.above_gap - h;
  } else {
    y = a.bottom + look.gap;
    if (y + h > vh - look.margin && a.top - look.gap - h >= look.margin) y = a.top - look.gap - h;
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow. A card too large for the window starts at the margin.
  y = std::clamp(y, look.margin, std::max(look.margin, vh - h - look.margin));
  const float x = std::clamp((a.left + a.right - w) / 2, look.margin,
                             std::max(look.margin, vw - w - look.margin));

  // Whole device pixels; `z` and `w` hold the width and height. `tip_card` takes the rounded box,
  // so it matches what is drawn.
  const render::Vec4 card{quarl::round_half_away(x * s), quarl::round_half_away(y * s),
                          quarl::round_half_away(w * s), quarl::round_half_away(h * s)};
  rt.paint.tip_card = std::array{card.x / s, card.y / s, card.z / s, card.w / s};
  const float radius = look.radius * s;
  const render::Vec4 radii{radius, radius, radius, radius};
  std::size_t drawn_shadows = 0;
  for (const el::Shadow& sh : look.shadows) {
    // Skips instead of stopping, so outer shadows listed after an inset one are still drawn. They
    // go into the list before the card and so lie under it.
    if (sh.inset || drawn_shadows == kMaxShadows) continue;
    ++drawn_shadows;
    const auto& g = sh.geometry;
    shadow_paint::push_shadow(rt.paint.instances, {g[0], g[1], g[2], g[3]}, sh.color,
                              shadow_paint::shadow_box(card, radii, s, rt.paint.srgb_blend));
  }
  render::Instance r = rounded(rt, card, radius, look.fill);
  r.border = render::blend::premul(look.border, rt.paint.srgb_blend, 1);
  // Whole pixels and never less than one: a width of 0.5 at scale 1 floors to 0 and becomes 1.
  r.params.x = std::max(std::floor(look.border_width * s), 1.0f);
  rt.paint.instances.push_back(r);

  const float middle = card.y + card.w / 2;
  const float left = card.x + quarl::round_half_away(look.pad_x * s);
  draw_tip_text(rt.layout, rt.paint, *message.layout,
                {left, quarl::round_half_away(middle - message.height * s / 2)}, look.text);
  // The running position stays unrounded and each box is rounded by itself, so rounding errors do
  // not add up along the row.
  float chip_x = left + (message.width + look.chip_gap) * s;
  for (const Part& chip : chips) {
    const render::Vec4 box{
        quarl::round_half_away(chip_x), quarl::round_half_away(middle - look.chip_height * s / 2),
        quarl::round_half_away(chip.width * s), quarl::round_half_away(look.chip_height * s)};
    rt.paint.instances.push_back(rounded(rt, box, look.chip_radius * s, look.chip_fill));
    // Centred by the layout's exact size, not by the part's size, which was rounded up and for the
    // width also holds the padding.
    draw_tip_text(rt.layout, rt.paint, *chip.layout,
                  {box.x + quarl::round_half_away((box.z - chip.layout->width()) / 2),
                   box.y + quarl::round_half_away((box.w - chip.layout->height()) / 2)},
                  look.chip_text);
    chip_x += (chip.width + look.chip_spacing) * s;
  }
}

bool update_help(WindowState& rt) {
  help::HelpState& h = rt.input.help;
  const std::optional<help::Tip> before = std::move(h.shown);
  // Moving from an optional leaves it engaged, so it must be emptied by hand. The tip is then
  // built anew on each call and compared with `before` at the end.
  h.shown.reset();
  // A look that was set takes precedence over native tips: the card is then drawn here.
  if (h.native && !h.look) {
    native_regions(rt);
    return false;
  }
  const double delay = h.look && h.look->delay ? *h.look->delay : h.delay;
  const double warm_window = h.look ? h.look->warm_window : 0;
  const HelpTarget* target = nullptr;
  bool held = false;
  // While a button is down no target is looked for, and retarget drops the tip.
  if (rt.input.pointer && !rt.input.pressed && !rt.input.secondary_pressed) {
    const auto [px, py] = *rt.input.pointer;
    if (rt.input.hover_hold) {
      // Layout moves under a still pointer: the tip keeps its element while that stays live.
      const std::optional<std::uint32_t> live =
          h.kind == help::Kind::None ? std::nullopt
                                     : selectable::live(selectable::parts_of(rt), h.key);
      // Holding skips retarget, so the start time stands; only the index is refreshed. When the
      // element is gone both this and `target` are empty, and the tip goes.
      held = live.has_value();
      if (live) h.node = *live;
    } else if (px >= 0 && py >= 0 && px < rt.layout.viewport[0] && py < rt.layout.viewport[1]) {
      target = help_at(rt, *rt.input.pointer);
    }
  }
  if (!held) retarget(rt, target, before.has_value(), warm_window, delay);
  if (h.kind != help::Kind::None && !h.dismissed && h.node < rt.layout.nodes.size()) {
    const double due = h.start + delay;
    // retarget sets the start to now minus the delay for a warm tip, and adding the delay again
    // can land a rounding error after now. The tolerance still counts that as due.
    if (due > rt.motion.now + 1e-6) {
      // One wake for each due time, however often this runs while waiting: a start of 5.0 with
      // delay 0.5 asks once, for 5.5.
      if (h.scheduled != due) {
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(delay));
        rt.requests.pending_wakes.schedule_from({el::tx::Duration::from(wait)}, h.start);
        h.scheduled = due;
      }
    } else if (const std::string* text =
                   help_text(rt.layout.nodes[h.node], h.kind == help::Kind::Link, h.link)) {
      const types::Node& node = rt.layout.nodes[h.node];
      // A node without a size of its own is anchored to the box drawn for it.
      quarl_motion::value::Rect box =
          node.rect.w > 0 || node.rect.h > 0 ? node.rect : rt.paint.drawn_boxes[h.node];
      // A link's tip stands by the union of the link's boxes, and never above.
      const bool link = h.kind == help::Kind::Link;
      if (link) {
        const quarl_motion::value::Rect d = drawn_box(rt.layout, rt.paint, h.node);
        // When the link has no boxes to unite, the node's box stays the anchor.
        if (const std::optional<quarl::Edges> u = links::united(
                link_boxes(rt.layout, rt.paint, h.node, {d.x, d.y, d.x + d.w, d.y + d.h}),
                static_cast<std::uint32_t>(h.link)))
          box = {u->left, u->top, u->right - u->left, u->bottom - u->top};
      }
      const bool above =
          !link && node.cold.is_some() && (node.cold->help_mode & el::kHelpAbove) != 0;
      h.shown = help::Tip{*text, {box.x, box.y, box.x + box.w, box.y + box.h}, above};
      draw_tooltip(rt, *h.shown);
    }
  }
  // Also true when a tip went away.
  return h.shown != before;
}

}  // namespace quarl::runtime::paint

namespace quarl::runtime {

// Appends to the draw list, so whatever lies behind the text must be pushed first. Quads that give
// no instance are skipped.
void draw_tip_text(LayoutState& layout, PaintState& paint, const text::engine::Layout& laid,
                   std::array<float, 2> origin, const color::Color& colour) {
  text::TextSystem& ts = *layout.text;
  ts.set_glyph_inks(colour, {});
  std::vector<text::atlas::GlyphQuad> quads;
  ts.glyphs_for_layout(laid, origin, false, quads);
  const render::Vec4 c = render::blend::premul(colour, paint.srgb_blend, 1);
  for (const text::atlas::GlyphQuad& q : quads) {
    if (std::optional<render::Instance> r =
            paint_helpers::glyph_or_image(q, {}, false, c, render::kUnclipped, {}))
      paint.instances.push_back(*r);
  }
}

}  // namespace quarl::runtime
