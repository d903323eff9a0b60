// Key routing: the stages a pressed key walks until one takes it (element key handlers, the default
// button, the playground, the application's key function, the focused text input, Tab, Escape
// in a modal, adjustment and activation, editing, page scrolling), and the lookups it asks.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clipboard/clipboard.h"
#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/focus.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/text_spec.h"
#include "el/tx.h"
#include "runtime/commit/relayout.h"
#include "runtime/commit/system_text.h"
#include "runtime/selection/select_all.h"
#include "runtime/selection/text_selection.h"
#include "runtime/state/action.h"
#include "runtime/state/input_click.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/window_state.h"
#include "text/engine/layout.h"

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

void WindowState::queue_key(edit::keys::KeyEvent event, bool to_stage) {
  suppress_tip();
  if (is(event.key, Named::Escape) && cancel_drag()) return;
  requests.actions.push(action::kind::Key{std::move(event), false, to_stage});
}

bool WindowState::key_secret() {
  const std::optional<FocusedInput> f = focused_input();
  if (!f) return false;
  if (f->input->edit.secure) return true;
  if (!f->input->on_edit || !state.has_value()) return false;
  states::States st = handler_states();
  return f->input->on_edit(st).secure;
}

std::optional<std::string> WindowState::focused_key() const {
  if (!input.focus) return std::nullopt;
  for (const types::Node& n : layout.nodes) {
    if (n.path != *input.focus) continue;
    // The link holding the keyboard names itself by its target.
    if (input.focused_link && n.text && *input.focused_link < (**n.text).links.size()) {
      const std::string& target = (**n.text).links[*input.focused_link].href;
      if (!target.empty()) return target;
    }
    if (n.key) return n.key;
    break;
  }
  const std::size_t cut = input.focus->rfind('/');
  return cut == std::string::npos ? *input.focus : input.focus->substr(cut + 1);
}

Rc<text::engine::Layout> WindowState::focused_layout() {
  if (!input.focus) return {};
  const std::optional<std::uint32_t> i = node(*input.focus);
  if (!i || !layout.nodes[*i].text || !layout.nodes[*i].input) return {};
  const types::Node& n = layout.nodes[*i];
  const el::InputSpec& spec = *n.input;
  std::string shown;
  if (spec.on_edit && state.has_value()) {
    states::States st = handler_states();
    shown = spec.on_edit(st).display().text;
  } else {
    shown = spec.edit.display().text;
  }
  // The last commit's layout while it still shows the same text.
  if (n.text_layout && (**n.text).source_text() == shown) return n.text_layout;
  if (!layout.text) return n.text_layout;
  types::Node copy = n;
  copy.text->make_mut().replace_content(shown);
  text_layout::SystemText system(*layout.text);
  relayout::lay_out_text_in_place(system, copy, layout.scale);
  return copy.text_layout;
}

bool WindowState::pageable(std::uint32_t i) const {
  if (i >= layout.nodes.size()) return false;
  const types::Node& n = layout.nodes[i];
  if (n.cold->scroll == types::ScrollViewport::None &&
      n.cold->scroll_x_kind == types::ScrollXKind::None)
    return false;
  if (subtree_exiting(i) || input_blocked(i)) return false;
  const auto s = scrolling.scrolls.find(n.id.value);
  return s != scrolling.scrolls.end() && s->second.max_y > 0.5;
}

