// The physical key stage: modifier flags, Escape ending a drag, the focused element's first look
// at the raw key, the held activating key, modifier changes, then the key as a press, a release
// or a paste; and the pairing of releases with their presses.
#pragma once

#include "runtime/state/window.h"

namespace quarl::edit::keys {
struct KeyEvent;
}  // namespace quarl::edit::keys
namespace quarl::runtime::physical_dispatch {
struct Fallback;
struct Observation;
}  // namespace quarl::runtime::physical_dispatch

namespace quarl::runtime {

// The key-up handlers of the key-down element and the focused one with their ancestors.
bool route_key_up(WindowState& w, const edit::keys::KeyEvent& event, el::tx::Tx& tx);
// ---- Physical keys, releases and modifiers (runtime/input/physical.cpp) ----
// The host's entry for every keyboard change with a known physical key: the key event the text
// layer made of it, its base character and the native menu's action for it; true when the
// window should wake.
bool physical_then(WindowState& w, const physical_dispatch::Observation& observation,
                   std::optional<edit::keys::KeyEvent> event, std::optional<char32_t> base,
                   std::optional<physical_dispatch::Unhandled> unhandled);
// After a pointer press, with the flags held then: recorded and queued.
void physical_input(WindowState& w, const physical_dispatch::Observation& observation);
// Only records the observation's modifier flags.
void observe_mods(InputState& input, const physical_dispatch::Observation& observation);
// An observation without a key event, in place when nothing waits, else queued behind it.
bool physical_observation(WindowState& w, const physical_dispatch::Observation& observation);
// The whole stage for one observation.
bool dispatch_physical(WindowState& w, const physical_dispatch::Observation& observation,
                       std::optional<physical_dispatch::Fallback> fallback, el::tx::Tx& tx);
// The focused element's physical-key handler sees the observation; its Tx goes into `pending`
// and `pass_on` stays set only when a taker asked for it.
bool offer_physical(WindowState& w, const physical_dispatch::Observation& observation,
                    el::tx::Tx& pending, bool& pass_on);
// True when the key must be held back: a repeat of an activating key after focus moved.
bool held_gate(InputState& input, std::optional<std::uint32_t> code,
               const edit::keys::KeyEvent* event, bool repeat);
void note_key_down(WindowState& w, bool repeat);
// A release from the host that did not pass the physical stage; true when it was queued.
bool key_up(WindowState& w, edit::keys::KeyEvent event);
// A modifier change offered to the application and the focused input; a release nobody took
// goes on as a key release.
bool route_modifier(WindowState& w, const edit::keys::KeyEvent& event, el::tx::Tx& sink);
// The observation's modifier flags become the current ones.
void record_modifiers(InputState& input, const physical_dispatch::Observation& observation);
// A physical Escape press cancelled the running drag.
bool escape_ends_drag(WindowState& w, const physical_dispatch::Observation& observation);
// A release that belongs to an input-method composition goes no further.
bool release_swallowed(WindowState& w);

}  // namespace quarl::runtime
