// The physical key stage: modifier flags, Escape ending a drag, the focused element's first look
// at the raw key, the held activating key, modifier changes, then the key as a press, a release
// or a paste; and the pairing of releases with their presses.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/focus.h"
#include "el/input.h"
#include "el/tx.h"
#include "runtime/state/action.h"
#include "runtime/state/modifier_keys.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/types.h"
#include "runtime/window_state.h"
#include "shortcuts/physical.h"

namespace quarl::runtime {
namespace physical_dispatch {
namespace {

bool named(std::optional<std::uint32_t> code, std::initializer_list<std::string_view> names) {
  if (!code || *code >= shortcuts::physical::kCount) return false;
  const std::optional<std::string_view> name =
      shortcuts::physical::debug_name(static_cast<shortcuts::physical::Code>(*code));
  return name && std::find(names.begin(), names.end(), *name) != names.end();
}

}  // namespace

bool activating(std::optional<std::uint32_t> code) {
  return named(code, {"Enter", "NumpadEnter", "Space", "Escape"});
}

bool modifier_like(std::optional<std::uint32_t> code) {
  return modifier_keys::bit_of(code).has_value() || named(code, {"CapsLock"});
}

bool is_escape(std::optional<std::uint32_t> code) { return code == shortcuts::physical::kEscape; }

}  // namespace physical_dispatch

namespace {

using edit::keys::Key;
using edit::keys::KeyEvent;
using physical_dispatch::Observation;

bool activating_key(const Key& key) {
  const std::optional<edit::keys::Named> n = key.name();
  if (n == edit::keys::Named::Enter || n == edit::keys::Named::Escape) return true;
  return key.kind == Key::Kind::Character && key.text.view() == " ";
}

bool same_key(const Key& a, const Key& b) {
  return a.kind == b.kind && a.text == b.text &&
         (a.kind != Key::Kind::Modifier || a.pressed == b.pressed);
}

}  // namespace

void WindowState::record_modifiers(const Observation& o) {
  switch (o.kind()) {
    case Observation::kPress:
    case Observation::kRelease:
      input.modifiers = o.flags().bytes();
      if (o.kind() == Observation::kPress) suppress_tip();
      break;
    case Observation::kModifiers:
      input.pointer_shift = o.flags().shift;
      input.modifiers = o.flags().bytes();
      break;
    default:
      input.modifiers = {};
      input.pointer_shift = false;
      suppress_tip();
      break;
  }
}

bool WindowState::escape_ends_drag(const Observation& o) {
  return o.kind() == Observation::kPress && physical_dispatch::is_escape(o.code()) && cancel_drag();
}

bool WindowState::physical_then(const Observation& observation, std::optional<KeyEvent> event,
                                std::optional<char32_t> base,
                                std::optional<physical_dispatch::Unhandled> unhandled) {
  if (escape_ends_drag(observation)) return true;
  const std::uint8_t kind = observation.kind();
  if (!event && (kind == Observation::kRelease || kind == Observation::kModifiers))
    return physical_observation(observation);
  // The flags stay current while the key waits in the queue.
  if (observation.key_event()) input.modifiers = observation.flags().bytes();
  if (kind != Observation::kRelease) suppress_tip();
  std::optional<physical_dispatch::Fallback> fallback;
  if (event) fallback = physical_dispatch::Fallback{std::move(event), base, std::move(unhandled)};
  requests.actions.push(action::kind::Physical{std::move(fallback), observation});
  return true;
}

void WindowState::physical_input(const Observation& observation) {
  record_modifiers(observation);
  if (escape_ends_drag(observation)) return;
  requests.actions.push(action::kind::Physical{std::nullopt, observation});
}

void WindowState::observe_mods(const Observation& observation) { record_modifiers(observation); }

bool WindowState::physical_observation(const Observation& observation) {
  record_modifiers(observation);
  if (!requests.actions.empty() || input.held_modifiers.pending(observation) || dirty) {
    // Behind earlier input it keeps its place.
    const bool was_empty = requests.actions.empty();
    requests.actions.push(action::kind::Physical{std::nullopt, observation});
    return was_empty;
  }
  el::tx::Tx sink = transaction();
  const bool taken = dispatch_physical(observation, std::nullopt, sink);
  const bool pass = std::exchange(sink.pass_on, false);
  latch_requests(sink);
  action::merge(requests.tx, std::move(sink));
  if (taken && pass) {
    ++input.passed_on_count;
    input.passed_on = true;
  } else if (taken) {
    dirty = true;
  }
  return taken;
}

bool WindowState::offer_physical(const Observation& observation, el::tx::Tx& pending,
                                 bool& pass_on) {
  if (!input.focus || !state.has_value()) return false;
  const std::optional<std::uint32_t> i = node(*input.focus);
  if (!i || !layout.nodes[*i].focus || !layout.nodes[*i].focus->on_physical) return false;
  const auto handler = layout.nodes[*i].focus->on_physical;
  el::tx::Tx sink = transaction();
  sink.key_repeat = observation.key_event() && observation.repeat();
  states::States st = handler_states();
  const bool taken = handler(st, observation.bytes, sink);
  if (taken) {
    pass_on = pass_on && sink.pass_on;
  } else {
    sink.pass_on = false;
  }
  action::merge(pending, std::move(sink));
  return taken;
}

bool WindowState::dispatch_physical(const Observation& observation,
                                    std::optional<physical_dispatch::Fallback> fallback,
                                    el::tx::Tx& sink) {
  std::optional<KeyEvent> event = fallback ? std::move(fallback->event) : std::nullopt;
  std::optional<physical_dispatch::Unhandled> unhandled =
      fallback ? std::move(fallback->unhandled) : std::nullopt;
  const std::optional<char32_t> base = fallback ? fallback->base : std::nullopt;
  const bool modifier = physical_dispatch::modifier_like(observation.code()) ||
                        (event && event->key.kind == Key::Kind::Modifier);
  switch (observation.kind()) {
    case Observation::kRelease:
      if (input.held_key && input.held_key->code && input.held_key->code == observation.code())
        input.held_key.reset();
      if (!event && !modifier && input.composed_presses > 0 && composing())
        --input.composed_presses;
      break;
    case Observation::kPress:
      if (held_gate(observation.code(), event ? &*event : nullptr, observation.repeat()))
        return false;
      if (!modifier) note_key_down(observation.repeat());
      break;
    case Observation::kReset:
      input.key_down_target.reset();
      input.key_down_count = 0;
      input.composed_presses = 0;
      input.composed_press = false;
      break;
    default:
      break;
  }

  // "Taken" gathers over the stages; the key goes on to the platform only when every taker asked.
  bool taken = false;
  bool pass = true;
  const auto took = [&](const el::tx::Tx& stage) {
    taken = true;
    pass = pass && stage.pass_on;
  };
  const bool offered = offer_physical(observation, sink, pass);
  taken = offered;

  for (KeyEvent& change : input.held_modifiers.apply(observation, offered)) {
    el::tx::Tx stage = transaction();
    stage.physical_key = observation.key_event() ? observation.code() : std::nullopt;
    if (route_modifier(change, stage)) took(stage);
    action::merge(sink, std::move(stage));
  }

  if (!offered && event) {
    el::tx::Tx stage = transaction();
    stage.base_character = base;
    const bool repeat = observation.key_event() && observation.repeat();
    if (observation.kind() == Observation::kRelease) {
      if (route_key_up(*event, stage)) took(stage);
    } else if (event->edit_command() == 'v' && accepts_paste()) {
      // The clipboard's answer comes back as a paste; the menu's own paste is not wanted.
      stage.paste_into_focus = true;
      unhandled.reset();
    } else {
      stage.physical_key = observation.code();
      if (route_key(*event, repeat, stage)) {
        took(stage);
      } else if (unhandled &&
                 (!repeat || std::holds_alternative<physical_dispatch::Deferred>(*unhandled))) {
        std::visit(
            [&]<class U>(U& u) {
              if constexpr (std::is_same_v<U, physical_dispatch::Deferred>) {
                if (u.callback) u.callback();
              } else {
                if constexpr (std::is_same_v<U, physical_dispatch::CloseWindow>) {
                  stage.close_window();
                } else if constexpr (std::is_same_v<U, physical_dispatch::MinimizeWindow>) {
                  stage.minimize = true;
                } else {
                  stage.clear_focus = true;
                }
                stage.pass_on = false;
                took(stage);
              }
            },
            *unhandled);
      }
    }
    action::merge(sink, std::move(stage));
  }

  if (input.app_modifiers && input.modifiers != input.reported_modifiers) {
    input.reported_modifiers = input.modifiers;
    if (state.has_value() && !stage_first()) {
      const auto hook = input.app_modifiers;
      el::tx::Tx stage = transaction();
      states::States st = handler_states();
      hook(st, physical_dispatch::Flags::of(input.modifiers), stage);
      took(stage);
      action::merge(sink, std::move(stage));
    }
  }
  sink.pass_on = taken && pass;
  return taken;
}

bool WindowState::held_gate(std::optional<std::uint32_t> code, const KeyEvent* event, bool repeat) {
  if (!repeat) {
    if (physical_dispatch::modifier_like(code) || (event && event->key.kind == Key::Kind::Modifier))
      return false;
    if (physical_dispatch::activating(code) || (event && activating_key(event->key))) {
      input.held_key = physical_dispatch::HeldKey{
          code, event ? std::optional<Key>(event->key) : std::nullopt, input.focus, false};
    } else {
      input.held_key.reset();
    }
    return false;
  }
  if (!input.held_key || input.held_key->released) return false;
  const bool match =
      code ? input.held_key->code == code
           : (event && input.held_key->key && same_key(*input.held_key->key, event->key));
  return match && input.held_key->focus != input.focus;
}

void WindowState::note_key_down(bool repeat) {
  if (composing()) {
    if (!repeat) ++input.composed_presses;
    input.composed_press = true;
    return;
  }
  if (repeat) return;
  input.composed_presses = 0;
  input.composed_press = false;
  input.key_down_target = input.focus;
  ++input.key_down_count;
}

bool WindowState::release_swallowed() {
  if (composing()) {
    if (input.composed_presses > 0) --input.composed_presses;
    return true;
  }
  if (input.composed_presses > 0) {
    if (--input.composed_presses == 0) input.composed_press = false;
    return true;
  }
  return std::exchange(input.composed_press, false);
}

bool WindowState::key_up(KeyEvent event) {
  if (!requests.actions.empty() || dirty) {
    requests.actions.push(action::kind::KeyUp{std::move(event)});
    return true;
  }
  const bool interest =
      std::any_of(layout.nodes.begin(), layout.nodes.end(),
                  [](const types::Node& n) { return n.focus && n.focus->on_key_up; });
  if (!interest || release_swallowed()) return false;
  requests.actions.push(action::kind::KeyUp{std::move(event)});
  return true;
}

bool WindowState::route_key_up(const KeyEvent& event, el::tx::Tx& sink) {
  if (release_swallowed()) return false;
  sink.focused_key = focused_key();
  const auto live_node = [&](const std::optional<std::string>& path) {
    std::optional<std::uint32_t> found;
    for (std::uint32_t i = 0; path && !found && i < layout.nodes.size(); ++i)
      if (layout.nodes[i].path == *path && !subtree_exiting(i)) found = i;
    return found;
  };
  const std::optional<std::uint32_t> down = live_node(input.key_down_target);
  const std::optional<std::uint32_t> here = live_node(input.focus);
  const auto secure = [&](std::optional<std::uint32_t> i) {
    if (!i || !layout.nodes[*i].input) return false;
    const el::InputSpec& spec = *layout.nodes[*i].input;
    if (spec.edit.secure) return true;
    if (!spec.on_edit || !state.has_value()) return false;
    states::States st = handler_states();
    return spec.on_edit(st).secure;
  };
  const bool redacted = secure(down) || secure(here);
  if (input.key_down_count > 0) --input.key_down_count;
  if (input.key_down_count == 0) input.key_down_target.reset();
  if (!state.has_value()) return false;

  std::vector<std::uint32_t> chain;
  for (const std::optional<std::uint32_t> from : {down, here}) {
    for (std::optional<std::uint32_t> at = from; at; at = layout.nodes[*at].parent) {
      if (input_blocked(*at)) break;
      if (std::find(chain.begin(), chain.end(), *at) == chain.end()) chain.push_back(*at);
    }
  }
  const bool modal_own = input.modal_index && here == input.modal_index && (!down || down == here);
  if (chain.empty() || modal_own) {
    for (std::uint32_t k = static_cast<std::uint32_t>(layout.nodes.size()); k-- > 0;) {
      // A leaving element hears no broadcast, as it is no target either.
      if (!layout.nodes[k].focus || !layout.nodes[k].focus->on_key_up || input_blocked(k) ||
          subtree_exiting(k))
        continue;
      if (std::find(chain.begin(), chain.end(), k) == chain.end()) chain.push_back(k);
    }
  } else if (down && here && down != here) {
    // The pressed element's own ancestors first, then the focused one's chain up to the root.
    std::vector<std::uint32_t> focus_chain;
    for (std::optional<std::uint32_t> at = here; at; at = layout.nodes[*at].parent)
      focus_chain.push_back(*at);
    const auto rank = [&](std::uint32_t i) {
      const auto at = std::find(focus_chain.begin(), focus_chain.end(), i);
      return at == focus_chain.end() ? 0 : 1 + (at - focus_chain.begin());
    };
    std::stable_sort(chain.begin(), chain.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
  }

  for (const std::uint32_t i : chain) {
    if (!layout.nodes[i].focus || !layout.nodes[i].focus->on_key_up) continue;
    const auto handler = layout.nodes[i].focus->on_key_up;
    states::States st = handler_states();
    if (handler(st, event, sink)) {
      log_input_line(redacted ? std::string("key-up [redacted]")
                              : "key-up " + edit::keys::debug_form(event));
      return true;
    }
    sink.pass_on = false;
  }
  return false;
}

bool WindowState::route_modifier(const KeyEvent& event, el::tx::Tx& sink) {
  if (!input.held_modifiers.enabled) return false;
  sink.key_repeat = false;
  const bool staged = stage_first();
  if (!input.focus && !staged && app_key_taken(event, sink, false)) return true;
  if (const std::optional<FocusedInput> focused = focused_input();
      focused && focused->input->on_key && state.has_value()) {
    const auto handler = focused->input->on_key;
    states::States st = handler_states();
    if (handler(st, event, sink)) return true;
    sink.pass_on = false;
  }
  if (input.focus && !staged && app_key_taken(event, sink, true)) return true;
  if (!event.key.pressed) return route_key_up(event, sink);
  return false;
}

}  // namespace quarl::runtime