bool WindowState::route_key(const edit::keys::KeyEvent& event, bool repeat, el::tx::Tx& sink) {
  sink.focused_key = focused_key();
  if (event.key.kind == Key::Kind::Modifier) return repeat ? false : route_modifier(event, sink);
  sink.key_repeat = repeat;
  // The ring and hover focus as they were when the key arrived.
  const bool ring_at_entry = input.focus_ring;
  const bool hover_at_entry = input.hover_focus;
  if (!command_held(event) && (navigation(event.key) || is(event.key, Named::Tab)))
    input.focus_ring = true;
  if ((is(event.key, Named::Enter) || is(event.key, Named::Escape)) && composing()) return true;
  const bool focused_at_entry = input.focus.has_value();

  // The focused element as the later stages consider it.
  const std::optional<std::uint32_t> at = input.focus ? node(*input.focus) : std::nullopt;
  const std::optional<FocusedInput> focused = focused_input();
  const bool usable = at && reachable(*at) &&
                      ((layout.nodes[*at].focus && layout.nodes[*at].focus->focusable) ||
                       (layout.nodes[*at].input && layout.nodes[*at].input->on_edit));
  const std::optional<std::uint32_t> physical = sink.physical_key;
  const auto builtin = [&] { sink.physical_key.reset(); };
  const auto shown = [&] { sink.physical_key = physical; };

  if (usable && !focused && state.has_value() && element_keys(*at, event, sink)) return true;

  builtin();
  if (is(event.key, Named::Enter) && !command_held(event) && !event.shift && !focused &&
      !(at && takes_return(*at)) && press_default_button(sink))
    return true;
  shown();

  if (const std::optional<bool> taken = playground_keys(event, repeat, sink)) return *taken;
  if (!focused_at_entry && !stage_first() && app_key_taken(event, sink, false)) return true;

  if (focused) {
    input.input_click.clear_last();
    if (focused->input->on_key && state.has_value()) {
      const auto handler = focused->input->on_key;
      states::States st = handler_states();
      if (handler(st, event, sink)) return true;
      sink.pass_on = false;
    }
  }

  builtin();
  // Tab indents inside lists and code blocks of a multi-line focused.
  if (is(event.key, Named::Tab) && !event.cmd && !event.alt && !event.ctrl && focused &&
      !focused->input->single_line && !focused->input->edit.secure && focused->input->on_edit &&
      state.has_value()) {
    const auto binding = focused->input->on_edit;
    states::States st = handler_states();
    const edit::TextEdit& edit = binding(st);
    if ((edit.selection_in_list() ||
         (!event.shift && edit.active_block().kind == edit::model::Block::kCode)) &&
        with_focused(event, repeat, sink))
      return true;
  }

  if (!command_held(event)) {
    if (is(event.key, Named::Tab) && focus_key(event.shift, sink)) return true;
    if (is(event.key, Named::Escape) && input.modal_index) {
      if (!repeat) dismiss_modal(sink);
      return true;
    }
    const bool trimmed_text =
        event.key.kind == Key::Kind::Character &&
        event.key.text.view().find_first_not_of(" \t\n\r") != std::string_view::npos;
    if (usable && (!event.shift || trimmed_text) && state.has_value()) {
      const Activation activation{ring_at_entry, hover_at_entry, repeat};
      if (std::optional<bool> taken =
              element_builtin(*at, focused.has_value(), event, activation, sink))
        return *taken;
    }
  }

  // Editing, else the application's key function.
  const bool capture = event.key.kind == Key::Kind::Command &&
                       (event.edit_command() == 'c' || event.edit_command() == 'x');
  if (goes_to_input(event, focused ? &focused->input->edit : nullptr) &&
      with_focused(event, repeat, sink, capture))
    return true;
  shown();
  if (focused_at_entry && !stage_first() && app_key_taken(event, sink, true)) return true;
  builtin();

  if (!repeat && selection_command(event, sink)) return true;
  if (!repeat && context_menu_key(event, sink)) return true;

  if (!event.cmd && !event.alt && !event.ctrl &&
      (is(event.key, Named::Home) || is(event.key, Named::End) || is(event.key, Named::PageUp) ||
       is(event.key, Named::PageDown)) &&
      page(event))
    return true;

  if (is(event.key, Named::Escape) && !event.shift && !event.cmd && !event.alt && !event.ctrl &&
      playground.browser && playground.browser->open()) {
    sync_region();
    if (playground.browser->region == playground_host::Region::Stage) {
      set_focus(std::nullopt, true);
      give_region(playground_host::Region::List);
    } else {
      sink.playground.emplace_back(playground::request::Close{});
    }
    return true;
  }
  return false;
}

