// Files dragged over the window: the host's reports queued as file events, the target search
// against the last build's hit list and drop zones, and the events delivered to the handlers.
#pragma once

#include "runtime/state/action_fwd.h"
#include "runtime/state/window.h"

namespace quarl::runtime {

// ---- File drags (runtime/input/drop.cpp) ----
// The host's reports: a drag entered (or its paths changed), its pointer moved (true when an
// event was queued), its files were dropped, it left.
void drag_files(WindowState& w, std::vector<std::string> paths,
                std::optional<std::array<float, 2>> point);
bool drag_files_to(WindowState& w, std::optional<std::array<float, 2>> point);
void drop_files(WindowState& w, std::vector<std::string> paths,
                std::optional<std::array<float, 2>> point);
void drag_files_leave(WindowState& w);
// A queued file event delivered; whether something changed or a callback ran.
bool file_event(WindowState& w, drop_dispatch::FileEvent& event, el::tx::Tx& sink);
bool hover_files(WindowState& w, const std::vector<std::string>& paths,
                 std::optional<std::array<float, 2>> point, el::tx::Tx& sink);
// Tells the old hover it is left and the new one it is entered; whether it changed.
bool set_drop_hover(WindowState& w, std::optional<drop_dispatch::Aim> hover,
                    std::optional<std::array<float, 2>> point, el::tx::Tx& sink);
std::optional<drop_dispatch::Target> drop_target(const WindowState& w,
                                                 const std::vector<std::string>& paths,
                                                 std::optional<std::array<float, 2>> point);
std::optional<drop_dispatch::Aim> drop_aim(const WindowState& w,
                                           const std::vector<std::string>& paths,
                                           std::optional<std::array<float, 2>> point);
// Sets the transaction's drop point on the first node with the key that is not exiting; its
// local point.
std::optional<std::array<float, 2>> set_drop_point(const MotionState& motion,
                                                   const LayoutState& layout,
                                                   const PaintState& paint, const std::string& key,
                                                   std::optional<std::array<float, 2>> point,
                                                   el::tx::Tx& sink);
// File events wait out a due commit, taken from the frame's queue; they go back to the front at
// the frame's end and are not held twice in a row.
void hold_files(RequestState& requests, std::vector<action::Queued>& queue, bool commit_due);
void put_back_files(RequestState& requests);

}  // namespace quarl::runtime
