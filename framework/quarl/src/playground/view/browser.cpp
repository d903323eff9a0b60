/*
 * Builds the elements of the story browser: the bar under the closed application, the stage area,
 * the side column and the two resize edges. The functions keep nothing between calls; the browser
 * template computes sizes, content and side data from the live model and passes them in. Input
 * flows back by two routes: the edges change Controls directly, while the rows of the side column
 * append requests to tx.playground for others to carry out.
 */
#include "playground/view/browser.h"

#include <algorithm>
#include <string>
#include <utility>

#include "el/drag.h"
#include "el/tx.h"
#include "playground/controls.h"
#include "playground/tree.h"
#include "playground/view/controls.h"
#include "playground/view/icons.h"
#include "playground/view/keycaps.h"
#include "playground_base/request.h"
#include "quarl_layout/style.h"

namespace quarl::playground::view {

using el::El;
using el::tx::Tx;

namespace {

// Replaces the colour's alpha rather than scaling it.
color::Color alpha(color::Color c, float a) { return {c.r, c.g, c.b, a}; }

std::string joined(const std::vector<std::string>& items, std::string_view between) {
  std::string out;
  for (const std::string& item : items) {
    // Empty items take no separator with them, so callers can pass an empty string for a part that
    // does not apply.
    if (item.empty()) continue;
    if (!out.empty()) out += between;
    out += item;
  }
  return out;
}

// A variant's or a trigger's button: a full-width row of a cap and a label.
El control_row(const Look2& look, const std::string& key, const std::string& cap_text,
               std::string_view label, bool selected, color::Color label_colour) {
  El row = middle(El())
               .key(key)
               .w_full()
               .h(28)
               .px(4)
               .gap(8)
               .rounded(8)
               .focusable(true)
               .focus_highlight(alpha(look.accent, 0.2f))
               .press(look.window.tint_2);
  // The wash follows the application's appearance, not the stage's, since the row lies in the
  // window's own column.
  if (selected) row = std::move(row).fill(look.app_dark ? look.window.wash_2 : look.window.wash_1);
  return std::move(row)
      .child(keycap(look.window, cap_text))
      .child(el::text(label).font(font(13, 400)).color(label_colour).truncate())
      .label(label);
}

El control_box(const Look2& look, std::string_view key) {
  return column()
      .key(key)
      .w_full()
      .padding(4)
      .gap(2)
      .rounded(12)
      .fill(look.window.bg_2)
      .outline(look.window.outline, 1, 0);
}

// A grab strip 7 points wide laid over a separator 1 point wide. The browser places it 3 points
// before the line, so it reaches 3 points to either side: with the sidebar at 240 it covers 237 to
// 244.
El edge(std::string_view key, controls::Edge which, float x, float total, float height) {
  return El()
      .key(key)
      .absolute(x, 0)
      .size(7, height)
      .cursor(cursor::Cursor(cursor::CursorKind::ColumnResize))
      .help("Drag to resize; double-click for the default width")
      .on_drag<Controls>([which, total](Controls& c, el::Drag& d, Tx&) {
        // Any phase other than Down and Move ends the drag as Up; the cancelled flag is passed
        // along separately.
        const auto phase = d.phase == el::Phase::Down   ? controls::Phase::Down
                           : d.phase == el::Phase::Move ? controls::Phase::Move
                                                        : controls::Phase::Up;
        controls::drag_edge(c, which, phase, d.delta.x, d.cancelled, total, d.value);
      })
      .on_double_press_tx<Controls>([which](Controls& c, Tx&) { controls::reset_edge(c, which); });
}

}  // namespace

std::string status_text(std::size_t stories, const std::optional<shortcuts::parse::Shortcut>& key) {
  // Stays empty for zero stories, so the status is then just the key's caps, or nothing at all.
  std::string count;
  if (stories == 1) {
    count = "1 story";
  } else if (stories > 1) {
    count = std::to_string(stories) + " stories";
  }
  return joined({count, key ? keycaps(*key) : std::string()}, " · ");
}

El closed(El app, const tok::Palette& theme, std::string_view status, float width, float height) {
  El open = middle(El())
                .key("playground-open")
                .h(20)
                .ml(4)
                .px(6)
                .gap(6)
                .hover(theme.tint_1)
                .press(theme.tint_2)
                .rounded(5)
                .child(el::icon(GRID, 12).key("playground-grid").color(theme.text_dim))
                .child(el::text("Playground").font(font(12, 500)).color(theme.text_dim))
                .label("Open the playground")
                .on_press_tx<Controls>([](Controls&, Tx& tx) { tx.open_playground(); });
  El line = middle(El()).w_full().h(25).child(std::move(open));
  // Free space goes between the two children, which puts the button at the left end and the status
  // at the right.
  line.style_mut().set_justify_content(quarl_layout::style::Align{
      quarl_layout::style::Align::kBetween, quarl_layout::style::Align::kSpace});
  line = std::move(line).child(el::text(status).font(font(12, 500)).color(theme.text_dim).pr(10));
  // The bar's 26 points are the separator's 1 and the line's 25. The same 26 comes off the
  // application's height below, so a window 600 high leaves it 574; the three numbers have to
  // change together.
  El bar = column()
               .w_full()
               .h(26)
               .fill(theme.bg)
               .child(El().w_full().h(1).fill(theme.separator))
               .child(std::move(line));
  return column()
      .key("playground-closed")
      .size(width, height)
      .child(std::move(app).size(width, std::max(height - 26, 0.0f)))
      .child(std::move(bar));
}

// No-break spaces hold a key to its word and the dot to the item before it, so a narrow column
// wraps the hint after a dot rather than inside such a pair.
std::string hint(Region region, bool controls, std::size_t variants) {
  switch (region) {
    case Region::Stage:
      return joined({"Keys go to the story", "Esc\u00a0stories"}, "\u00a0· ");
    case Region::Side: {
      // Capped at 9 like the variant buttons in side_column: 12 variants read "1–9 variants", and
      // none leave the item out.
      const std::size_t n = std::min<std::size_t>(variants, 9);
      std::string item;
      if (n == 1) {
        item = "1\u00a0variant";
      } else if (n > 1) {
        item = "1–" + std::to_string(n) + "\u00a0variants";
      }
      return joined({"↑↓\u00a0controls", item, "Esc\u00a0stories"}, "\u00a0· ");
    }
    case Region::List:
    default:
      return joined({"↑↓\u00a0stories", "←→\u00a0groups", "/\u00a0filter",
                     controls ? "Tab\u00a0controls" : "", "Esc\u00a0back"},
                    "\u00a0· ");
  }
}

// The first rule that applies wins: Fill takes the whole area, then the page's fixed size, then
// the chosen preset. In an area of 900 x 700, a fixed 320 x 480 beats a preset of 390 x 844 and
// gets the dashed frame. Sizes are not limited to the area, so a box may be larger than it.
StageBox stage_box(stage::Stage kind, std::optional<std::pair<float, float>> fixed,
                   std::optional<std::pair<float, float>> preset, float area_w, float area_h) {
  if (kind == stage::Stage::Fill) return {kind, area_w, area_h, Frame::None};
  if (fixed) return {kind, fixed->first, fixed->second, Frame::Dash};
  if (preset) return {kind, preset->first, preset->second, Frame::Outline};
  return {kind, area_w, area_h, Frame::None};
}

El stage_area(const Look2& look, const StageBox& box, std::optional<El> content,
              std::uint32_t generation, bool ring, float width, float height) {
  // The placeholder goes through the same sizing as a story, so the code below can rely on content
  // being set.
  if (!content) {
    content = centred(column()).child(
        el::text("Add scenes to AppSpec::scenes, or stories to the playground")
            .font(font(13, 400))
            .color(look.stage.text_dim));
  }
  // A new generation gives the stage a new key, even when the same story is shown again.
  const std::string key = "playground-stage-" + std::to_string(generation);
  El stage;
  if (box.kind == stage::Stage::Scroll) {
    stage = column().key(key).size(box.w, box.h);
    stage.extras_mut().scroll = 0;  // scrolls vertically
    El margin = column().key("playground-margin").w(box.w).padding(24);
    // The margin's padding takes 24 points on each side, so a box 400 wide leaves the content 352.
    // Only the width is set: the height stays the content's own, which lets it outgrow the box and
    // scroll.
    margin = std::move(margin).child(std::move(*content).w(std::max(box.w - 48, 0.0f)));
    stage = std::move(stage).child(std::move(margin));
  } else {
    stage = El().key(key).size(box.w, box.h).child(std::move(*content).size(box.w, box.h));
  }
  if (box.frame == Frame::Dash) {
    stage = std::move(stage).border(alpha(look.window.text_dim, 0.35f), 1).border_dash(4, 3);
  } else if (box.frame == Frame::Outline) {
    stage = std::move(stage).outline(look.stage.separator, 1, 0);
  }
  El area = centred(column())
                .size(width, height)
                .fill(look.stage.bg)
                .clip_rounded(0)
                .child(std::move(stage));
  // The ring is a child of its own, pinned to the area's edges and added after the stage, so
  // showing it does not change the stage's size.
  if (ring) {
    area = std::move(area).child(
        El().key("playground-stage-ring").pin(0, 0, 0, 0).border(look.focus, 2));
  }
  return area;
}

std::pair<std::string, std::string> title_lines(std::string_view name, bool scene) {
  auto [group, leaf] = split(name, scene ? "Scenes" : "Pages");
  std::string shown;
  // Going byte by byte is fine for UTF-8, where a slash never occurs inside a longer character.
  // Forms/Inputs/Text gives "Forms › Inputs" and "Text"; a scene named just Button gives "Scenes"
  // and "Button".
  for (const char c : group) {
    if (c == '/') {
      shown += " › ";
    } else {
      shown += c;
    }
  }
  return {std::move(shown), std::string(leaf)};
}

El side_column(const Look2& look, SideColumn side, float top_inset, float width, float height) {
  const tok::Palette& t = look.window;
  // The inset adds to the normal padding and moves the whole column down: an inset of 28 gives 40
  // points above the title.
  El out =
      column().key("playground-side").size(width, height).px(12).pb(12).gap(12).pt(12 + top_inset);
  if (side.title) {
    out = std::move(out).child(
        column()
            .key("playground-title")
            .px(4)
            .gap(2)
            .child(el::text(side.title->first).font(font(11.5f, 600)).color(t.text_dim).truncate())
            .child(el::text(side.title->second).font(font(13, 600)).color(t.text).truncate()));
  }
  if (side.slot) {
    // The story's index is part of the key, so the slots of two stories are never keyed alike.
    El slot = El().key("playground-slot-" + std::to_string(side.current))
                  .w_full()
                  .child(std::move(*side.slot));
    // Without this the slot itself cannot take focus; it is left out for stories whose side
    // handles no keys.
    if (side.slot_takes_keys) slot = std::move(slot).focusable(true).no_focus_ring();
    out = std::move(out).child(std::move(slot));
  }
  if (!side.variants.empty()) {
    El box = control_box(look, "playground-variants");
    // Nine rows at most, so that each cap is a single digit. Caps count from 1 while keys and
    // requests count from 0: the third row shows 3 and sends Variant{2}.
    for (std::size_t i = 0; i < side.variants.size() && i < 9; ++i) {
      const bool picked = i == side.picked;
      box = std::move(box).child(control_row(look, "playground-variant-" + std::to_string(i),
                                             std::to_string(i + 1), side.variants[i], picked,
                                             picked ? t.text : t.text_dim)
                                     .on_press_tx<Controls>([i](Controls&, Tx& tx) {
                                       tx.playground.emplace_back(request::Variant{i});
                                     }));
    }
    out = std::move(out).child(std::move(box));
  }
  if (!side.triggers.empty()) {
    El box = control_box(look, "playground-triggers");
    for (const auto& [key, label] : side.triggers) {
      // Never selected, the label in the text colour all the same.
      El row = control_row(look, "playground-trigger-" + std::string(1, key),
                           cap(static_cast<unsigned char>(key)), label, false, t.text);
      // The handler copies the key, because side is gone by the time the row is pressed.
      row = std::move(row).on_press_tx<Controls>([key](Controls&, Tx& tx) {
        // The key r stands for replay and sends a request of its own; the others are sent as
        // Trigger with their key.
        if (key == 'r') {
          tx.playground.emplace_back(request::Replay{});
        } else {
          tx.playground.emplace_back(request::Trigger{key});
        }
      });
      box = std::move(box).child(std::move(row));
    }
    out = std::move(out).child(std::move(box));
  }
  // The spacer takes the height left over and keeps the hint at the bottom of the column.
  return std::move(out)
      .child(el::spacer())
      .child(el::text(side.hint)
                 .key("playground-hint")
                 .font(font(11.5f, 600))
                 .color(t.text_dim)
                 .px(4)
                 .wrap());
}

// Here x is the strip's left end, not the separator's position; the caller has already subtracted
// the overlap.
El sidebar_edge(float x, float total, float height) {
  return edge("playground-sidebar-edge", controls::Edge::Sidebar, x, total, height);
}

El side_edge(float x, float total, float height) {
  return edge("playground-side-edge", controls::Edge::Side, x, total, height);
}

}  // namespace quarl::playground::view