// Stage 5: the key handlers from the focused element up, nearest first.
bool WindowState::element_keys(std::uint32_t at, const edit::keys::KeyEvent& event,
                               el::tx::Tx& sink) {
  std::vector<el::Closure<bool(states::States&, const KeyEvent&, el::tx::Tx&)>> handlers;
  for (std::optional<std::uint32_t> i = at; i; i = layout.nodes[*i].parent) {
    if (input_blocked(*i) || subtree_exiting(*i)) break;
    if (layout.nodes[*i].focus && layout.nodes[*i].focus->on_key)
      handlers.push_back(layout.nodes[*i].focus->on_key);
  }
  for (const auto& handler : handlers) {
    states::States st = handler_states();
    if (handler(st, event, sink)) return true;
    sink.pass_on = false;
  }
  return false;
}

bool WindowState::app_key_taken(const edit::keys::KeyEvent& event, el::tx::Tx& sink, bool logged) {
  if (!input.app_key || !state.has_value()) return false;
  const auto handler = input.app_key;
  states::States all = handler_states();
  // While a playground is attached the function sees the stage's state, or is skipped.
  std::optional<states::States> stage =
      playground.browser ? playground.browser->key_state(all) : std::optional(std::as_const(all));
  if (!stage) return false;
  states::States& st = *stage;
  if (!handler(st, event, sink)) {
    sink.pass_on = false;
    return false;
  }
  // Text typed into a secure input never reaches the log.
  if (logged)
    log_input_line(key_secret() ? std::string("key [redacted]")
                                : "key " + edit::keys::debug_form(event));
  return true;
}

// Adjustment, group moves, combo boxes and activation by Space or Return. None: the key goes on.
std::optional<bool> WindowState::element_builtin(std::uint32_t at, bool is_input,
                                                 const edit::keys::KeyEvent& event,
                                                 const Activation& when, el::tx::Tx& sink) {
  const types::Node& n = layout.nodes[at];
  const std::optional<Named> name = event.key.name();
  const el::focus::FocusSpec* spec = n.focus.get();
  if (spec && spec->on_adjust && navigation(event.key)) {
    if (*name == Named::Home || *name == Named::End) {
      if (!spec->on_home_end) return std::nullopt;
      const auto handler = spec->on_home_end;
      states::States st = handler_states();
      handler(st, *name == Named::End, sink);
      return true;
    }
    const std::int32_t step = *name == Named::Right || *name == Named::Up ? 1
                              : *name == Named::PageUp                    ? 10
                              : *name == Named::PageDown                  ? -10
                                                                          : -1;
    const auto handler = spec->on_adjust;
    states::States st = handler_states();
    handler(st, step, sink);
    return true;
  }
  if (is_input) return std::nullopt;
  const bool grouped = group(layout.nodes, at).has_value();
  if (grouped && group_move(at, event, when, sink)) return true;
  const auto press = n.handlers->on_press;
  if (!grouped && n.role == "combobox" && (*name == Named::Up || *name == Named::Down)) {
    if (!when.repeat && press) {
      states::States st = handler_states();
      press(st, sink);
    }
    return true;
  }
  const bool space = event.key.kind == Key::Kind::Character && event.key.text.view() == " ";
  if (space || (is(event.key, Named::Enter) && takes_return(at))) {
    // A gated element waits for the ring (or hover focus) before keys activate it.
    if (spec && spec->activation_gate && !when.ring && !when.hover_focus) return true;
    if (when.repeat) return true;
    if (link_key(at, sink)) return true;
    if (press) {
      states::States st = handler_states();
      press(st, sink);
    }
    return true;
  }
  return std::nullopt;
}

// Hooks of the stages built beside key routing; each answers "nothing found" until it lands.
bool WindowState::select_all_key(el::tx::Tx&) { return selectable::select_all_key(*this); }
std::optional<std::string> WindowState::held_copy_text() { return selectable::copy_text(*this); }
bool WindowState::context_menu_key(const edit::keys::KeyEvent&, el::tx::Tx&) { return false; }

// Command-A selects all and Command-C copies the held text selection, without a focused input.
bool WindowState::selection_command(const edit::keys::KeyEvent& event, el::tx::Tx& sink) {
  if (event.key.kind != Key::Kind::Command || !event.cmd || event.shift || event.alt ||
      event.ctrl || focused_input())
    return false;
  const std::string_view c = event.key.text.view();
  if (c == "a") return select_all_key(sink);
  if (c != "c" || !input.held.anchor) return false;
  const std::optional<std::string> copied = held_copy_text();
  if (!copied || copied->empty()) return false;
  sink.copy(*copied);
  log_input_line("copy " + *input.held.anchor);
  return true;
}

