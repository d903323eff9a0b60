// The open playground's part of key routing: its toggle shortcut, a story that takes typed text
// first, the sidebar's filter field, the side panel and the list's navigation keys; and which
// region the focus puts the keyboard in.
#pragma once

#include "runtime/state/window.h"

namespace quarl::edit::keys {
struct KeyEvent;
}  // namespace quarl::edit::keys

namespace quarl::runtime {

// ---- The playground's key stages (runtime/input/playground_keys.cpp) ----
// The region the focus puts the keyboard in, when the focus moved since last seen.
void sync_region(WindowState& w);
// Clears the focus (ring on) and gives the keyboard to the list.
void to_list(WindowState& w);
// The key path of the sidebar's filter field.
std::optional<std::string> key_path(std::span<const types::Node> list);
// The side column's focus targets, in tree order.
std::vector<std::string> playground_side(const InputState& input, const MotionState& motion,
                                         const LayoutState& layout);
// The open story takes typed text before the application's key function.
bool stage_first(WindowState& w);
// A key meant for the stage (a staged story's key press): routed as if the stage held the
// keyboard, a focus outside the stage stepping aside for it; whether it was used.
bool route_stage_key(WindowState& w, const edit::keys::KeyEvent& event, el::tx::Tx& sink);
// The playground's stage of key routing; none: the key goes on.
std::optional<bool> playground_keys(WindowState& w, const edit::keys::KeyEvent& event, bool repeat,
                                    el::tx::Tx& sink);

}  // namespace quarl::runtime
