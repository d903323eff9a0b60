/*
 * Translates one event into calls on the window's runtime. It keeps no state, so where the outcome
 * depends on a drag, a capture or a scroll container it asks the runtime first.
 */
#include "headless/desktop/input.h"

#include <type_traits>
#include <utility>

namespace quarl::desktop::input {

void deliver(Calls& calls, Point at, const event::Event& e) {
  using namespace event;
  std::visit(
      [&](const auto& ev) {
        using E = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<E, AppFocus>) {
          calls.window_focus(ev.active);
        } else if constexpr (std::is_same_v<E, Physical>) {
          // Comes before the Escape check, so the modifiers are noted even when the key is used
          // up.
          calls.observe_mods(ev.mods);
          // Escape is swallowed only if it really cancelled a drag; otherwise it is queued like
          // other keys.
          if (ev.pressed && ev.code == "Escape" && calls.cancel_drag()) return;
          calls.queue_physical(ev);
        } else if constexpr (std::is_same_v<E, Move>) {
          calls.move_pointer(at);
        } else if constexpr (std::is_same_v<E, Press>) {
          if (ev.button == Button::Primary)
            calls.pointer_down(at);
          else if (ev.button == Button::Secondary)
            calls.secondary_down(at);
          else
            calls.canvas_input(e, at);
        } else if constexpr (std::is_same_v<E, Release>) {
          if (ev.button == Button::Primary) {
            // While another button holds the capture, a primary release only updates the pointer
            // position and must not end that capture.
            if (calls.other_button_captures())
              calls.set_pointer(at);
            else
              calls.release_capture(at);
          } else if (ev.button == Button::Secondary) {
            calls.secondary_up(at);
          } else {
            calls.canvas_input(e, at);
          }
        } else if constexpr (std::is_same_v<E, Key>) {
          // The modifier test comes first, so a repeated key with a modifier goes to the canvas
          // path too.
          if (has_modifiers(ev.event))
            calls.canvas_input(e, at);
          else if (ev.repeat)
            calls.queue_repeated_key(ev.event);
          else
            calls.queue_key(ev.event);
        } else if constexpr (std::is_same_v<E, Paste>) {
          // Works on a copy, as the event itself is const.
          calls.paste(clipboard::content::ClipboardContent(ev.content).untrusted());
        } else if constexpr (std::is_same_v<E, Scroll>) {
          if (ev.dx == 0) {
            // A purely vertical scroll without a container takes the plain wheel path, even at
            // zero; with a container, a zero scroll is dropped.
            if (!calls.has_scroll_container()) return calls.wheel(at, ev.dy);
            if (ev.dy == 0) return;
          }
          calls.wheel_event(at, ev.dx, ev.dy);
        } else if constexpr (std::is_same_v<E, Fling>) {
          if (ev.vx != 0)
            calls.fling_xy(at, ev.vx, ev.vy);
          else
            calls.fling(at, ev.vy);
        } else if constexpr (std::is_same_v<E, FileDrag>) {
          switch (ev.phase) {
            case DragPhase::Over:
              calls.drag_files(ev.paths, at);
              break;
            case DragPhase::Drop:
              calls.drop_files(ev.paths, at);
              break;
            case DragPhase::Leave:
              calls.drag_files_leave();
              break;
          }
        } else if constexpr (kDeskOwn<E>) {
        } else {
          // KeyUp and Canvas are what remains for this branch.
          calls.canvas_input(e, at);
        }
      },
      e);
}

}  // namespace quarl::desktop::input
