// Key routing: the stages a pressed key walks until one takes it (element key handlers, the default
// button, the playground, the application's key function, the focused text input, Tab, Escape
// in a modal, adjustment and activation, editing, page scrolling), and the lookups it asks.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "runtime/action.h"
#include "runtime/input_click.h"
#include "runtime/playground_host.h"
#include "runtime/runtime.h"
#include "runtime/scroll_state.h"
#include "runtime/types.h"

namespace quarl::runtime {
namespace {

using edit::keys::Key;
using edit::keys::KeyEvent;
using edit::keys::Named;

bool is(const Key& key, Named named) { return key.name() == named; }

bool command_held(const KeyEvent& e) { return e.cmd || e.alt || e.ctrl || e.logo; }

bool navigation(const Key& key) {
  const std::optional<Named> n = key.name();
  return n &&
         (*n == Named::Left || *n == Named::Right || *n == Named::Up || *n == Named::Down ||
          *n == Named::Home || *n == Named::End || *n == Named::PageUp || *n == Named::PageDown);
}

// Keys the text input never sees.
bool never_edited(const Key& key) {
  const std::optional<Named> n = key.name();
  return n && (*n == Named::PageUp || *n == Named::PageDown || *n == Named::Insert ||
               *n == Named::PrintScreen || *n == Named::ScrollLock || *n == Named::Pause ||
               *n == Named::Tab || *n == Named::Function || *n == Named::ContextMenu);
}

bool goes_to_input(const KeyEvent& e, const edit::TextEdit* edit) {
  if (never_edited(e.key)) return false;
  if (e.key.kind == Key::Kind::Command) {
    const std::optional<char> c = e.edit_command();
    if (c == 'a' || c == 'c' || c == 'x' || c == 'z') return true;
    if (c == 'b' || c == 'i' || c == 'u') return edit && edit->format_chord(e).has_value();
    return false;
  }
  if (e.key.kind == Key::Kind::Character && (e.cmd || e.ctrl))
    return e.control_binding().has_value();
  return true;
}

}  // namespace

void Runtime::queue_key(edit::keys::KeyEvent event, bool to_stage) {
  suppress_tip();
  if (is(event.key, Named::Escape) && cancel_drag()) return;
  actions.push(action::kind::Key{std::move(event), false, to_stage});
}

bool Runtime::key_secret() {
  const std::optional<FocusedInput> f = focused_input();
  if (!f) return false;
  if (f->input->edit.secure) return true;
  if (!f->input->on_edit || !state.has_value()) return false;
  states::States st = handler_states();
  return f->input->on_edit(st).secure;
}

std::optional<std::string> Runtime::focused_key() const {
  if (!focus) return std::nullopt;
  for (const types::Node& n : nodes) {
    if (n.path != *focus) continue;
    if (n.key) return n.key;
    break;
  }
  const std::size_t cut = focus->rfind('/');
  return cut == std::string::npos ? *focus : focus->substr(cut + 1);
}

bool Runtime::pageable(std::uint32_t i) const {
  if (i >= nodes.size()) return false;
  const types::Node& n = nodes[i];
  if (n.cold->scroll == types::ScrollViewport::None &&
      n.cold->scroll_x_kind == types::ScrollXKind::None)
    return false;
  if (subtree_exiting(i) || input_blocked(i)) return false;
  const auto s = scrolls.find(n.id.value);
  return s != scrolls.end() && s->second.max_y > 0.5;
}

bool Runtime::route_key(const edit::keys::KeyEvent& event, bool repeat, el::tx::Tx& sink) {
  const bool focused_at_entry = focus.has_value();
  // Modifier keys are routed with their releases.
  if (event.key.kind == Key::Kind::Modifier) return false;
  if (!command_held(event) && (navigation(event.key) || is(event.key, Named::Tab)))
    focus_ring = true;
  if ((is(event.key, Named::Enter) || is(event.key, Named::Escape)) && composing()) return true;

  // The focused element as the later stages consider it.
  const std::optional<std::uint32_t> at = focus ? node(*focus) : std::nullopt;
  const std::optional<FocusedInput> input = focused_input();
  const bool usable = at && reachable(*at) &&
                      ((nodes[*at].focus && nodes[*at].focus->focusable) ||
                       (nodes[*at].input && nodes[*at].input->on_edit));

  if (usable && !input && state.has_value() && element_keys(*at, event, sink)) return true;

  if (is(event.key, Named::Enter) && !command_held(event) && !event.shift && !input &&
      !(at && takes_return(*at)) && press_default_button(sink))
    return true;

  if (!focused_at_entry && app_key_taken(event, sink)) return true;

  if (input) input_click.clear_last();

  if (!command_held(event)) {
    if (is(event.key, Named::Tab)) {
      if (tab_move(event.shift)) return true;
      if (modal_index) return true;
    }
    if (is(event.key, Named::Escape) && modal_index) {
      if (!repeat) dismiss_modal(sink);
      return true;
    }
    const bool trimmed_text =
        event.key.kind == Key::Kind::Character &&
        event.key.text.view().find_first_not_of(" \t\n\r") != std::string_view::npos;
    if (usable && (!event.shift || trimmed_text) && state.has_value()) {
      if (std::optional<bool> taken = element_builtin(*at, input.has_value(), event, repeat, sink))
        return *taken;
    }
  }

  if (goes_to_input(event, input ? &input->input->edit : nullptr) &&
      with_focused(event, repeat, sink))
    return true;
  if (focused_at_entry && app_key_taken(event, sink)) return true;

  if (!event.cmd && !event.alt && !event.ctrl &&
      (is(event.key, Named::Home) || is(event.key, Named::End) || is(event.key, Named::PageUp) ||
       is(event.key, Named::PageDown)) &&
      page(event))
    return true;

  if (is(event.key, Named::Escape) && !event.shift && !command_held(event) && playground &&
      playground->open()) {
    sink.playground.emplace_back(playground::request::Close{});
    return true;
  }
  return false;
}

// Stage 5: the key handlers from the focused element up, nearest first.
bool Runtime::element_keys(std::uint32_t at, const edit::keys::KeyEvent& event, el::tx::Tx& sink) {
  std::vector<el::Closure<bool(states::States&, const KeyEvent&, el::tx::Tx&)>> handlers;
  for (std::optional<std::uint32_t> i = at; i; i = nodes[*i].parent) {
    if (input_blocked(*i) || subtree_exiting(*i)) break;
    if (nodes[*i].focus && nodes[*i].focus->on_key) handlers.push_back(nodes[*i].focus->on_key);
  }
  for (const auto& handler : handlers) {
    states::States st = handler_states();
    if (handler(st, event, sink)) return true;
  }
  return false;
}

bool Runtime::app_key_taken(const edit::keys::KeyEvent& event, el::tx::Tx& sink) {
  if (!app_key || !state.has_value()) return false;
  const auto handler = app_key;
  states::States st = handler_states();
  if (!handler(st, event, sink)) return false;
  log_input_line(key_secret() ? std::string("key [redacted]")
                              : "key " + edit::keys::debug_form(event));
  return true;
}

// Combo boxes and activation by Space or Return. None: the key goes on.
std::optional<bool> Runtime::element_builtin(std::uint32_t at, bool is_input,
                                             const edit::keys::KeyEvent& event, bool repeat,
                                             el::tx::Tx& sink) {
  const types::Node& n = nodes[at];
  if (is_input) return std::nullopt;
  const auto press = n.handlers->on_press;
  if (n.role == "combobox" && (is(event.key, Named::Up) || is(event.key, Named::Down))) {
    if (!repeat && press) {
      states::States st = handler_states();
      press(st, sink);
    }
    return true;
  }
  const bool space = event.key.kind == Key::Kind::Character && event.key.text.view() == " ";
  if (space || (is(event.key, Named::Enter) && takes_return(at))) {
    if (!repeat && press) {
      states::States st = handler_states();
      press(st, sink);
    }
    return true;
  }
  return std::nullopt;
}

// Tab and Shift+Tab through the tab order, wrapping; false over an empty order.
bool Runtime::tab_move(bool back) {
  const std::vector<std::uint32_t> order = tab_order();
  if (order.empty()) return false;
  std::optional<std::size_t> here;
  for (std::size_t k = 0; k < order.size() && focus && !here; ++k)
    if (nodes[order[k]].path == *focus) here = k;
  const std::size_t n = order.size();
  const std::size_t next = !here  ? (back ? n - 1 : 0)
                           : back ? (*here + n - 1) % n
                                  : (*here + 1) % n;
  set_focus(nodes[order[next]].path, true);
  return true;
}

void Runtime::dismiss_modal(el::tx::Tx& sink) {
  set_focus(std::nullopt, focus_ring);
  if (!modal_index || *modal_index >= nodes.size() || !state.has_value()) return;
  const auto handler = nodes[*modal_index].handlers->dismiss;
  if (!handler) return;
  states::States st = handler_states();
  handler(st, sink);
}

// Stage 14: Home, End, PageUp and PageDown scroll a pageable scroller: the focused element's,
// else the one under the pointer, else the first.
bool Runtime::page(const edit::keys::KeyEvent& event) {
  const auto pageable_from = [&](std::optional<std::uint32_t> i) -> std::optional<std::uint32_t> {
    for (; i; i = nodes[*i].parent)
      if (pageable(*i)) return i;
    return std::nullopt;
  };
  std::optional<std::uint32_t> found;
  if (focus) {
    std::string path = *focus;
    std::optional<std::uint32_t> at = node(path);
    while (!at) {
      const std::size_t cut = path.rfind('/');
      if (cut == std::string::npos) break;
      path.resize(cut);
      at = node(path);
    }
    found = pageable_from(at);
  }
  if (!found && pointer && (*pointer)[0] >= 0 && (*pointer)[1] >= 0 &&
      (*pointer)[0] < viewport[0] && (*pointer)[1] < viewport[1]) {
    for (std::uint32_t k = static_cast<std::uint32_t>(nodes.size()); k-- > 0;) {
      const types::Node& n = nodes[k];
      if (n.cold->scroll == types::ScrollViewport::None || n.hidden || subtree_exiting(k) ||
          input_blocked(k) || !node_contains(k, (*pointer)[0], (*pointer)[1]))
        continue;
      const auto id = index_of_id.find(n.id.value);
      if (id != index_of_id.end()) found = pageable_from(id->second);
      break;
    }
  }
  for (std::uint32_t k = 0; !found && k < nodes.size(); ++k)
    if (pageable(k)) found = k;
  if (!found) return false;

  if (!hold_released && layout_in_motion()) hold_released = true;
  hover_hold = false;
  drop_scroll_holds();
  types::ScrollState& s = scrolls.find(nodes[*found].id.value)->second;
  const double height = nodes[*found].rect.h;
  const Named k = *event.key.name();
  const double to = k == Named::PageDown ? s.offset_y + 0.9 * height
                    : k == Named::PageUp ? s.offset_y - 0.9 * height
                    : k == Named::Home   ? 0.0
                                         : s.max_y;
  s.offset_y = std::clamp(to, 0.0, std::max(s.max_y, 0.0));
  s.velocity_y = 0;
  s.glide_y.reset();
  s.wheel_moved = true;
  s.stuck = nodes[*found].cold->scroll == types::ScrollViewport::SticksToBottom &&
            s.offset_y >= s.max_y - 0.5;
  log_input_line("page " + edit::keys::debug_form(event));
  return true;
}

// The focused input's edit by a key: the repeat drops submitting and leaving, and a secure edit
// never hands its text to the clipboard.
bool Runtime::with_focused(const edit::keys::KeyEvent& event, bool repeat, el::tx::Tx& sink) {
  return focused_edit([&](edit::TextEdit& model) { return model.key(event); }, sink, repeat);
}

}  // namespace quarl::runtime
