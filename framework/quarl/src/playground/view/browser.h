// The window's root while a story browser is attached: the application with the bar that opens
// the browser, or the browser itself: the sidebar, the stage showing the story, the side column.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "color/color.h"
#include "el/el.h"
#include "playground/playground.h"
#include "playground/stage.h"
#include "playground_base/widths.h"
#include "runtime/state/app_state.h"
#include "runtime/state/cx.h"
#include "runtime/state/playground_host.h"
#include "shortcuts/parse.h"
#include "tokens/tokens.h"

namespace quarl::playground::view {

using Region = runtime::playground_host::Region;

// "1 story", "12 stories" and the toggle key's caps, each only when there is one.
std::string status_text(std::size_t stories, const std::optional<shortcuts::parse::Shortcut>& key);
// The application's view above the bar that opens the browser.
el::El closed(el::El app, const tok::Palette& theme, std::string_view status, float width,
              float height);

// The keyboard hint of a region; `controls` says the story has controls to Tab to.
std::string hint(Region region, bool controls, std::size_t variants);

enum class Frame : std::uint8_t { None, Outline, Dash };
struct StageBox {
  stage::Stage kind = stage::Stage::Framed;
  float w = 0, h = 0;
  Frame frame = Frame::None;
};
// The stage's size and frame in a stage area `area_w` x `area_h`: a fixed size, else the preset.
StageBox stage_box(stage::Stage kind, std::optional<std::pair<float, float>> fixed,
                   std::optional<std::pair<float, float>> preset, float area_w, float area_h);

struct Look2 {
  tok::Palette window, stage;
  bool app_dark = false;
  color::Color accent, focus;
};

// The stage area holding the story's content, `content` none for the empty-stage text.
el::El stage_area(const Look2& look, const StageBox& box, std::optional<el::El> content,
                  std::uint32_t generation, bool ring, float width, float height);

struct SideColumn {
  std::optional<std::pair<std::string, std::string>> title;  // group line, name line
  std::optional<el::El> slot;
  bool slot_takes_keys = false;
  std::size_t current = 0;
  std::vector<std::string> variants;
  std::size_t picked = 0;
  std::vector<std::pair<char, std::string>> triggers;
  std::string hint;
};
el::El side_column(const Look2& look, SideColumn side, float top_inset, float width, float height);

// The resize edge of the sidebar or of the side column in a window `total` points wide, at `x`.
el::El sidebar_edge(float x, float total, float height);
el::El side_edge(float x, float total, float height);

// The title's two lines: the group with its separators shown as " › ", and the leaf.
std::pair<std::string, std::string> title_lines(std::string_view name, bool scene);

// Calls into a story under a context of its own: `stage` gives it the stage's appearance and
// motion and no insets; the reads and what it set come back into `cx`, the window's settings stay.
template <class F>
el::El in_story(runtime::ViewContext& cx, std::optional<std::pair<bool, bool>> stage, F&& call) {
  runtime::ViewContext story = cx.retype<runtime::AppState>();
  if (stage) {
    story.dark = stage->first;
    story.reduced_motion = story.reduced_motion || stage->second;
    story.title_bar_inset = 0;
    story.chrome_insets = {};
  }
  const bool dark = cx.dark, reduced = cx.reduced_motion;
  el::El out = std::forward<F>(call)(story);
  cx.absorb(std::move(story));
  if (stage) {
    cx.dark = dark;
    if (stage->second) cx.reduced_motion = reduced;
  }
  return out;
}

// The current entry when it is a page: a plain one, or a stateful one and its state.
template <class A>
struct PageNow {
  const typename Page<A>::View* plain = nullptr;
  StatefulPage* page = nullptr;
  PageValue* state = nullptr;
};

template <class A, class L>
PageNow<A> page_now(L& live) {
  PageNow<A> out;
  const std::size_t scenes = live.scenes.size();
  if (live.current < scenes || live.current >= live.entries()) return out;
  auto& kind = live.pages[live.current - scenes].kind;
  out.plain = std::get_if<typename Page<A>::View>(&kind);
  if (auto* s = std::get_if<typename Page<A>::Stateful>(&kind)) {
    out.page = s->page.get();
    out.state = live.page_states[live.current - scenes].get();
  }
  return out;
}

// The stage's kind, size and frame in the stage area.
template <class A, class L>
StageBox stage_of(const L& live, const PageNow<A>& now, float area_w, float area_h) {
  stage::Stage kind = stage::Stage::Framed;
  if (live.current < live.scenes.size()) {
    const auto found =
        std::ranges::find(live.stages, live.current, &std::pair<std::size_t, stage::Stage>::first);
    if (found != live.stages.end()) kind = found->second;
  } else if (now.page) {
    kind = now.page->stage();
  }
  std::optional<std::pair<float, float>> fixed;
  if (now.page && now.state) fixed = now.page->fixed_size();
  std::optional<std::pair<float, float>> preset;
  if (live.size > 0 && live.size <= live.sizes.size()) preset = live.sizes[live.size - 1].second;
  return stage_box(kind, fixed, preset, area_w, area_h);
}

// The story's own view on the stage: the staged scene's, the page's; none for the empty stage.
template <class A, class L>
std::optional<el::El> content_of(L& live, A& app, const PageNow<A>& now, runtime::ViewContext& cx,
                                 std::pair<bool, bool> look) {
  if (live.staged) {
    if (!live.app_view) return std::nullopt;
    return in_story(cx, look,
                    [&](runtime::ViewContext& c) { return live.app_view(live.staged->state, c); });
  }
  if (now.plain && now.plain->view)
    return in_story(cx, look, [&](runtime::ViewContext& c) { return now.plain->view(app, c); });
  if (now.page && now.state)
    return in_story(cx, look,
                    [&](runtime::ViewContext& c) { return now.page->view(*now.state, c); });
  return std::nullopt;
}

// The staged scene's side panel from its first registered side entry.
template <class A, class L>
void scene_side(L& live, A& app, runtime::ViewContext& cx, SideColumn& side) {
  for (auto& [at, s] : live.sides) {
    if (at != live.current) continue;
    side.slot_takes_keys = std::holds_alternative<typename Side<A>::Interactive>(s.kind);
    side.slot = in_story(cx, std::nullopt, [&](runtime::ViewContext& c) {
      return std::visit(
          [&](auto& v) -> el::El {
            using V = std::decay_t<decltype(v)>;
            if (!v.view) return el::El();
            if constexpr (std::is_same_v<V, typename Side<A>::View>) {
              return v.view(live.staged->state, c);
            } else if constexpr (std::is_same_v<V, typename Side<A>::WithApp>) {
              return v.view(live.staged->state, app, c);
            } else {
              return v.view(live.staged->state, live.side_flag, c);
            }
          },
          s.kind);
    });
    return;
  }
}

// What the side column shows of the current story.
template <class A, class L>
SideColumn side_of(L& live, A& app, const PageNow<A>& now, runtime::ViewContext& cx) {
  SideColumn side;
  side.current = live.current;
  const bool valid = live.current < live.entries();
  if (valid) side.title = title_lines(live.name(live.current), live.current < live.scenes.size());
  if (live.staged) {
    scene_side<A>(live, app, cx, side);
  } else if (now.page && now.state) {
    side.slot_takes_keys = now.page->takes_side_keys();
    side.slot = in_story(cx, std::nullopt, [&](runtime::ViewContext& c) {
      return now.page->side_view(*now.state, live.side_flag, c);
    });
  }
  if (valid) side.variants = live.variant_names(live.current);
  side.picked = live.current < live.picked.size() ? live.picked[live.current] : 0;
  side.triggers = live.triggers();
  const bool controls = !side.variants.empty() || side.slot || !side.triggers.empty();
  side.hint = hint(live.region, controls, side.variants.size());
  return side;
}

// The browser as the window shows it now, from the live model `L` over application state `A`.
template <class A, class L>
el::El browser(L& live, runtime::AppState& state, runtime::View& erased, runtime::ViewContext& cx,
               float width, float height) {
  A& app = state.as<A>();
  const bool app_dark = live.appearance ? live.appearance(app) : cx.dark;
  const tok::Palette window = tok::theme(app_dark);
  if (!live.is_open) {
    if (!live.bar) return erased(state, cx);
    return closed(erased(state, cx), window, status_text(live.order.size(), live.toggle_key), width,
                  height);
  }
  const auto [sidebar_w, side_w] =
      widths::clamp_pair(live.controls.sidebar_w, live.controls.side_w, width);
  const float stage_w = std::max(width - sidebar_w - side_w - 2, 0.0f);
  const bool stage_dark = live.dark_stage(app_dark);
  const Look2 look{window, tok::theme(stage_dark), app_dark, cx.accent(), cx.focus_colour()};
  const PageNow<A> now = page_now<A>(live);
  const StageBox box = stage_of<A>(live, now, stage_w, height);
  std::optional<el::El> content =
      content_of<A>(live, app, now, cx, {stage_dark, live.reduce_motion});
  SideColumn side = side_of<A>(live, app, now, cx);
  // The insets travel as the bits of (leading, top, trailing).
  const float top =
      std::bit_cast<float>(cx.chrome_insets[0]) > 0 ? std::bit_cast<float>(cx.chrome_insets[1]) : 0;
  return el::El()
      .key("playground")
      .size(width, height)
      .fill(window.bg)
      .child(live.sidebar(window, app_dark, cx.accent(), cx.title_bar_inset, sidebar_w, height))
      .child(el::El().size(1, height).fill(window.separator))
      .child(stage_area(look, box, std::move(content), live.generation,
                        live.region == Region::Stage, stage_w, height))
      .child(el::El().size(1, height).fill(window.separator))
      .child(side_column(look, std::move(side), top, side_w, height))
      .child(sidebar_edge(sidebar_w - 3, width, height))
      .child(side_edge(width - side_w - 4, width, height));
}

}  // namespace quarl::playground::view
