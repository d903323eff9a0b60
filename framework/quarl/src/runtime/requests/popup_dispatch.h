// The runtime's side of pop-up menus: the queue hands out its front request to be shown (or
// counted as open headless), resolves the answer, carries out a field menu's commands and
// describes the pending menu for the tree.
#pragma once

#include "runtime/state/window.h"

namespace quarl::popup_menu {
struct PopupMenuError;
struct Refused;
struct Show;
}  // namespace quarl::popup_menu

namespace quarl::runtime {

// ---- Pop-up menus (runtime/requests/popup_dispatch.cpp) ----
// Hands out the front pop-up request to be shown: nothing while one is open or none waits; a
// refusal (printed on standard error; the caller cancels it) when its menu is invalid or its
// anchor names no drawn element.
std::variant<std::monostate, popup_menu::Refused, popup_menu::Show> take_popup(WindowState& w);
// Opens the front pop-up request without showing anything, so that a script answers it;
// refused requests are cancelled on the way.
void open_popup_headless(WindowState& w);
// Picks the item of the front pop-up menu, or cancels it with none; a field menu's command runs
// first.
std::expected<void, popup_menu::PopupMenuError> resolve_popup(WindowState& w,
                                                              std::optional<std::string> item);
// The front pop-up menu as the tree shows it, none while none waits.
std::optional<oculet::json::Value> popup_json(const RequestState& requests);
// A press, a capture or a drag is in progress.
bool pointer_engaged(const InputState& input, const RequestState& requests);

}  // namespace quarl::runtime
