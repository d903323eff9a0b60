// The open playground's part of key routing: its toggle shortcut, a story that takes typed text
// first, the sidebar's filter field, the side panel and the list's navigation keys; and which
// region the focus puts the keyboard in.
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
#include "playground/request.h"
#include "runtime/commit/stage_id.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/types.h"
#include "runtime/window_state.h"
#include "shortcuts/parse.h"

namespace quarl::runtime {
namespace {

using edit::keys::KeyEvent;
using edit::keys::Named;

bool id_is(const types::Node& n, std::string_view id) { return n.key && *n.key == id; }

}  // namespace

// True only when the playground is open, the app state exists and the browser finds its story
// typing under the current handler states. playground_keys asks this before it reads any
// navigation key, so letters typed into a story are not taken for list shortcuts.
bool WindowState::stage_first() {
  if (!playground.browser || !playground.browser->open() || !state.has_value()) return false;
  states::States st = handler_states();
  return playground.browser->typing(st);
}

// Drops the focus before giving the region, so no focused node is left to contradict the list.
void WindowState::to_list() {
  set_focus(std::nullopt, true);
  give_region(playground_host::Region::List);
}

// Gives the path of the first node keyed as the filter, since the caller passes it on to
// set_focus; none when the list holds no such node.
std::optional<std::string> WindowState::key_path(std::span<const types::Node> list) {
  for (const types::Node& n : list)
    if (id_is(n, "playground-filter")) return n.path;
  return std::nullopt;
}

// The region follows the focus only when the focus has changed, did not come from hovering and
// resolves to a node. A region given while nothing is focused therefore stays as it is.
void WindowState::sync_region() {
  if (!playground.browser) return;
  const bool changed = playground.browser->see_focus(input.focus);
  const std::optional<std::uint32_t> at = input.focus ? node(*input.focus) : std::nullopt;
  if (!changed || input.hover_focus || !at) return;
  using playground_host::Region;
  // Both climbs start at the focused node itself and go up through the parents. The side panel is
  // tried first, and the second climb runs only if it found nothing; a node under neither leaves
  // the region at List.
  Region region = Region::List;
  for (std::optional<std::uint32_t> i = at; i && region == Region::List;
       i = layout.nodes[*i].parent)
    if (id_is(layout.nodes[*i], "playground-side")) region = Region::Side;
  for (std::optional<std::uint32_t> i = at; i && region == Region::List;
       i = layout.nodes[*i].parent)
    if (layout.nodes[*i].key && playground::is_stage(*layout.nodes[*i].key)) region = Region::Stage;
  // The exchange yields the old region, so a redraw is asked for only when the region differs.
  if (std::exchange(playground.browser->region, region) != region) dirty = true;
}

// Collects paths in node order, and that order is the one the stepping at the end of
// playground_keys follows. Nodes count when they are focusable or editable, reachable, and the
// side panel or something below it.
std::vector<std::string> WindowState::playground_side() const {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const types::Node& n = layout.nodes[i];
    if (!((n.focus && n.focus->focusable) || (n.input && n.input->on_edit)) || !reachable(i))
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

// Nothing returned means the key was not used here and may go on to others; true means it was
// taken. The order of the checks is the priority between the takers.
std::optional<bool> WindowState::playground_keys(const KeyEvent& event, bool repeat,
                                                 el::tx::Tx& sink) {
  if (!playground.browser) return std::nullopt;
  playground_host::Playground& pg = *playground.browser;
  // Tested before the open check, so the shortcut works on a closed playground too. A held key is
  // still taken but sends no further toggle.
  if (!pg.no_toggle_key && pg.toggle_key && pg.toggle_key->matches_key(event)) {
    if (!repeat) sink.playground.emplace_back(playground::request::Toggle{});
    return true;
  }
  if (!pg.open()) return std::nullopt;
  if (stage_first() && app_key_taken(event, sink, false)) return true;
  // Must come before the navigation below, which reads pg.region.
  sync_region();

  const bool plain = !event.cmd && !event.ctrl && !event.alt && !event.shift;
  const std::optional<Named> name = event.key.name();
  if (const std::optional<FocusedInput> focused = focused_input()) {
    const bool filter = focused->index && id_is(layout.nodes[*focused->index], "playground-filter");
    // Another input, or the filter with a modifier held, keeps its keys: returning nothing lets
    // the typing go on.
    if (!filter || !plain || !focused->input->on_edit || !state.has_value()) return std::nullopt;
    if (name == Named::Escape) {
      const auto binding = focused->input->on_edit;
      states::States st = handler_states();
      edit::TextEdit& field = binding(st);
      // Escape works in two steps: the first press empties the filter, and the next, finding it
      // empty, drops the focus.
      if (!field.text.view().empty()) {
        field.replace_text("");
        dirty = true;
      } else {
        set_focus(std::nullopt, true);
      }
      return true;
    }
    // The focus leaves the filter even when no entry is shown or matches; only the selection is
    // skipped then.
    if (name == Named::Down || name == Named::Enter) {
      const std::optional<std::size_t> entry =
          name == Named::Down ? pg.first_shown() : pg.first_match();
      if (entry) sink.playground.emplace_back(playground::request::Select{*entry});
      set_focus(std::nullopt, true);
      return true;
    }
    return std::nullopt;
  }

  const std::optional<std::uint32_t> at = input.focus ? node(*input.focus) : std::nullopt;
  if (!input.hover_focus && at && layout.nodes[*at].key &&
      layout.nodes[*at].key->starts_with("playground-slot-")) {
    if (name == Named::Escape || name == Named::Tab) {
      to_list();
      return true;
    }
    // A slot key that side_key does not take falls through to the general navigation.
    if (pg.side_key(event, sink)) return true;
  }

  const std::vector<std::string> side = playground_side();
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
          // An empty panel still becomes the region, only without a focused element.
          if (!side.empty()) set_focus(side.front(), true);
          give_region(playground_host::Region::Side);
          return true;
        } else if constexpr (std::is_same_v<A, nav::FocusStage>) {
          set_focus(std::nullopt, true);
          give_region(playground_host::Region::Stage);
          return true;
        } else if constexpr (std::is_same_v<A, nav::FocusFilter>) {
          const std::optional<std::string> filter = key_path(layout.nodes);
          // With no filter among the nodes the key is passed on rather than swallowed.
          if (!filter) return std::nullopt;
          set_focus(*filter, true);
          return true;
        } else if constexpr (std::is_same_v<A, nav::ToList>) {
          to_list();
          return true;
        } else {
          if (side.empty()) return true;
          const auto n = static_cast<std::int64_t>(side.size());
          std::optional<std::int64_t> here;
          // A focus that came from hovering does not count as a position, so stepping then starts
          // from an end.
          for (std::int64_t k = 0; input.focus && !input.hover_focus && k < n && !here; ++k)
            if (side[static_cast<std::size_t>(k)] == *input.focus) here = k;
          // The second modulo is needed because % keeps the sign of a negative left side: with n =
          // 4, here = 0 and by = -1 it gives -1 + 4 = 3, the last element, and by = 1 from 3 gives
          // 0. With no position, going back starts at the last element and going forward at the
          // first.
          const std::int64_t next = here ? (((*here + a.by) % n) + n) % n : (a.by < 1 ? n - 1 : 0);
          const std::string& to = side[static_cast<std::size_t>(next)];
          set_focus(to, true);
          sink.scroll_into_view(to);
          return true;
        }
      },
      answer);
}

}  // namespace quarl::runtime
