#include "window/platform_sync.h"

#include "edit/text_edit.h"
#include "el/input.h"
#include "runtime/requests/clipboard_link.h"
#include "runtime/state/types.h"
#include "runtime/window_state.h"
#include "window/win.h"

namespace quarl::window::platform_sync {

bool secure_focus(runtime::WindowState& rt) {
  const auto f = rt.focused_input();
  if (!f) return false;
  // The application's model when bound.
  if (!f->input->on_edit || !rt.state.has_value()) return f->input->edit.secure;
  states::States st = rt.handler_states();
  return f->input->on_edit(st).secure;
}

std::optional<std::array<float, 4>> composition_area(const runtime::WindowState& rt) {
  if (!rt.input.caret || !rt.focused_input()) return std::nullopt;
  const auto& r = rt.input.caret->second;
  return std::array<float, 4>{r.x, r.y, r.w, r.h};
}

Facts facts(runtime::WindowState& rt) {
  return Facts{.secure_focus = secure_focus(rt),
               .composition_area = composition_area(rt),
               .cursor = rt.cursor(),
               .pointer_inside = rt.input.pointer.has_value(),
               .tips = rt.input.help.native ? rt.input.help.native_regions
                                            : std::vector<platform::macos::help::Tip>{},
               .scale = rt.layout.scale};
}

void apply(win::Win& win, const Facts& facts, input::secure_input::SecureInput& secure,
           keys::ImeState& ime) {
  layer::Window& window = *win.window;
  const bool focused = window.has_focus();
  secure.set(focused && facts.secure_focus);
  const bool wanted = facts.composition_area && focused && !facts.secure_focus;
  if (wanted != ime.allowed || ime.resync) {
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
  cursor::Cursor shown = cursor;
  if (!win.window->has_focus() && shown.kind() == cursor::CursorKind::Hidden)
    shown = cursor::Cursor();
  if (win.os_cursor) win.os_cursor->apply(shown, pointer_inside);
}

void sync_platform(win::Win& win, runtime::WindowState& rt,
                   input::secure_input::SecureInput& secure, keys::ImeState& ime,
                   clipboard::Client& clipboard) {
  apply(win, facts(rt), secure, ime);
  runtime::clipboard_link::flush(rt, clipboard);
}

}  // namespace quarl::window::platform_sync