void WindowState::dismiss_modal(el::tx::Tx& sink) {
  set_focus(std::nullopt, input.focus_ring);
  if (!input.modal_index || *input.modal_index >= layout.nodes.size() || !state.has_value()) return;
  const auto handler = layout.nodes[*input.modal_index].handlers->dismiss;
  if (!handler) return;
  states::States st = handler_states();
  handler(st, sink);
}

// Stage 14: Home, End, PageUp and PageDown scroll a pageable scroller: the focused element's,
// else the one under the pointer, else the first.
bool WindowState::page(const edit::keys::KeyEvent& event) {
  const auto pageable_from = [&](std::optional<std::uint32_t> i) -> std::optional<std::uint32_t> {
    for (; i; i = layout.nodes[*i].parent)
      if (pageable(*i)) return i;
    return std::nullopt;
  };
  std::optional<std::uint32_t> found;
  if (input.focus) {
    std::string path = *input.focus;
    std::optional<std::uint32_t> at = node(path);
    while (!at) {
      const std::size_t cut = path.rfind('/');
      if (cut == std::string::npos) break;
      path.resize(cut);
      at = node(path);
    }
    found = pageable_from(at);
  }
  if (!found && input.pointer && (*input.pointer)[0] >= 0 && (*input.pointer)[1] >= 0 &&
      (*input.pointer)[0] < layout.viewport[0] && (*input.pointer)[1] < layout.viewport[1]) {
    for (std::uint32_t k = static_cast<std::uint32_t>(layout.nodes.size()); k-- > 0;) {
      const types::Node& n = layout.nodes[k];
      if (n.cold->scroll == types::ScrollViewport::None || n.hidden || subtree_exiting(k) ||
          input_blocked(k) || !node_contains(k, (*input.pointer)[0], (*input.pointer)[1]))
        continue;
      const auto id = layout.index_of_id.find(n.id.value);
      if (id != layout.index_of_id.end()) found = pageable_from(id->second);
      break;
    }
  }
  for (std::uint32_t k = 0; !found && k < layout.nodes.size(); ++k)
    if (pageable(k)) found = k;
  if (!found) return false;

  if (!input.hold_released && layout_in_motion()) input.hold_released = true;
  input.hover_hold = false;
  scrolling.drop_scroll_holds();
  types::ScrollState& s = scrolling.scrolls.find(layout.nodes[*found].id.value)->second;
  const double height = layout.nodes[*found].rect.h;
  const Named k = *event.key.name();
  const double to = k == Named::PageDown ? s.offset_y + 0.9 * height
                    : k == Named::PageUp ? s.offset_y - 0.9 * height
                    : k == Named::Home   ? 0.0
                                         : s.max_y;
  s.offset_y = std::clamp(to, 0.0, std::max(s.max_y, 0.0));
  s.velocity_y = 0;
  s.glide_y.reset();
  s.wheel_moved = true;
  s.stuck = layout.nodes[*found].cold->scroll == types::ScrollViewport::SticksToBottom &&
            s.offset_y >= s.max_y - 0.5;
  log_input_line("page " + edit::keys::debug_form(event));
  return true;
}

// The focused input's edit by a key, laid out as shown; Command-C and X in a rich edit copy the
// selection as HTML too.
bool WindowState::with_focused(const edit::keys::KeyEvent& event, bool repeat, el::tx::Tx& sink,
                               bool capture) {
  std::optional<std::string> html;
  const Rc<text::engine::Layout> laid = focused_layout();
  const bool taken = focused_edit(
      [&](edit::TextEdit& model) {
        if (capture && model.rich && !model.secure) html = model.selected_html();
        if (!laid) return model.key(event);
        const edit::EngineLines lines(*laid);
        return model.key(event, &lines);
      },
      sink, repeat);
  if (taken && html && !html->empty() && sink.clipboard_write &&
      !sink.clipboard_write->content.html) {
    sink.copy_rich(clipboard::ClipboardContent::make(sink.clipboard_write->content.text)
                       .with_html(std::move(*html)));
  }
  return taken;
}

}  // namespace quarl::runtime
