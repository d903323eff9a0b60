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
el::El closed(el::El app, const tok::Palette& theme, std::string status, float width, float height);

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

  const std::size_t scenes = live.scenes.size();
  const bool valid = live.current < live.entries();
  const bool scene = live.current < scenes;
  using PageOf = Page<A>;
  const typename PageOf::View* plain = nullptr;
  StatefulPage* page = nullptr;
  PageValue* page_state = nullptr;
  if (valid && !scene) {
    auto& kind = live.pages[live.current - scenes].kind;
    plain = std::get_if<typename PageOf::View>(&kind);
    if (auto* s = std::get_if<typename PageOf::Stateful>(&kind)) {
      page = s->page.get();
      page_state = live.page_states[live.current - scenes].get();
    }
  }

  stage::Stage kind = stage::Stage::Framed;
  if (scene) {
    for (const auto& [at, k] : live.stages)
      if (at == live.current) {
        kind = k;
        break;
      }
  } else if (page) {
    kind = page->stage();
  }
  std::optional<std::pair<float, float>> fixed;
  if (page && page_state) fixed = page->fixed_size();
  std::optional<std::pair<float, float>> preset;
  if (live.size > 0 && live.size <= live.sizes.size()) preset = live.sizes[live.size - 1].second;
  const StageBox box = stage_box(kind, fixed, preset, stage_w, height);

  const std::pair<bool, bool> stage_look{stage_dark, live.reduce_motion};
  std::optional<el::El> content;
  if (live.staged) {
    if (live.app_view)
      content = in_story(cx, stage_look, [&](runtime::ViewContext& c) {
        return live.app_view(live.staged->state, c);
      });
  } else if (plain && plain->view) {
    content =
        in_story(cx, stage_look, [&](runtime::ViewContext& c) { return plain->view(app, c); });
  } else if (page && page_state) {
    content = in_story(cx, stage_look,
                       [&](runtime::ViewContext& c) { return page->view(*page_state, c); });
  }

  SideColumn side;
  side.current = live.current;
  if (valid) side.title = title_lines(live.name(live.current), scene);
  if (live.staged) {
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
      break;
    }
  } else if (page && page_state) {
    side.slot_takes_keys = page->takes_side_keys();
    side.slot = in_story(cx, std::nullopt, [&](runtime::ViewContext& c) {
      return page->side_view(*page_state, live.side_flag, c);
    });
  }
  if (valid) side.variants = live.variant_names(live.current);
  side.picked = live.current < live.picked.size() ? live.picked[live.current] : 0;
  side.triggers = live.triggers();
  const bool controls = !side.variants.empty() || side.slot || !side.triggers.empty();
  side.hint = hint(live.region, controls, side.variants.size());

  // The insets travel as the bits of (leading, top, trailing).
  const float top =
      std::bit_cast<float>(cx.chrome_insets[0]) > 0 ? std::bit_cast<float>(cx.chrome_insets[1]) : 0;
  el::El root =
      el::El()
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
  return root;
}

}  // namespace quarl::playground::view
