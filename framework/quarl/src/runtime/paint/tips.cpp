// After the walk: the help tip's target and timing, the native tooltip regions, and the drawn tip
// on top of everything.
#include "runtime/paint/tips.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>

#include "el/el.h"
#include "el/tx.h"
#include "quarl_base/numeric.h"
#include "render/blend.h"
#include "render/instance.h"
#include "runtime/action.h"
#include "runtime/help.h"
#include "runtime/paint/inherit.h"
#include "runtime/paint/paint_helpers.h"
#include "runtime/paint/shadow_paint.h"
#include "runtime/paint/turn.h"
#include "runtime/runtime.h"
#include "runtime/types.h"
#include "text/text_system.h"

namespace quarl::runtime::paint {

namespace {

using help::Rect;
constexpr std::size_t kMaxShadows = 4;
constexpr char kSeparator = '\x1f';

bool inside(const Rect& r, std::array<float, 2> p) {
  return r[0] <= p[0] && p[0] < r[2] && r[1] <= p[1] && p[1] < r[3];
}

// The point in the unturned frame of the node's turned layer; none outside the layer.
std::optional<std::array<float, 2>> unturned(const Runtime& rt, std::uint32_t i,
                                             std::array<float, 2> p) {
  const std::uint32_t t = i < rt.inherited.size() ? rt.inherited[i].turn : 0;
  if (t == 0 || t > rt.turns.size()) return p;
  const turn::Turn& turn = rt.turns[t - 1];
  const float s = rt.scale > 0 ? rt.scale : 1;
  const std::array<float, 2> device{p[0] * s, p[1] * s};
  if (!inside({turn.clip.left, turn.clip.top, turn.clip.right, turn.clip.bottom}, device))
    return std::nullopt;
  const std::array<float, 2> back = turn.unturned(device);
  return std::array{back[0] / s, back[1] / s};
}

bool contains(const Runtime& rt, std::uint32_t i, const Rect& r, std::array<float, 2> p) {
  const std::optional<std::array<float, 2>> q = unturned(rt, i, p);
  return q && inside(r, *q);
}

// On screen: the rectangle turned with its node's layer.
Rect on_screen(const Runtime& rt, std::uint32_t i, const Rect& r) {
  const std::uint32_t t = i < rt.inherited.size() ? rt.inherited[i].turn : 0;
  if (t == 0 || t > rt.turns.size()) return r;
  const float s = rt.scale > 0 ? rt.scale : 1;
  const turn::Turn& turn = rt.turns[t - 1];
  const Edges b = turn.bbox({r[0] * s, r[1] * s, r[2] * s, r[3] * s});
  return {std::fmax(b.left, turn.clip.left) / s, std::fmax(b.top, turn.clip.top) / s,
          std::fmin(b.right, turn.clip.right) / s, std::fmin(b.bottom, turn.clip.bottom) / s};
}

bool targetable(const Runtime& rt, std::uint32_t i) {
  return i < rt.nodes.size() && !rt.nodes[i].hidden && !rt.subtree_exiting(i) &&
         !(rt.modal_index && i < rt.modal_blocked.size() && rt.modal_blocked[i] != 0);
}

bool ancestor_or_self(const Runtime& rt, std::uint32_t a, std::uint32_t i) {
  for (std::optional<std::uint32_t> at = i; at; at = rt.nodes[*at].parent) {
    if (*at == a) return true;
  }
  return false;
}

const std::string* help_text(const types::Node& node) {
  return node.cold.is_some() && node.cold->help ? &*node.cold->help : nullptr;
}

// The help target under the pointer: the last region holding it, live, and not covered by a
// later hit region of another element.
const HelpTarget* help_at(const Runtime& rt, std::array<float, 2> p) {
  const HelpTarget* found = nullptr;
  for (auto it = rt.help_targets.rbegin(); it != rt.help_targets.rend() && !found; ++it) {
    if (contains(rt, it->node, {it->min[0], it->min[1], it->max[0], it->max[1]}, p)) found = &*it;
  }
  if (!found || !targetable(rt, found->node)) return nullptr;
  for (std::size_t k = rt.hit_list.size(); k-- > 0;) {
    const HitEntry& h = rt.hit_list[k];
    const std::optional<std::uint32_t> j = rt.index_of(h.id);
    if (!j || !contains(rt, *j, {h.min[0], h.min[1], h.max[0], h.max[1]}, p)) continue;
    if (found->hit_position < k && !ancestor_or_self(rt, found->node, *j)) return nullptr;
    break;
  }
  return found;
}

// A new target restarts the tip's time, at once within the warm window after a shown tip left.
void retarget(Runtime& rt, const HelpTarget* target, bool was_shown, double warm_window,
              double delay) {
  help::HelpState& h = rt.help;
  const help::Kind kind = !target        ? help::Kind::None
                          : target->link ? help::Kind::Link
                                         : help::Kind::Element;
  const std::string_view key = target ? std::string_view(rt.nodes[target->node].path) : "";
  const std::uint32_t link = target ? target->link_index : 0;
  if (kind != help::Kind::None && kind == h.kind && key == h.key &&
      (kind != help::Kind::Link || link == h.link))
    return;
  if (kind == help::Kind::None && h.kind == help::Kind::None) return;
  if (was_shown) {
    h.warm = true;
    h.warm_at = rt.now;
  }
  h.kind = kind;
  h.node = target ? target->node : 0;
  h.link = link;
  h.key = key;
  const bool at_once = warm_window > 0 && h.warm && rt.now - h.warm_at <= warm_window;
  h.start = at_once ? rt.now - delay : rt.now;
  h.dismissed = false;
  h.scheduled.reset();
}

// Each help target's parts that no later hit region of another element covers, with its words.
void native_regions(Runtime& rt) {
  std::vector<platform::macos::help::Tip>& out = rt.help.native_regions;
  out.clear();
  std::vector<Rect> covers;
  for (const HelpTarget& t : rt.help_targets) {
    if (!targetable(rt, t.node)) continue;
    const std::string* text = help_text(rt.nodes[t.node]);
    if (!text) continue;
    covers.clear();
    for (std::size_t k = t.hit_position; k < rt.hit_list.size(); ++k) {
      const HitEntry& h = rt.hit_list[k];
      const std::optional<std::uint32_t> j = rt.index_of(h.id);
      if (!j || ancestor_or_self(rt, t.node, *j)) continue;
      covers.push_back(on_screen(rt, *j, {h.min[0], h.min[1], h.max[0], h.max[1]}));
    }
    const el::HelpWords words = el::help_words(*text);
    for (const Rect& r :
         help::unoccluded(on_screen(rt, t.node, {t.min[0], t.min[1], t.max[0], t.max[1]}), covers))
      out.push_back({r, std::string(words.text())});
  }
}

struct Line {
  Rc<text::engine::Layout> layout;
  float width = 0, height = 0;  // points, rounded up
  bool title = false;
};

}  // namespace

void draw_tip_text(Runtime& rt, const text::engine::Layout& layout, std::array<float, 2> origin,
                   const color::Color& colour) {
  text::TextSystem& ts = *rt.text;
  ts.set_glyph_inks(colour, {});
  std::vector<text::atlas::GlyphQuad> quads;
  ts.glyphs_for_layout(layout, origin, false, quads);
  const render::Vec4 c = render::blend::premul(colour, rt.srgb_blend, 1);
  for (const text::atlas::GlyphQuad& q : quads) {
    if (std::optional<render::Instance> r =
            paint_helpers::glyph_or_image(q, {}, false, c, render::kUnclipped, {}))
      rt.instances.push_back(*r);
  }
}

void draw_tooltip(Runtime& rt, const help::Tip& tip) {
  const bool dark = rt.help.look ? false : rt.backdrop_dark().value_or(rt.dark);
  const help::Look look = rt.help.look ? *rt.help.look : help::default_look(dark);
  const float s = rt.scale > 0 ? rt.scale : 1;

  // A title before the first separator, then a body line per part.
  std::vector<Line> lines;
  std::string_view rest = tip.text;
  const std::size_t cut = rest.find(kSeparator);
  bool title = cut != std::string_view::npos;
  for (;;) {
    const std::size_t at = rest.find(kSeparator);
    const std::string_view part = rest.substr(0, at);
    Line line;
    line.title = title;
    line.layout = rt.text->layout_rich(part, {}, title ? look.title : look.body, s,
                                       std::max(look.max_width, 1.0f) * s);
    line.width = std::ceil(line.layout->width() / s);
    line.height = std::ceil(line.layout->height() / s);
    lines.push_back(std::move(line));
    title = false;
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  float text_w = 0, text_h = 0;
  for (const Line& l : lines) {
    text_w = std::max(text_w, l.width);
    text_h += l.height;
  }
  const float w = 2 * look.pad_x + text_w;
  const float h = 2 * look.pad_y + text_h;
  const float vw = rt.viewport[0], vh = rt.viewport[1];
  const Rect& a = tip.anchor;

  // Below the element unless it asks for above, flipped when it does not fit; inside the window.
  float y = 0;
  if (tip.above && a[1] - look.above_gap - h >= look.margin) {
    y = a[1] - look.above_gap - h;
  } else {
    y = a[3] + look.gap;
    if (y + h > vh - look.margin && a[1] - look.gap - h >= look.margin) y = a[1] - look.gap - h;
  }
  y = std::clamp(y, look.margin, std::max(look.margin, vh - h - look.margin));
  const float x =
      std::clamp((a[0] + a[2] - w) / 2, look.margin, std::max(look.margin, vw - w - look.margin));

  const render::Vec4 card{quarl::round_half_away(x * s), quarl::round_half_away(y * s),
                          quarl::round_half_away(w * s), quarl::round_half_away(h * s)};
  const float radius = look.radius * s;
  const render::Vec4 radii{radius, radius, radius, radius};
  std::size_t drawn_shadows = 0;
  for (const el::Shadow& sh : look.shadows) {
    if (sh.inset || drawn_shadows == kMaxShadows) continue;
    ++drawn_shadows;
    const auto& g = sh.geometry;
    shadow_paint::push_shadow(rt.instances, {g[0], g[1], g[2], g[3]}, sh.color,
                              shadow_paint::shadow_box(card, radii, s, rt.srgb_blend));
  }
  render::Instance r;
  r.rect = card;
  r.radii = radii;
  r.fill = render::blend::premul(look.fill, rt.srgb_blend, 1);
  r.border = render::blend::premul(look.border, rt.srgb_blend, 1);
  r.params = {std::max(std::floor(look.border_width * s), 1.0f), render::kind::kRect, 0, 1};
  r.clip = render::as_vec(render::kUnclipped);
  rt.instances.push_back(r);

  float top = card.y + quarl::round_half_away(look.pad_y * s);
  const float left = card.x + quarl::round_half_away(look.pad_x * s);
  for (const Line& l : lines) {
    draw_tip_text(rt, *l.layout, {left, top}, look.text);
    top += l.height * s;
  }
}

bool update_help(Runtime& rt) {
  help::HelpState& h = rt.help;
  const std::optional<help::Tip> before = std::move(h.shown);
  h.shown.reset();
  if (h.native && !h.look) {
    native_regions(rt);
    return false;
  }
  const double delay = h.look && h.look->delay ? *h.look->delay : h.delay;
  const double warm_window = h.look ? h.look->warm_window : 0;
  const HelpTarget* target = nullptr;
  if (rt.pointer && !rt.pressed && !rt.secondary_pressed) {
    const auto [px, py] = *rt.pointer;
    if (px >= 0 && py >= 0 && px < rt.viewport[0] && py < rt.viewport[1])
      target = help_at(rt, *rt.pointer);
  }
  retarget(rt, target, before.has_value(), warm_window, delay);
  if (h.kind != help::Kind::None && !h.dismissed && h.node < rt.nodes.size()) {
    const double due = h.start + delay;
    if (due > rt.now + 1e-6) {
      if (h.scheduled != due) {
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(delay));
        rt.pending_wakes.schedule_from({el::tx::Duration::from(wait)}, h.start);
        h.scheduled = due;
      }
    } else if (const std::string* text = help_text(rt.nodes[h.node])) {
      const types::Node& node = rt.nodes[h.node];
      const quarl_motion::value::Rect box =
          node.rect.w > 0 || node.rect.h > 0 ? node.rect : rt.drawn_boxes[h.node];
      h.shown = help::Tip{*text, {box.x, box.y, box.x + box.w, box.y + box.h}, false};
      draw_tooltip(rt, *h.shown);
    }
  }
  return h.shown != before;
}

}  // namespace quarl::runtime::paint
