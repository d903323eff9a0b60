/*
 * Reads the runtime into one set of facts, then settles secure entry, composition, cursor and help
 * tips against the window's focus. ImeState carries the last composition wish from call to call,
 * so composition is toggled on a change or a resync. The clipboard is flushed last.
 */
#include "window/platform_sync.h"

#include "runtime/runtime.h"
#include "window/win.h"

namespace quarl::window::platform_sync {

Facts facts(runtime::Runtime& rt) {
  return Facts{.secure_focus = rt.secure_focus(),
               .composition_area = rt.composition_area(),
               .cursor = rt.cursor(),
               .pointer_inside = rt.pointer().has_value(),
               .tips = rt.native_tips(),
               .scale = rt.scale()};
}

void apply(win::Win& win, const Facts& facts, input::secure_input::SecureInput& secure,
           keys::ImeState& ime) {
  layer::Window& window = *win.window;
  const bool focused = window.has_focus();
  secure.set(focused && facts.secure_focus);
  const bool wanted = facts.composition_area && focused && !facts.secure_focus;
  if (wanted != ime.allowed || ime.resync) {
    // With wanted and allowed both true and a resync asked, the calls go false then true, so the
    // input method sees a real change.
    window.set_ime_allowed(false);
    window.set_ime_allowed(wanted);
    ime.allowed = wanted;
    ime.resync = false;
  }
  apply_cursor(win, facts.cursor, facts.pointer_inside);
  win.native_help->sync(facts.scale, window.tooltip_view(), facts.tips);
  if (facts.composition_area) window.set_ime_cursor_area(*facts.composition_area);
}

void apply_cursor(win::Win& win, const cursor::Cursor& cursor, bool pointer_inside) {
  // The runtime's own cursor stays Hidden, so it takes effect again at the first sync with focus.
  cursor::Cursor shown = cursor;
  if (!win.window->has_focus() && shown.kind() == cursor::CursorKind::Hidden)
    shown = cursor::Cursor();
  if (win.os_cursor) win.os_cursor->apply(shown, pointer_inside);
}

void sync_platform(win::Win& win, runtime::Runtime& rt, input::secure_input::SecureInput& secure,
                   keys::ImeState& ime, clipboard::Client& clipboard) {
  apply(win, facts(rt), secure, ime);
  rt.flush_clipboard(clipboard);
}

}  // namespace quarl::window::platform_sync
