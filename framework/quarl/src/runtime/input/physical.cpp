// The physical key stage: modifier flags, Escape ending a drag, the focused element's first look
// at the raw key, the held activating key, modifier changes, then the key as a press, a release
// or a paste; and the pairing of releases with their presses.
#include "runtime/input/physical.h"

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
#include "runtime/focus/targets.h"
#include "runtime/focus/transaction.h"
#include "runtime/input/action/dispatch.h"
#include "runtime/input/keys.h"
#include "runtime/input/paste.h"
#include "runtime/input/playground_keys.h"
#include "runtime/input/pointer.h"
#include "runtime/input/press.h"
#include "runtime/input/routing.h"
#include "runtime/state/action.h"
#include "runtime/state/focus_order.h"
#include "runtime/state/hit.h"
#include "runtime/state/modifier_keys.h"
#include "runtime/state/physical_dispatch.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "shortcuts/physical.h"

namespace quarl::runtime {
namespace physical_dispatch {
namespace {

// Turns raw keyboard observations into handler calls, at once or through the action queue. A host
// key enters by physical_then, which queues it or, for a bare release or flag change, lets
// physical_observation dispatch it on the spot when nothing waits. dispatch_physical then runs the
// stages in order: the focused element's raw handler, modifier changes, the key event itself, the
// application's modifier hook. Each stage writes its own transaction, which is merged into the
// caller's. Presses leave state in the window's input (held_key, key_down_target,
// composed_presses) that later repeats and releases read.
bool named(std::optional<std::uint32_t> code, std::initializer_list<std::string_view> names) {
  if (!code || *code >= shortcuts::physical::kCount) return false;
  const std::optional<std::string_view> name =
      shortcuts::physical::debug_name(static_cast<shortcuts::physical::Code>(*code));
  return name && std::find(names.begin(), names.end(), *name) != names.end();
}

}  // namespace

// The keys whose repeats held_gate watches, by physical name; activating_key asks the same of the
// logical key, and either one arms the gate.
bool activating(std::optional<std::uint32_t> code) {
  return named(code, {"Enter", "NumpadEnter", "Space", "Escape"});
}

// CapsLock counts here too, so pressing it neither disarms held_key nor reaches note_key_down.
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

// Compares keys for a repeat that has no physical code. The pressed flag matters only between two
// modifier keys, where it tells press from release.
bool same_key(const Key& a, const Key& b) {
  return a.kind == b.kind && a.text == b.text &&
         (a.kind != Key::Kind::Modifier || a.pressed == b.pressed);
}

}  // namespace

// A press or release sets the flags but leaves pointer_shift as it was; a modifiers observation
// updates both. The remaining kinds clear both.
void record_modifiers(InputState& input, const Observation& o) {
  switch (o.kind()) {
    case Observation::kPress:
    case Observation::kRelease:
      input.modifiers = o.flags().bytes();
      if (o.kind() == Observation::kPress) suppress_tip(input);
      break;
    case Observation::kModifiers:
      input.pointer_shift = o.flags().shift;
      input.modifiers = o.flags().bytes();
      break;
    default:
      input.modifiers = {};
      input.pointer_shift = false;
      suppress_tip(input);
      break;
  }
}

// cancel_drag acts when called, so it must come last and is reached only for an Escape press.
bool escape_ends_drag(WindowState& w, const Observation& o) {
  return o.kind() == Observation::kPress && physical_dispatch::is_escape(o.code()) &&
         cancel_drag(w);
}

// The base character and the unhandled action travel only with a key event; without one the queued
// entry carries no fallback.
bool physical_then(WindowState& w, const Observation& observation, std::optional<KeyEvent> event,
                   std::optional<char32_t> base,
                   std::optional<physical_dispatch::Unhandled> unhandled) {
  // Tested before anything is recorded or queued, so the Escape that cancels a drag does not also
  // reach a focused element.
  if (escape_ends_drag(w, observation)) return true;
  const std::uint8_t kind = observation.kind();
  if (!event && (kind == Observation::kRelease || kind == Observation::kModifiers))
    return physical_observation(w, observation);
  // The flags stay current while the key waits in the queue.
  if (observation.key_event()) w.input.modifiers = observation.flags().bytes();
  if (kind != Observation::kRelease) suppress_tip(w.input);
  std::optional<physical_dispatch::Fallback> fallback;
  if (event) fallback = physical_dispatch::Fallback{std::move(event), base, std::move(unhandled)};
  w.requests.actions.push(action::kind::Physical{std::move(fallback), observation});
  return true;
}

// The entry has no fallback, so dispatch_physical runs the raw handler and the modifier stages for
// it but routes no key event.
void physical_input(WindowState& w, const Observation& observation) {
  record_modifiers(w.input, observation);
  if (escape_ends_drag(w, observation)) return;
  w.requests.actions.push(action::kind::Physical{std::nullopt, observation});
}

void observe_mods(InputState& input, const Observation& observation) {
  record_modifiers(input, observation);
}

// When dispatched here, returns whether a stage took the observation; when queued, true only if it
// is the first entry in the queue.
bool physical_observation(WindowState& w, const Observation& observation) {
  record_modifiers(w.input, observation);
  // Dispatching in place needs an empty queue, no pending modifier change and a window that is not
  // dirty; otherwise a release could overtake its own press.
  if (!w.requests.actions.empty() || w.input.held_modifiers.pending(observation) || w.dirty) {
    // Behind earlier input it keeps its place.
    const bool was_empty = w.requests.actions.empty();
    w.requests.actions.push(action::kind::Physical{std::nullopt, observation});
    return was_empty;
  }
  el::tx::Tx sink = begin_transaction(w.input, w.motion, w.tooling);
  const bool taken = dispatch_physical(w, observation, std::nullopt, sink);
  // Taken out before the merge, so this observation's answer does not travel into the window's
  // pending transaction.
  const bool pass = std::exchange(sink.pass_on, false);
  latch_requests(w, sink);
  action::merge(w.requests.tx, std::move(sink));
  // A key that its takers passed on is counted and flagged without marking the window dirty; a key
  // that was kept marks it.
  if (taken && pass) {
    ++w.input.passed_on_count;
    w.input.passed_on = true;
  } else if (taken) {
    w.dirty = true;
  }
  return taken;
}

// pass_on can only be lowered here: it stays true if the taking handler set its own. Without a
// focus, a state, a live node or a handler, both `pending` and `pass_on` are left untouched.
bool offer_physical(WindowState& w, const Observation& observation, el::tx::Tx& pending,
                    bool& pass_on) {
  if (!w.input.focus || !w.state.has_value()) return false;
  const std::optional<std::uint32_t> i = routing::node(w.layout, w.motion, *w.input.focus);
  if (!i || !w.layout.nodes[*i].focus || !w.layout.nodes[*i].focus->on_physical) return false;
  const auto handler = w.layout.nodes[*i].focus->on_physical;
  el::tx::Tx sink = begin_transaction(w.input, w.motion, w.tooling);
  sink.key_repeat = observation.key_event() && observation.repeat();
  states::States st = handler_states(w);
  const bool taken = handler(st, observation.bytes, sink);
  if (taken) {
    pass_on = pass_on && sink.pass_on;
  } else {
    // A refusal cancels the wish to pass the key on, but the handler's other requests are still
    // merged.
    sink.pass_on = false;
  }
  action::merge(pending, std::move(sink));
  return taken;
}

// Returns whether a stage took the observation. Taking it in the raw handler stops the key event
// from being routed, though modifier changes and the modifier hook still run.
bool dispatch_physical(WindowState& w, const Observation& observation,
                       std::optional<physical_dispatch::Fallback> fallback, el::tx::Tx& sink) {
  std::optional<KeyEvent> event = fallback ? std::move(fallback->event) : std::nullopt;
  std::optional<physical_dispatch::Unhandled> unhandled =
      fallback ? std::move(fallback->unhandled) : std::nullopt;
  const std::optional<char32_t> base = fallback ? fallback->base : std::nullopt;
  const bool modifier = physical_dispatch::modifier_like(observation.code()) ||
                        (event && event->key.kind == Key::Kind::Modifier);
  switch (observation.kind()) {
    case Observation::kRelease:
      // Releasing the armed key disarms the gate. Both codes must be present, as two missing codes
      // would compare equal.
      if (w.input.held_key && w.input.held_key->code &&
          w.input.held_key->code == observation.code())
        w.input.held_key.reset();
      // A release with an event is left to release_swallowed in route_key_up, so that one release
      // is not taken off the count twice.
      if (!event && !modifier && w.input.composed_presses > 0 && composing(w))
        --w.input.composed_presses;
      break;
    case Observation::kPress:
      // A held-back repeat stops before note_key_down and the raw handler, so no stage sees it.
      if (held_gate(w.input, observation.code(), event ? &*event : nullptr, observation.repeat()))
        return false;
      if (!modifier) note_key_down(w, observation.repeat());
      break;
    // Presses noted before a reset are forgotten, so a later release is neither sent to an old
    // target nor swallowed for an old composition.
    case Observation::kReset:
      w.input.key_down_target.reset();
      w.input.key_down_count = 0;
      w.input.composed_presses = 0;
      w.input.composed_press = false;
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
  const bool offered = offer_physical(w, observation, sink, pass);
  taken = offered;

  // Each change gets its own transaction, so one change's pass_on does not colour the next. They
  // are routed even when the raw handler took the key.
  for (KeyEvent& change : w.input.held_modifiers.apply(observation, offered)) {
    el::tx::Tx stage = begin_transaction(w.input, w.motion, w.tooling);
    stage.physical_key = observation.key_event() ? observation.code() : std::nullopt;
    if (route_modifier(w, change, stage)) took(stage);
    action::merge(sink, std::move(stage));
  }

  if (!offered && event) {
    el::tx::Tx stage = begin_transaction(w.input, w.motion, w.tooling);
    stage.base_character = base;
    const bool repeat = observation.key_event() && observation.repeat();
    if (observation.kind() == Observation::kRelease) {
      if (route_key_up(w, *event, stage)) took(stage);
    } else if (event->edit_command() == 'v' &&
               accepts_paste(w.input, w.motion, w.layout, w.playground)) {
      // The clipboard's answer comes back as a paste; the menu's own paste is not wanted.
      stage.paste_into_focus = true;
      unhandled.reset();
    } else {
      stage.physical_key = observation.code();
      if (route_key(w, *event, repeat, stage)) {
        took(stage);
      } else if (unhandled &&
                 (!repeat || std::holds_alternative<physical_dispatch::Deferred>(*unhandled))) {
        // Reached only when route_key refused the key. A held key does not repeat closing,
        // minimizing or clearing the focus, but a Deferred callback runs on repeats too.
        std::visit(
            [&]<class U>(U& u) {
              if constexpr (std::is_same_v<U, physical_dispatch::Deferred>) {
                // Running the callback does not count as taking the key.
                if (u.callback) u.callback();
              } else {
                if constexpr (std::is_same_v<U, physical_dispatch::CloseWindow>) {
                  stage.close_window();
                } else if constexpr (std::is_same_v<U, physical_dispatch::MinimizeWindow>) {
                  stage.minimize = true;
                } else {
                  stage.clear_focus = true;
                }
                // A refusing handler may have left pass_on set; a key spent on a window action
                // must not go on to the platform as well.
                stage.pass_on = false;
                took(stage);
              }
            },
            *unhandled);
      }
    }
    action::merge(sink, std::move(stage));
  }

  // The flags are compared with the last reported ones, so the hook runs on a difference and not
  // on each key: a letter typed with Shift still held reports nothing new.
  if (w.input.app_modifiers && w.input.modifiers != w.input.reported_modifiers) {
    // Recorded before the check below, so a change that comes without a state or while a story is
    // typing counts as reported and is not delivered later.
    w.input.reported_modifiers = w.input.modifiers;
    if (w.state.has_value() && !stage_first(w)) {
      const auto hook = w.input.app_modifiers;
      el::tx::Tx stage = begin_transaction(w.input, w.motion, w.tooling);
      states::States st = handler_states(w);
      hook(st, physical_dispatch::Flags::of(w.input.modifiers), stage);
      took(stage);
      action::merge(sink, std::move(stage));
    }
  }
  // Written last, over whatever the merges left. If a modifier stage takes the key with pass_on
  // and the key route takes it without, pass ends false and the key stays here.
  sink.pass_on = taken && pass;
  return taken;
}

// Example: Enter goes down with the focus on "a", and its handler moves the focus to "b". The
// repeats match held_key, but "a" differs from "b", so they are held back and Enter does not also
// act on "b". If the focus returns to "a", repeats pass again.
bool held_gate(InputState& input, std::optional<std::uint32_t> code, const KeyEvent* event,
               bool repeat) {
  if (!repeat) {
    // A modifier leaves held_key alone, so pressing Shift while Enter is down does not let its
    // repeats through. Another ordinary key disarms the gate.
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
  // The physical code decides when there is one; the logical key is compared only without it.
  const bool match =
      code ? input.held_key->code == code
           : (event && input.held_key->key && same_key(*input.held_key->key, event->key));
  return match && input.held_key->focus != input.focus;
}

// A press during a composition is only counted, so that its release can be swallowed, and
// key_down_target stays where it was. A repeat then sets composed_press without raising the count.
void note_key_down(WindowState& w, bool repeat) {
  if (composing(w)) {
    if (!repeat) ++w.input.composed_presses;
    w.input.composed_press = true;
    return;
  }
  if (repeat) return;
  // Leftovers of an ended composition are dropped here, or they would swallow the release of this
  // key.
  w.input.composed_presses = 0;
  w.input.composed_press = false;
  w.input.key_down_target = w.input.focus;
  ++w.input.key_down_count;
}

// Asking changes the counts. Example: two presses while composing give composed_presses 2; after
// the composition ends, the first release takes it to 1, the second to 0 and clears
// composed_press, and the third is delivered. With a count of 0 and the flag still set, one
// release is swallowed.
bool release_swallowed(WindowState& w) {
  if (composing(w)) {
    if (w.input.composed_presses > 0) --w.input.composed_presses;
    return true;
  }
  if (w.input.composed_presses > 0) {
    if (--w.input.composed_presses == 0) w.input.composed_press = false;
    return true;
  }
  return std::exchange(w.input.composed_press, false);
}

// With input waiting, the release is queued without looking for a listener, to keep its place
// behind the press. Otherwise it is dropped when no node has an on_key_up handler.
bool key_up(WindowState& w, KeyEvent event) {
  if (!w.requests.actions.empty() || w.dirty) {
    w.requests.actions.push(action::kind::KeyUp{std::move(event)});
    return true;
  }
  const bool interest =
      std::any_of(w.layout.nodes.begin(), w.layout.nodes.end(),
                  [](const types::Node& n) { return n.focus && n.focus->on_key_up; });
  if (!interest || release_swallowed(w)) return false;
  w.requests.actions.push(action::kind::KeyUp{std::move(event)});
  return true;
}

bool route_key_up(WindowState& w, const KeyEvent& event, el::tx::Tx& sink) {
  if (release_swallowed(w)) return false;
  sink.focused_key = focused_key(w.input, w.layout);
  // Turns a stored path into an index in the present layout, skipping elements that are leaving;
  // no path gives none.
  const auto live_node = [&](const std::optional<std::string>& path) {
    std::optional<std::uint32_t> found;
    for (std::uint32_t i = 0; path && !found && i < w.layout.nodes.size(); ++i)
      if (w.layout.nodes[i].path == *path && !subtree_exiting(w.motion, w.layout, i)) found = i;
    return found;
  };
  const std::optional<std::uint32_t> down = live_node(w.input.key_down_target);
  const std::optional<std::uint32_t> here = live_node(w.input.focus);
  const auto secure = [&](std::optional<std::uint32_t> i) {
    if (!i || !w.layout.nodes[*i].input) return false;
    const el::InputSpec& spec = *w.layout.nodes[*i].input;
    if (spec.edit.secure) return true;
    if (!spec.on_edit || !w.state.has_value()) return false;
    states::States st = handler_states(w);
    return spec.on_edit(st).secure;
  };
  // Decided before a handler can change the model. One secure input, pressed or focused, is enough
  // to keep the key out of the log.
  const bool redacted = secure(down) || secure(here);
  // With two keys down, the first release takes the count from 2 to 1 and the target stays for the
  // second. `down` is already resolved, so clearing the target does not affect this release.
  if (w.input.key_down_count > 0) --w.input.key_down_count;
  if (w.input.key_down_count == 0) w.input.key_down_target.reset();
  if (!w.state.has_value()) return false;

  std::vector<std::uint32_t> chain;
  // Climbs from each start towards the root and stops at the first blocked element; shared
  // ancestors are entered once.
  for (const std::optional<std::uint32_t> from : {down, here}) {
    for (std::optional<std::uint32_t> at = from; at; at = w.layout.nodes[*at].parent) {
      if (input_blocked(w.input, w.layout, *at)) break;
      if (std::find(chain.begin(), chain.end(), *at) == chain.end()) chain.push_back(*at);
    }
  }
  const bool modal_own =
      w.input.modal_index && here == w.input.modal_index && (!down || down == here);
  // With no chain, or with the modal itself focused and nothing else pressed, the release is also
  // offered to each unblocked listener, last in tree order first.
  if (chain.empty() || modal_own) {
    for (std::uint32_t k = static_cast<std::uint32_t>(w.layout.nodes.size()); k-- > 0;) {
      // A leaving element hears no broadcast, as it is no target either.
      if (!w.layout.nodes[k].focus || !w.layout.nodes[k].focus->on_key_up ||
          input_blocked(w.input, w.layout, k) || subtree_exiting(w.motion, w.layout, k))
        continue;
      if (std::find(chain.begin(), chain.end(), k) == chain.end()) chain.push_back(k);
    }
  } else if (down && here && down != here) {
    // The pressed element's own ancestors first, then the focused one's chain up to the root.
    std::vector<std::uint32_t> focus_chain;
    for (std::optional<std::uint32_t> at = here; at; at = w.layout.nodes[*at].parent)
      focus_chain.push_back(*at);
    // Example: a panel under the root holds the pressed button and the focused field. The climbs
    // give button, panel, root, field with ranks 0, 2, 3, 1, so the order becomes button, field,
    // panel, root. Unsorted, the panel and the root would hear the release before the field.
    const auto rank = [&](std::uint32_t i) {
      const auto at = std::find(focus_chain.begin(), focus_chain.end(), i);
      return at == focus_chain.end() ? 0 : 1 + (at - focus_chain.begin());
    };
    std::stable_sort(chain.begin(), chain.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
  }

  for (const std::uint32_t i : chain) {
    if (!w.layout.nodes[i].focus || !w.layout.nodes[i].focus->on_key_up) continue;
    const auto handler = w.layout.nodes[i].focus->on_key_up;
    states::States st = handler_states(w);
    if (handler(st, event, sink)) {
      log_input_line(w.tooling, redacted ? std::string("key-up [redacted]")
                                         : "key-up " + edit::keys::debug_form(event));
      return true;
    }
    // The transaction is shared along the chain, so a refusing handler's pass_on must not become
    // the next one's answer.
    sink.pass_on = false;
  }
  return false;
}

// Without a focus the application is asked first; with one, the focused input's on_key comes
// before it. While a story is typing, the application is not asked here.
bool route_modifier(WindowState& w, const KeyEvent& event, el::tx::Tx& sink) {
  if (!w.input.held_modifiers.enabled) return false;
  sink.key_repeat = false;
  const bool staged = stage_first(w);
  if (!w.input.focus && !staged && app_key_taken(w, event, sink, false)) return true;
  if (const std::optional<FocusedInput> focused = focused_input(w.input, w.motion, w.layout);
      focused && focused->input->on_key && w.state.has_value()) {
    const auto handler = focused->input->on_key;
    states::States st = handler_states(w);
    if (handler(st, event, sink)) return true;
    sink.pass_on = false;
  }
  if (w.input.focus && !staged && app_key_taken(w, event, sink, true)) return true;
  if (!event.key.pressed) return route_key_up(w, event, sink);
  return false;
}

}  // namespace quarl::runtime
