// Key routing: the stages a pressed key walks until one takes it (element key handlers, the default
// button, the playground, the application's key function, the focused text input, Tab, Escape
// in a modal, adjustment and activation, editing, page scrolling), and the lookups it asks.
#include "runtime/input/keys.h"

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
#include "runtime/focus/focus.h"
#include "runtime/focus/hover.h"
#include "runtime/focus/targets.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/navigation.h"
#include "runtime/input/physical.h"
#include "runtime/input/playground_keys.h"
#include "runtime/input/pointer.h"
#include "runtime/input/press.h"
#include "runtime/input/routing.h"
#include "runtime/links/links.h"
#include "runtime/selection/select_all.h"
#include "runtime/selection/text_selection.h"
#include "runtime/state/action.h"
#include "runtime/state/hit.h"
#include "runtime/state/input_click.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/scroll.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "text/engine/layout.h"

namespace quarl::runtime {
namespace {

using edit::keys::Key;
using edit::keys::KeyEvent;
using edit::keys::Named;

bool is(const Key& key, Named named) { return key.name() == named; }

// Shift is left out, so shifted keys still reach the stages that exclude commands and each of
// those tests shift where it matters.
bool command_held(const KeyEvent& e) { return e.cmd || e.alt || e.ctrl || e.logo; }

bool navigation(const Key& key) {
  const std::optional<Named> n = key.name();
  return n &&
         (*n == Named::Left || *n == Named::Right || *n == Named::Up || *n == Named::Down ||
          *n == Named::Home || *n == Named::End || *n == Named::PageUp || *n == Named::PageDown);
}

// Keys the text input never sees.
bool never_edited(const Key& key) {
  // Tab is listed here, so the indent step in route_key calls with_focused directly instead of
  // asking goes_to_input. Home and End are absent and do reach the input.
  const std::optional<Named> n = key.name();
  return n && (*n == Named::PageUp || *n == Named::PageDown || *n == Named::Insert ||
               *n == Named::PrintScreen || *n == Named::ScrollLock || *n == Named::Pause ||
               *n == Named::Tab || *n == Named::Function || *n == Named::ContextMenu);
}

// Decides by the kind of key whether editing may have it. A false answer lets the key go on to the
// application's function, selection commands and paging.
bool goes_to_input(const KeyEvent& e, const edit::TextEdit* edit) {
  if (never_edited(e.key)) return false;
  if (e.key.kind == Key::Kind::Command) {
    // An event with no edit command compares unequal to each letter and ends in false. The
    // formatting letters count only when the edit itself recognises the chord, so without an input
    // they go on.
    const std::optional<char> c = e.edit_command();
    if (c == 'a' || c == 'c' || c == 'x' || c == 'z') return true;
    if (c == 'b' || c == 'i' || c == 'u') return edit && edit->format_chord(e).has_value();
    return false;
  }
  // A character typed with Command or Control held is not text. It goes to the input only if it is
  // bound to an editing action.
  if (e.key.kind == Key::Kind::Character && (e.cmd || e.ctrl))
    return e.control_binding().has_value();
  return true;
}

}  // namespace

bool key_secret(WindowState& w) {
  // The edit stored in the node is asked first. When it is not secure, the live edit behind
  // on_edit may still be, and reading that needs the application state.
  const std::optional<FocusedInput> f = focused_input(w.input, w.motion, w.layout);
  if (!f) return false;
  if (f->input->edit.secure) return true;
  if (!f->input->on_edit || !w.state.has_value()) return false;
  states::States st = handler_states(w);
  return f->input->on_edit(st).secure;
}

std::optional<std::string> focused_key(const InputState& input, const LayoutState& layout) {
  if (!input.focus) return std::nullopt;
  for (const types::Node& n : layout.nodes) {
    if (n.path != *input.focus) continue;
    // The link holding the keyboard names itself by its target.
    if (input.focused_link && n.text && *input.focused_link < (**n.text).links.size()) {
      // An index past the links, or a link with an empty target, falls back to the node's key and
      // then to the path.
      const std::string& target = (**n.text).links[*input.focused_link].href;
      if (!target.empty()) return target;
    }
    if (n.key) return n.key;
    break;
  }
  // Also reached when no node has the focused path. The last segment then names it:
  // "form/row/save" gives "save", and a path without a slash is returned whole.
  const std::size_t cut = input.focus->rfind('/');
  return cut == std::string::npos ? *input.focus : input.focus->substr(cut + 1);
}

Rc<text::engine::Layout> focused_layout(WindowState& w) {
  if (!w.input.focus) return {};
  const std::optional<std::uint32_t> i = routing::node(w.layout, w.motion, *w.input.focus);
  if (!i || !w.layout.nodes[*i].text || !w.layout.nodes[*i].input) return {};
  const types::Node& n = w.layout.nodes[*i];
  const el::InputSpec& spec = *n.input;
  std::string shown;
  // The live edit is read because it may have changed since the last commit laid out the node.
  if (spec.on_edit && w.state.has_value()) {
    states::States st = handler_states(w);
    shown = spec.on_edit(st).display().text;
  } else {
    shown = spec.edit.display().text;
  }
  // The last commit's layout while it still shows the same text.
  if (n.text_layout && (**n.text).source_text() == shown) return n.text_layout;
  // Without a text system no new layout can be made, so the committed one is returned even though
  // its text differs.
  if (!w.layout.text) return n.text_layout;
  // The new layout is made on a copy of the node, leaving the committed node's own layout pointer
  // as it was.
  types::Node copy = n;
  copy.text->make_mut().replace_content(shown);
  text_layout::SystemText system(*w.layout.text);
  relayout::lay_out_text_in_place(system, copy, w.layout.scale);
  return copy.text_layout;
}

bool pageable(const InputState& input, const ScrollingState& scrolling, const MotionState& motion,
              const LayoutState& layout, std::uint32_t i) {
  if (i >= layout.nodes.size()) return false;
  const types::Node& n = layout.nodes[i];
  // A node that scrolls only sideways passes this test, but the last line still asks for vertical
  // range.
  if (n.cold->scroll == types::ScrollViewport::None &&
      n.cold->scroll_x_kind == types::ScrollXKind::None)
    return false;
  if (subtree_exiting(motion, layout, i) || input_blocked(input, layout, i)) return false;
  const auto s = scrolling.scrolls.find(n.id.value);
  // A range of half a unit or less counts as nothing to scroll, so such a scroller does not take
  // the paging keys.
  return s != scrolling.scrolls.end() && s->second.max_y > 0.5;
}

bool route_key(WindowState& w, const edit::keys::KeyEvent& event, bool repeat, el::tx::Tx& sink) {
  // Set before the modifier return, so route_modifier sees it too. key_repeat is set only for the
  // other keys, since a repeated modifier ends here.
  sink.focused_key = focused_key(w.input, w.layout);
  if (event.key.kind == Key::Kind::Modifier) return repeat ? false : route_modifier(w, event, sink);
  sink.key_repeat = repeat;
  // The ring and hover focus as they were when the key arrived.
  const bool ring_at_entry = w.input.focus_ring;
  const bool hover_at_entry = w.input.hover_focus;
  if (!command_held(event) && (navigation(event.key) || is(event.key, Named::Tab)))
    w.input.focus_ring = true;
  // While text is being composed, Return and Escape belong to the composition and must not press a
  // default button or close a modal.
  if ((is(event.key, Named::Enter) || is(event.key, Named::Escape)) && composing(w)) return true;
  // Kept from the start because a handler may move focus on the way. It makes sure the
  // application's function is asked either before editing or after it, never both for one key.
  const bool focused_at_entry = w.input.focus.has_value();

  // The focused element as the later stages consider it.
  const std::optional<std::uint32_t> at =
      w.input.focus ? routing::node(w.layout, w.motion, *w.input.focus) : std::nullopt;
  const std::optional<FocusedInput> focused = focused_input(w.input, w.motion, w.layout);
  // Reachable is not enough: the element must be focusable or hold a text input with an edit
  // binding before the element stages consider it.
  const bool usable = at && focus_order::reachable(w.input, w.layout, w.motion, *at) &&
                      ((w.layout.nodes[*at].focus && w.layout.nodes[*at].focus->focusable) ||
                       (w.layout.nodes[*at].input && w.layout.nodes[*at].input->on_edit));
  // The physical key is visible in the sink only while element, input and application handlers
  // run. builtin hides it for the built-in stages and shown restores it, so their order around
  // each stage matters.
  const std::optional<std::uint32_t> physical = sink.physical_key;
  const auto builtin = [&] { sink.physical_key.reset(); };
  const auto shown = [&] { sink.physical_key = physical; };

  // A focused text input does not come through here. Its own on_key is asked later, after the
  // default button and the playground.
  if (usable && !focused && w.state.has_value() && element_keys(w, *at, event, sink)) return true;

  builtin();
  // Return goes to the default button only if neither a text input nor the focused element wants
  // it. Modifiers, Shift included, rule it out.
  if (is(event.key, Named::Enter) && !command_held(event) && !event.shift && !focused &&
      !(at && takes_return(w.input, w.layout, *at)) && press_default_button(w, sink))
    return true;
  shown();

  if (const std::optional<bool> taken = playground_keys(w, event, repeat, sink)) return *taken;
  if (!focused_at_entry && !stage_first(w) && app_key_taken(w, event, sink, false)) return true;

  if (focused) {
    w.input.input_click.clear_last();
    if (focused->input->on_key && w.state.has_value()) {
      const auto handler = focused->input->on_key;
      states::States st = handler_states(w);
      if (handler(st, event, sink)) return true;
      // A handler that declined may have set this flag, and it must not carry over to the next
      // stage.
      sink.pass_on = false;
    }
  }

  builtin();
  // Tab indents inside lists and code blocks of a multi-line focused.
  if (is(event.key, Named::Tab) && !event.cmd && !event.alt && !event.ctrl && focused &&
      !focused->input->single_line && !focused->input->edit.secure && focused->input->on_edit &&
      w.state.has_value()) {
    const auto binding = focused->input->on_edit;
    states::States st = handler_states(w);
    const edit::TextEdit& edit = binding(st);
    // A list takes Tab and Shift-Tab alike, a code block only plain Tab. When neither applies, or
    // the edit declines, Tab goes on to move focus below.
    if ((edit.selection_in_list() ||
         (!event.shift && edit.active_block().kind == edit::model::Block::kCode)) &&
        with_focused(w, event, repeat, sink))
      return true;
  }

  if (!command_held(event)) {
    if (is(event.key, Named::Tab) && focus_key(w, event.shift, sink)) return true;
    if (is(event.key, Named::Escape) && w.input.modal_index) {
      // A held Escape is taken but dismisses once, so its repeats cannot close a second modal or
      // reach later stages.
      if (!repeat) dismiss_modal(w, sink);
      return true;
    }
    const bool trimmed_text =
        event.key.kind == Key::Kind::Character &&
        event.key.text.view().find_first_not_of(" \t\n\r") != std::string_view::npos;
    // Shift stops activation and adjustment: Shift-Space and Shift-Right do not get in, while a
    // typed "A" does because it has visible text.
    if (usable && (!event.shift || trimmed_text) && w.state.has_value()) {
      const Activation activation{ring_at_entry, hover_at_entry, repeat};
      if (std::optional<bool> taken =
              element_builtin(w, *at, focused.has_value(), event, activation, sink))
        return *taken;
    }
  }

  // Editing, else the application's key function.
  const bool capture = event.key.kind == Key::Kind::Command &&
                       (event.edit_command() == 'c' || event.edit_command() == 'x');
  // The test uses the converted event while with_focused gets the original, because with_focused
  // converts it itself. Converting before the call would do it twice.
  if (goes_to_input(edit::keys::linux_form(event), focused ? &focused->input->edit : nullptr) &&
      with_focused(w, event, repeat, sink, capture))
    return true;
  shown();
  if (focused_at_entry && !stage_first(w) && app_key_taken(w, event, sink, true)) return true;
  builtin();

  // Repeats are left out, so holding the keys copies or selects once.
  if (!repeat && selection_command(w, event, sink)) return true;
  if (!repeat && context_menu_key(event, sink)) return true;

  if (!event.cmd && !event.alt && !event.ctrl &&
      (is(event.key, Named::Home) || is(event.key, Named::End) || is(event.key, Named::PageUp) ||
       is(event.key, Named::PageDown)) &&
      page(w, event))
    return true;

  if (is(event.key, Named::Escape) && !event.shift && !event.cmd && !event.alt && !event.ctrl &&
      w.playground.browser && w.playground.browser->open()) {
    sync_region(w);
    // Escape steps back in two stages: from another region it clears focus and returns to the
    // list, and only from the list does it close the playground.
    if (w.playground.browser->region != playground_host::Region::List) {
      set_focus(w, std::nullopt, true);
      give_region(w, playground_host::Region::List);
    } else {
      sink.close_playground();
    }
    return true;
  }
  return false;
}

// Stage 5: the key handlers from the focused element up, nearest first.
bool element_keys(WindowState& w, std::uint32_t at, const edit::keys::KeyEvent& event,
                  el::tx::Tx& sink) {
  std::vector<el::Closure<bool(states::States&, const KeyEvent&, el::tx::Tx&)>> handlers;
  for (std::optional<std::uint32_t> i = at; i; i = w.layout.nodes[*i].parent) {
    // A blocked or exiting ancestor ends the climb. Handlers found below it still run, those on it
    // and above do not.
    if (input_blocked(w.input, w.layout, *i) || subtree_exiting(w.motion, w.layout, *i)) break;
    if (w.layout.nodes[*i].focus && w.layout.nodes[*i].focus->on_key)
      handlers.push_back(w.layout.nodes[*i].focus->on_key);
  }
  // The handlers were all gathered before the first one runs, so nothing a handler does to the
  // tree changes who is asked next. Each gets a fresh state view.
  for (const auto& handler : handlers) {
    states::States st = handler_states(w);
    if (handler(st, event, sink)) return true;
    sink.pass_on = false;
  }
  return false;
}

bool app_key_taken(WindowState& w, const edit::keys::KeyEvent& event, el::tx::Tx& sink,
                   bool logged) {
  if (!w.input.app_key || !w.state.has_value()) return false;
  const auto handler = w.input.app_key;
  // While a playground is attached the function sees the stage's state, or is skipped.
  std::optional<states::States> stage = w.playground.browser
                                            ? w.playground.browser->key_state(w.state)
                                            : std::optional(handler_states(w));
  if (!stage) return false;
  states::States& st = *stage;
  // The return value decides whether the key was taken. On a refusal the flag is cleared so later
  // stages start without it.
  if (!handler(st, event, sink)) {
    sink.pass_on = false;
    return false;
  }
  // Text typed into a secure input never reaches the log.
  if (logged)
    log_input_line(w.tooling, key_secret(w) ? std::string("key [redacted]")
                                            : "key " + edit::keys::debug_form(event));
  return true;
}

// Adjustment, group moves, combo boxes and activation by Space or Return. None: the key goes on.
std::optional<bool> element_builtin(WindowState& w, std::uint32_t at, bool is_input,
                                    const edit::keys::KeyEvent& event, const Activation& when,
                                    el::tx::Tx& sink) {
  const types::Node& n = w.layout.nodes[at];
  const std::optional<Named> name = event.key.name();
  const el::focus::FocusSpec* spec = n.focus.get();
  if (spec && spec->on_adjust && navigation(event.key)) {
    if (*name == Named::Home || *name == Named::End) {
      // Home and End need their own handler. Without one the key goes on and may scroll a page
      // instead.
      if (!spec->on_home_end) return std::nullopt;
      const auto handler = spec->on_home_end;
      states::States st = handler_states(w);
      handler(st, *name == Named::End, sink);
      return true;
    }
    // Right and Up give 1, PageUp 10, PageDown -10, and Left and Down fall through to -1. Home and
    // End have already returned.
    const std::int32_t step = *name == Named::Right || *name == Named::Up ? 1
                              : *name == Named::PageUp                    ? 10
                              : *name == Named::PageDown                  ? -10
                                                                          : -1;
    const auto handler = spec->on_adjust;
    states::States st = handler_states(w);
    handler(st, step, sink);
    return true;
  }
  // Adjustment above applies to inputs too, but Space and Return in an input are text and must go
  // on to editing.
  if (is_input) return std::nullopt;
  const bool grouped = group(w.layout.nodes, at).has_value();
  // A group that does not use the key lets it fall through, so Space and Return can still activate
  // its member.
  if (grouped && group_move(w, at, event, when, sink)) return true;
  const auto press = n.handlers->on_press;
  if (!grouped && n.role == "combobox" && (*name == Named::Up || *name == Named::Down)) {
    if (!when.repeat && press) {
      states::States st = handler_states(w);
      press(st, sink);
    }
    return true;
  }
  const bool space = event.key.kind == Key::Kind::Character && event.key.text.view() == " ";
  // Space activates any element that gets this far, Return only one that takes it.
  if (space || (is(event.key, Named::Enter) && takes_return(w.input, w.layout, at))) {
    // A gated element waits for the ring (or hover focus) before keys activate it.
    if (spec && spec->activation_gate && !when.ring && !when.hover_focus) return true;
    // Repeats are taken but do nothing, so holding Space presses once and does not leak to later
    // stages.
    if (when.repeat) return true;
    // A link holding the keyboard comes before the element's own press. If there is neither, the
    // key is still taken.
    if (link_key(w, at, sink)) return true;
    if (press) {
      states::States st = handler_states(w);
      press(st, sink);
    }
    return true;
  }
  return std::nullopt;
}

// Hooks of the stages built beside key routing; each answers "nothing found" until it lands.
bool select_all_key(WindowState& w, el::tx::Tx&) { return selectable::select_all_key(w); }
bool context_menu_key(const edit::keys::KeyEvent&, el::tx::Tx&) { return false; }

// Command-A selects all and Command-C copies the held text selection, without a focused input.
bool selection_command(WindowState& w, const edit::keys::KeyEvent& event, el::tx::Tx& sink) {
  // Exactly Command with no other modifier. A focused input has its own select-all and copy, so it
  // is left alone here.
  if (event.key.kind != Key::Kind::Command || !event.cmd || event.shift || event.alt ||
      event.ctrl || focused_input(w.input, w.motion, w.layout))
    return false;
  const std::string_view c = event.key.text.view();
  if (c == "a") return select_all_key(w, sink);
  if (c != "c" || !w.input.held.anchor) return false;
  const std::optional<std::string> copied = selectable::copy_text(w);
  // Nothing is written for an empty selection, so the clipboard keeps its content and the key goes
  // on.
  if (!copied || copied->empty()) return false;
  sink.copy(*copied);
  // The log gets the anchor of the selection, not the copied text.
  log_input_line(w.tooling, "copy " + *w.input.held.anchor);
  return true;
}

void dismiss_modal(WindowState& w, el::tx::Tx& sink) {
  // Focus is cleared before any of the checks, so it goes even when the modal has no dismiss
  // handler. The ring keeps its present state.
  set_focus(w, std::nullopt, w.input.focus_ring);
  if (!w.input.modal_index || *w.input.modal_index >= w.layout.nodes.size() || !w.state.has_value())
    return;
  const auto handler = w.layout.nodes[*w.input.modal_index].handlers->dismiss;
  if (!handler) return;
  states::States st = handler_states(w);
  handler(st, sink);
}

// Stage 14: Home, End, PageUp and PageDown scroll a pageable scroller: the focused element's,
// else the one under the pointer, else the first.
bool page(WindowState& w, const edit::keys::KeyEvent& event) {
  const auto pageable_from = [&](std::optional<std::uint32_t> i) -> std::optional<std::uint32_t> {
    for (; i; i = w.layout.nodes[*i].parent)
      if (pageable(w.input, w.scrolling, w.motion, w.layout, *i)) return i;
    return std::nullopt;
  };
  std::optional<std::uint32_t> found;
  if (w.input.focus) {
    std::string path = *w.input.focus;
    std::optional<std::uint32_t> at = routing::node(w.layout, w.motion, path);
    // A focused path whose node is gone is shortened segment by segment: "a/b/c" tries "a/b", then
    // "a". Paging thus still finds the scroller around a removed element.
    while (!at) {
      const std::size_t cut = path.rfind('/');
      if (cut == std::string::npos) break;
      path.resize(cut);
      at = routing::node(w.layout, w.motion, path);
    }
    found = pageable_from(at);
  }
  if (!found && w.input.pointer && (*w.input.pointer)[0] >= 0 && (*w.input.pointer)[1] >= 0 &&
      (*w.input.pointer)[0] < w.layout.viewport[0] &&
      (*w.input.pointer)[1] < w.layout.viewport[1]) {
    // Searches from the last node down and stops at the first scroller under the pointer. If that
    // one cannot page, only its ancestors are tried, not other scrollers beneath.
    for (std::uint32_t k = static_cast<std::uint32_t>(w.layout.nodes.size()); k-- > 0;) {
      const types::Node& n = w.layout.nodes[k];
      if (n.cold->scroll == types::ScrollViewport::None || n.hidden ||
          subtree_exiting(w.motion, w.layout, k) || input_blocked(w.input, w.layout, k) ||
          !node_contains(w.layout, w.paint, k, (*w.input.pointer)[0], (*w.input.pointer)[1]))
        continue;
      const auto id = w.layout.index_of_id.find(n.id.value);
      if (id != w.layout.index_of_id.end()) found = pageable_from(id->second);
      break;
    }
  }
  // The fallback takes the first pageable scroller in node order, wherever it is.
  for (std::uint32_t k = 0; !found && k < w.layout.nodes.size(); ++k)
    if (pageable(w.input, w.scrolling, w.motion, w.layout, k)) found = k;
  if (!found) return false;

  // Paging moves content on purpose, so hover must follow it. The release is recorded only while
  // layout moves, because only then could a hold be decided again.
  if (!w.input.hold_released && layout_in_motion(w.motion, w.layout)) w.input.hold_released = true;
  w.input.hover_hold = false;
  w.scrolling.drop_scroll_holds();
  // The lookup cannot miss: pageable accepted this node only after finding its scroll state.
  types::ScrollState& s = w.scrolling.scrolls.find(w.layout.nodes[*found].id.value)->second;
  const double height = w.layout.nodes[*found].rect.h;
  const Named k = *event.key.name();
  // A page is nine tenths of the height, leaving some overlap. With a height of 400 and an offset
  // of 100, PageDown asks for 460, and the clamp makes it 300 if that is the limit.
  const double to = k == Named::PageDown ? s.offset_y + 0.9 * height
                    : k == Named::PageUp ? s.offset_y - 0.9 * height
                    : k == Named::Home   ? 0.0
                                         : s.max_y;
  s.offset_y = std::clamp(to, 0.0, std::max(s.max_y, 0.0));
  // Speed and any glide are cleared, so an earlier fling does not carry the content away from the
  // new offset.
  s.velocity_y = 0;
  s.glide_y.reset();
  s.wheel_moved = true;
  // Paging away from the bottom unsticks a scroller that follows its end, and coming within half a
  // unit of the end sticks it again.
  s.stuck = w.layout.nodes[*found].cold->scroll == types::ScrollViewport::SticksToBottom &&
            s.offset_y >= s.max_y - 0.5;
  log_input_line(w.tooling, "page " + edit::keys::debug_form(event));
  return true;
}

// The focused input's edit by a key in the desktop's bindings, laid out as shown; Command-C and X
// in a rich edit copy the selection as HTML too.
bool with_focused(WindowState& w, const edit::keys::KeyEvent& pressed, bool repeat,
                  el::tx::Tx& sink, bool capture) {
  const edit::keys::KeyEvent event = edit::keys::linux_form(pressed);
  std::optional<std::string> html;
  const Rc<text::engine::Layout> laid = focused_layout(w);
  const bool taken = focused_edit(
      w,
      [&](edit::TextEdit& model) {
        // The selection is read before the key is applied, since a cut removes it. Secure edits
        // are left out, so their text is not gathered here.
        if (capture && model.rich && !model.secure) html = model.selected_html();
        // Without a layout the edit gets the key alone, and with one it also gets the lines as
        // shown, for moves that depend on them.
        if (!laid) return model.key(event);
        const edit::EngineLines lines(*laid);
        return model.key(event, &lines);
      },
      sink, repeat);
  // HTML is added only if the edit took the key and wrote to the clipboard without HTML of its
  // own. The plain text stays as the edit wrote it.
  if (taken && html && !html->empty() && sink.clipboard_write &&
      !sink.clipboard_write->content.html) {
    sink.copy_rich(clipboard::ClipboardContent::make(sink.clipboard_write->content.text)
                       .with_html(std::move(*html)));
  }
  return taken;
}

bool link_key(WindowState& w, std::uint32_t i, el::tx::Tx& sink) {
  const types::Node& node = w.layout.nodes[i];
  // The stored link index may be older than the text, so it is checked against the present links.
  // On a miss, element_builtin goes on to the element's press.
  if (!w.input.focused_link || !node.text || *w.input.focused_link >= (**node.text).links.size())
    return false;
  // Taken even when no handler runs: the key belongs to the link.
  const std::string key = node.path;
  press_link(w, key, *w.input.focused_link, sink);
  return true;
}

}  // namespace quarl::runtime
