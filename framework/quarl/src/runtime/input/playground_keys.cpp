// The open playground's part of key routing: its toggle shortcut, a story that takes typed text
// first, the sidebar's filter field, the side panel and the list's navigation keys; and which
// region the focus puts the keyboard in.
#include "runtime/input/playground_keys.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/focus.h"
#include "el/input.h"
#include "el/tx.h"
#include "playground_base/request.h"
#include "runtime/commit/stage_id.h"
#include "runtime/focus/focus.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/keys.h"
#include "runtime/input/press.h"
#include "runtime/input/routing.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "shortcuts/parse.h"

namespace quarl::runtime {
namespace {

using edit::keys::KeyEvent;
using edit::keys::Named;

// Decides which keys the playground keeps and which part of it they act on. playground_keys
// returns true for a key it used and nullopt for one it leaves alone; it tries the toggle, a
// typing story, the focused input, a focused slot and lastly the browser's nav. The browser's
// region says whether list, side panel or stage has the keyboard: sync_region derives it from a
// changed focus, while to_list and some nav answers set it through give_region. route_stage_key
// borrows the stage region for a single key.
bool id_is(const types::Node& n, std::string_view id) { return n.key && *n.key == id; }

}  // namespace

bool stage_first(WindowState& w) {
  if (!w.playground.browser || !w.playground.browser->open() || !w.state.has_value()) return false;
  return w.playground.browser->typing(w.state);
}

// The region is set explicitly, as sync_region leaves it alone when nothing is focused.
void to_list(WindowState& w) {
  set_focus(w, std::nullopt, true);
  give_region(w, playground_host::Region::List);
}

// Gives the path of the first node keyed as the filter field; none when the layout has no such
// node.
std::optional<std::string> key_path(std::span<const types::Node> list) {
  for (const types::Node& n : list)
    if (id_is(n, "playground-filter")) return n.path;
  return std::nullopt;
}

// Moves the region only when the focus changed to a live node and did not come from hovering.
// Losing the focus keeps the region, so list or stage can hold the keyboard with no element
// focused.
void sync_region(WindowState& w) {
  if (!w.playground.browser) return;
  // Called ahead of the early return, so the browser is told of the focus even when the region
  // stays.
  const bool changed = w.playground.browser->see_focus(w.input.focus);
  const std::optional<std::uint32_t> at =
      w.input.focus ? routing::node(w.layout, w.motion, *w.input.focus) : std::nullopt;
  if (!changed || w.input.hover_focus || !at) return;
  using playground_host::Region;
  // List stands when neither climb finds a marked ancestor. The side panel is looked for first, so
  // it wins if both are found.
  Region region = Region::List;
  for (std::optional<std::uint32_t> i = at; i && region == Region::List;
       i = w.layout.nodes[*i].parent)
    if (id_is(w.layout.nodes[*i], "playground-side")) region = Region::Side;
  for (std::optional<std::uint32_t> i = at; i && region == Region::List;
       i = w.layout.nodes[*i].parent)
    if (w.layout.nodes[*i].key && playground::is_stage(*w.layout.nodes[*i].key))
      region = Region::Stage;
  if (std::exchange(w.playground.browser->region, region) != region) w.dirty = true;
}

// With the playground open, region and stage_keys are changed around the one route_key call and
// put back after it.
bool route_stage_key(WindowState& w, const KeyEvent& event, el::tx::Tx& sink) {
  if (!w.playground.browser || !w.playground.browser->open())
    return route_key(w, event, false, sink);
  playground_host::Playground& pg = *w.playground.browser;
  const playground_host::Region region = pg.region;
  // A focus outside the stage (a sidebar row) would take the story's key: it steps aside.
  std::optional<std::string> taken;
  if (const std::optional<std::uint32_t> at =
          w.input.focus ? routing::node(w.layout, w.motion, *w.input.focus) : std::nullopt) {
    bool staged = false;
    for (std::optional<std::uint32_t> i = at; i && !staged; i = w.layout.nodes[*i].parent)
      staged = w.layout.nodes[*i].key && playground::is_stage(*w.layout.nodes[*i].key);
    // Only a live focus outside the stage is set aside; one within the stage stays and receives
    // the key.
    if (!staged) taken = std::exchange(w.input.focus, std::nullopt);
  }
  pg.region = playground_host::Region::Stage;
  pg.stage_keys = true;
  const bool used = route_key(w, event, false, sink);
  pg.stage_keys = false;
  // If routing the key focused something, that focus stands and the old path is dropped. Otherwise
  // the old one returns, and see_focus is told so that sync_region does not take it for a change.
  if (taken && !w.input.focus) {
    w.input.focus = std::move(taken);
    pg.see_focus(w.input.focus);
  }
  pg.region = region;
  return used;
}

// Paths in tree order, which the moves in playground_keys follow. The climb starts at the node
// itself, so a focusable panel is in its own list.
std::vector<std::string> playground_side(const InputState& input, const MotionState& motion,
                                         const LayoutState& layout) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& n = layout.nodes[i];
    if (!((n.focus && n.focus->focusable) || (n.input && n.input->on_edit)) ||
        !focus_order::reachable(input, layout, motion, i))
      continue;
    for (std::optional<std::uint32_t> up = i; up; up = layout.nodes[*up].parent) {
      if (id_is(layout.nodes[*up], "playground-side")) {
        out.push_back(n.path);
        break;
      }
    }
  }
  return out;
}

