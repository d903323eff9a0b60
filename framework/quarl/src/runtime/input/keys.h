// Key routing: the stages a pressed key walks until one takes it (element key handlers, the default
// button, the playground, the application's key function, the focused text input, Tab, Escape
// in a modal, adjustment and activation, editing, page scrolling), and the lookups it asks.
#pragma once

#include "runtime/state/window.h"

namespace quarl::edit::keys {
struct KeyEvent;
}  // namespace quarl::edit::keys
namespace quarl::text::engine {
class Layout;
}  // namespace quarl::text::engine

namespace quarl::runtime {

// The key routing order: the first stage that takes the key ends it.
bool route_key(WindowState& w, const edit::keys::KeyEvent& event, bool repeat, el::tx::Tx& sink);
// A key applied to the focused text input bound to the state; whether one took it. `capture`
// (Command-C and X) copies a rich edit's selection as HTML beside its text.
bool with_focused(WindowState& w, const edit::keys::KeyEvent& event, bool repeat, el::tx::Tx& sink,
                  bool capture = false);
// The focused input's display text laid out at its content width, as it is shown.
Rc<text::engine::Layout> focused_layout(WindowState& w);
// The focused key handlers see: the focused element's id, else its key path's last segment.
std::optional<std::string> focused_key(const InputState& input, const LayoutState& layout);
// Page keys may scroll the node: a live scroller with more than half a point to scroll.
bool pageable(const InputState& input, const ScrollingState& scrolling, const MotionState& motion,
              const LayoutState& layout, std::uint32_t i);
// The focused input, or the edit it is bound to, is secure.
bool key_secret(WindowState& w);
bool select_all_key(WindowState& w, el::tx::Tx& sink);
bool context_menu_key(const edit::keys::KeyEvent& event, el::tx::Tx& sink);
// Stages of key routing.
bool element_keys(WindowState& w, std::uint32_t at, const edit::keys::KeyEvent& event,
                  el::tx::Tx& sink);
// The application's key function; `logged`: a key it takes is written to the event log.
bool app_key_taken(WindowState& w, const edit::keys::KeyEvent& event, el::tx::Tx& sink,
                   bool logged);
std::optional<bool> element_builtin(WindowState& w, std::uint32_t at, bool is_input,
                                    const edit::keys::KeyEvent& event, const Activation& when,
                                    el::tx::Tx& sink);
bool selection_command(WindowState& w, const edit::keys::KeyEvent& event, el::tx::Tx& sink);
void dismiss_modal(WindowState& w, el::tx::Tx& sink);
bool page(WindowState& w, const edit::keys::KeyEvent& event);

// Stages of key routing built beside it; each answers false (nothing found) until it lands:
// moves inside a focus group, the link holding the keyboard, select all and the context-menu
// key. `held_copy_text` is what a copy of the held selection writes.
bool link_key(WindowState& w, std::uint32_t i, el::tx::Tx& sink);

}  // namespace quarl::runtime