std::optional<bool> playground_keys(WindowState& w, const KeyEvent& event, bool repeat,
                                    el::tx::Tx& sink) {
  if (!w.playground.browser) return std::nullopt;
  playground_host::Playground& pg = *w.playground.browser;
  // Checked before open(), so the shortcut works on a closed playground too. A repeat is taken
  // without toggling, or holding the key would flip it back and forth.
  if (!pg.no_toggle_key && pg.toggle_key && pg.toggle_key->matches_key(event)) {
    if (!repeat) sink.toggle_playground();
    return true;
  }
  if (!pg.open()) return std::nullopt;
  // A typing story comes before the navigation below, so letters meant for it do not move through
  // the list.
  if (stage_first(w) && app_key_taken(w, event, sink, false)) return true;
  sync_region(w);

  const bool plain = !event.cmd && !event.ctrl && !event.alt && !event.shift;
  const std::optional<Named> name = event.key.name();
  if (const std::optional<FocusedInput> focused = focused_input(w.input, w.motion, w.layout)) {
    const bool filter =
        focused->index && id_is(w.layout.nodes[*focused->index], "playground-filter");
    // Keys in another input, and keys with a modifier in the filter, are left alone here, so
    // editing text does not navigate.
    if (!filter || !plain || !focused->input->on_edit || !w.state.has_value()) return std::nullopt;
    if (name == Named::Escape) {
      const auto binding = focused->input->on_edit;
      states::States st = handler_states(w);
      edit::TextEdit& field = binding(st);
      // Escape works in two steps: the first press clears the text and keeps the focus, the next
      // finds the field empty and drops the focus.
      if (!field.text.view().empty()) {
        field.replace_text("");
        w.dirty = true;
      } else {
        set_focus(w, std::nullopt, true);
      }
      return true;
    }
    if (name == Named::Down || name == Named::Enter) {
      // With no entry to select, the focus still leaves the field and the key is taken.
      const std::optional<std::size_t> entry =
          name == Named::Down ? pg.first_shown() : pg.first_match();
      if (entry) sink.playground.emplace_back(playground::request::Select{*entry});
      set_focus(w, std::nullopt, true);
      return true;
    }
    return std::nullopt;
  }

  const std::optional<std::uint32_t> at =
      w.input.focus ? routing::node(w.layout, w.motion, *w.input.focus) : std::nullopt;
  // A slot focused by hovering does not count. A key that side_key refuses goes on to nav.
  if (!w.input.hover_focus && at && w.layout.nodes[*at].key &&
      w.layout.nodes[*at].key->starts_with("playground-slot-")) {
    if (name == Named::Escape || name == Named::Tab) {
      to_list(w);
      return true;
    }
    if (pg.side_key(event, sink)) return true;
  }

  // Gathered once, so nav and the move through the panel below work from the same list.
  const std::vector<std::string> side = playground_side(w.input, w.motion, w.layout);
  const playground_host::Nav answer =
      pg.nav(event, pg.region == playground_host::Region::Stage, side);
  return std::visit(
      [&]<class A>(const A& a) -> std::optional<bool> {
        namespace nav = playground_host::nav;
        if constexpr (std::is_same_v<A, nav::Nothing>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<A, nav::Swallow>) {
          return true;
        } else if constexpr (std::is_same_v<A, nav::Ask>) {
          // A replay or a trigger is not repeated by a held key.
          const bool repeatable = std::holds_alternative<playground::request::Replay>(a.request) ||
                                  std::holds_alternative<playground::request::Trigger>(a.request);
          if (!(repeat && repeatable)) sink.playground.push_back(a.request);
          return true;
        } else if constexpr (std::is_same_v<A, nav::FocusSide>) {
          // An empty panel still gets the region, though there is nothing to focus.
          if (!side.empty()) set_focus(w, side.front(), true);
          give_region(w, playground_host::Region::Side);
          return true;
        } else if constexpr (std::is_same_v<A, nav::FocusStage>) {
          set_focus(w, std::nullopt, true);
          give_region(w, playground_host::Region::Stage);
          return true;
        } else if constexpr (std::is_same_v<A, nav::FocusFilter>) {
          const std::optional<std::string> filter = key_path(w.layout.nodes);
          // Without a filter field in the layout the key is given back, not swallowed.
          if (!filter) return std::nullopt;
          set_focus(w, *filter, true);
          return true;
        } else if constexpr (std::is_same_v<A, nav::ToList>) {
          to_list(w);
          return true;
        } else {
          if (side.empty()) return true;
          const auto n = static_cast<std::int64_t>(side.size());
          std::optional<std::int64_t> here;
          // A focus that came from hovering or lies outside the panel counts as no position.
          for (std::int64_t k = 0; w.input.focus && !w.input.hover_focus && k < n && !here; ++k)
            if (side[static_cast<std::size_t>(k)] == *w.input.focus) here = k;
          // The second % is needed because % keeps the sign: with 3 entries, from 0 by -1, -1 % 3
          // is -1, plus 3 is 2, the last entry. From 2 by 1, 3 % 3 wraps to 0. With no position, a
          // forward move starts at the first entry and a backward one at the last.
          const std::int64_t next = here ? (((*here + a.by) % n) + n) % n : (a.by < 1 ? n - 1 : 0);
          const std::string& to = side[static_cast<std::size_t>(next)];
          set_focus(w, to, true);
          sink.scroll_into_view(to);
          return true;
        }
      },
      answer);
}

}  // namespace quarl::runtime
