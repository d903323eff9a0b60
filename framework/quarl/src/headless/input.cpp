/*
 * Turns each scripted event into calls on a window's runtime. deliver() first asks event_point()
 * for a position, then picks the runtime event by kind; kinds without a case of their own there go
 * on to canvas_input(). The press point and resize base in Delivery carry over between events, so
 * a window's events must arrive in script order with the same Delivery. Typed keys pass through
 * window_key_event() on their way to the runtime, while feed_keycaps() shows them with their
 * modifiers as scripted.
 */
#include "headless/input.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "clipboard/clipboard.h"
#include "common/text.h"
#include "el/handler_set.h"
#include "el/tx.h"
#include "file_dialog/file_dialog.h"
#include "input/keycaps.h"
#include "popup_menu/popup_menu.h"
#include "runtime/host_input.h"
#include "runtime/runtime.h"
#include "runtime/state/physical_dispatch.h"
#include "shortcuts/keys.h"
#include "shortcuts/physical.h"
#include "tooling/args/args.h"

namespace quarl::tooling {
namespace {

using runtime::physical_dispatch::Observation;

std::string json_quoted(std::string_view text) {
  std::string out;
  oculet::json::dump_string(out, text);
  return out;
}

// Modifiers are filled by position, in the order shift, cmd, alt, ctrl, logo. `lines` marks deltas
// that are not precise: canvas_input() passes !w.precise.
void wheel_event(runtime::Runtime& rt, Point at, float dx, float dy, std::uint8_t phase = 1,
                 const Mods& mods = {}, bool lines = false) {
  el::handler_set::WheelEvent e;
  e.delta = {dx, dy};
  e.point = at;
  e.phase = phase;
  e.modifiers = {mods.shift, mods.cmd, mods.alt, mods.ctrl, mods.logo};
  e.lines = lines;
  rt.handle(runtime::event::Wheel{e});
}

// Passes the enumerator's number on unchanged, so renumbering Phase changes what the runtime
// receives.
std::uint8_t phase_byte(Phase phase) { return static_cast<std::uint8_t>(phase); }

runtime::physical_dispatch::Flags flags_of(const Mods& m) {
  return {m.shift, m.cmd, m.alt, m.ctrl, m.logo};
}

// A code of 0 stands for no physical code and becomes nullopt. Modifier changes don't come through
// here; deliver() builds those with kModifiers.
Observation observation(const KeyTransition& k) {
  return Observation::make(k.pressed ? Observation::kPress : Observation::kRelease,
                           k.code ? std::optional<std::uint32_t>(k.code) : std::nullopt, k.repeat,
                           flags_of(k.mods));
}

// Joins several lambdas into one visitor. A lambda that names the kind beats a `const auto&` one,
// as a non-template wins over a template on an equal match, so the catch-all takes just the kinds
// left over.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

edit::keys::KeyEvent key_event(const edit::keys::Key& key, const Mods& mods) {
  edit::keys::KeyEvent e{key};
  e.shift = mods.shift;
  e.cmd = mods.cmd;
  e.alt = mods.alt;
  e.ctrl = mods.ctrl;
  e.logo = mods.logo;
  return e;
}

// Without Ctrl the key passes unchanged. With it, ctrl is cleared and cmd and logo are set, while
// shift and alt stay: Ctrl+Shift+"Z" becomes the command key 'z' with shift, cmd and logo.
edit::keys::KeyEvent window_key_event(const edit::keys::Key& key, const Mods& mods) {
  if (!mods.ctrl) return key_event(key, mods);
  Mods primary = mods;
  primary.ctrl = false;
  primary.cmd = primary.logo = true;
  const std::string_view text = key.text.view();
  // The size counts bytes, so a non-ASCII character, two or more bytes in UTF-8, keeps its key and
  // gets just the changed modifiers, as named keys do.
  if (key.kind != edit::keys::Key::Kind::Character || text.size() != 1)
    return key_event(key, primary);
  return key_event(edit::keys::Key::command(oculet::text::ascii_lower(text)[0]), primary);
}

// An element is looked up at delivery time, so it must exist in the runtime by then. deliver()
// calls this for every kind, so a missing element ends the run even for an event that doesn't use
// its point.
Point event_point(const runtime::Runtime& rt, const Ev& ev, const Delivery& delivery) {
  if (const auto* p = std::get_if<target::Point>(&ev.target)) return {p->x, p->y};
  if (const auto* e = std::get_if<target::Element>(&ev.target)) {
    if (std::optional<std::array<float, 2>> found = rt.find(e->key)) return *found;
    args::die("script: no element with key " + json_quoted(e->key));
  }
  const auto& offset = std::get<target::Offset>(ev.target);
  // These kinds ignore the offset and land on the runtime's current pointer, or {0, 0} when it has
  // none. The others count from the last press: with the anchor at {100, 40}, an offset of {30,
  // -10} gives {130, 30}.
  const bool at_pointer = std::holds_alternative<kind::Scroll>(ev.kind) ||
                          std::holds_alternative<kind::Fling>(ev.kind) ||
                          std::holds_alternative<kind::Wheel>(ev.kind) ||
                          std::holds_alternative<kind::Magnify>(ev.kind) ||
                          std::holds_alternative<kind::Rotate>(ev.kind) ||
                          std::holds_alternative<kind::SmartMagnify>(ev.kind);
  if (at_pointer) return rt.status().pointer.value_or(Point{0, 0});
  return {delivery.anchor[0] + offset.dx, delivery.anchor[1] + offset.dy};
}

void wheel(runtime::Runtime& rt, Point at, float dx, float dy) {
  rt.handle(runtime::event::ScrollStep{at[0], at[1], dx, dy});
}

// A script's drag over the same paths moves the drag; other paths enter it anew.
void file_input(runtime::Runtime& rt, const kind::Files& files, Point at) {
  switch (files.action) {
    case kind::Files::Action::Drag:
      if (rt.dragging_files(files.paths)) {
        (void)rt.handle(runtime::event::FileDragMove{at});
      } else {
        rt.handle(runtime::event::FileDrag{files.paths, at});
      }
      return;
    case kind::Files::Action::Drop:
      rt.handle(runtime::event::FileDrop{files.paths, at});
      return;
    case kind::Files::Action::Leave:
      rt.handle(runtime::event::FileDragLeave{});
      return;
  }
}

// True means that a case handed the kind on, whatever the runtime answered: the results of
// handle() are not looked at.
bool canvas_input(runtime::Runtime& rt, const Kind& k, Point at) {
  return std::visit(
      Overloaded{
          [&](const kind::CodedKey& c) {
            // The physical observation and the mapped key travel in one event, the key as the
            // fallback. deliver() sends kind::Physical without a fallback.
            rt.handle(runtime::event::PhysicalKey{
                observation(c.physical),
                runtime::physical_dispatch::Fallback{window_key_event(c.key, c.mods), std::nullopt,
                                                     std::nullopt}});
            return true;
          },
          [&](const kind::Wheel& w) {
            wheel_event(rt, at, w.dx, w.dy, phase_byte(w.phase), w.mods, !w.precise);
            return true;
          },
          [&](const kind::Magnify& m) {
            rt.handle(runtime::event::Magnify{{m.delta, at, phase_byte(m.phase)}});
            return true;
          },
          [&](const kind::Rotate& r) {
            rt.handle(runtime::event::Rotate{{r.degrees, at, phase_byte(r.phase)}});
            return true;
          },
          [&](const kind::SmartMagnify&) {
            rt.handle(runtime::event::SmartMagnify{at[0], at[1]});
            return true;
          },
          [&](const kind::OtherDown& o) {
            // Puts the pointer at the press point before the press is handled, so the two agree.
            rt.set({.pointer = at});
            rt.handle(runtime::event::Press{at[0], at[1], static_cast<runtime::Button>(o.button)});
            return true;
          },
          [&](const kind::OtherUp& o) {
            if (o.button == 0)
              rt.handle(runtime::event::PrimaryUp{at[0], at[1]});
            else
              rt.handle(
                  runtime::event::Release{at[0], at[1], static_cast<runtime::Button>(o.button)});
            return true;
          },
          [&](const kind::KeyUp& u) {
            rt.handle(runtime::event::KeyUpQueued{window_key_event(u.key, u.mods)});
            return true;
          },
          [](const auto&) { return false; },
      },
      k);
}

input::keycaps::Overlay keycaps_overlay(const args::Args& args, float width, float height,
                                        float scale) {
  const std::optional<std::uint8_t> corner =
      args.keys ? std::optional(static_cast<std::uint8_t>(*args.keys)) : std::nullopt;
  input::keycaps::Theme theme = input::keycaps::Theme::Auto;
  if (args.keys_theme == args::KeysTheme::Light) theme = input::keycaps::Theme::Light;
  if (args.keys_theme == args::KeysTheme::Dark) theme = input::keycaps::Theme::Dark;
  return input::keycaps::Overlay(corner, theme, args.pointer, width, height, scale);
}

// `secure` reaches just the two typed-key cases; chords are passed on without it. Times come from
// the script's ev.t, not from a clock.
void feed_keycaps(input::keycaps::Overlay& overlay, const Ev& ev, Point at, bool secure) {
  std::visit(
      Overloaded{
          [&](const kind::Physical& p) {
            const auto* k = std::get_if<KeyTransition>(&p.change);
            // Releases and modifier-only changes show nothing, or a key would appear once for
            // going down and again for coming up.
            if (!k || !k->pressed) return;
            const shortcuts::keys::ModifierState state{k->mods.shift, k->mods.cmd, k->mods.alt,
                                                       k->mods.ctrl, false};
            if (auto chord = shortcuts::parse::Shortcut::from_physical_key(k->code, state))
              overlay.chord(*chord, ev.t);
          },
          [&](const kind::Shortcut& s) { overlay.chord(s.chord, ev.t); },
          [&](const kind::Down&) { overlay.press(ev.t, at[0], at[1]); },
          [&](const kind::Key& k) { overlay.key(key_event(k.key, k.mods), ev.t, secure); },
          [&](const kind::CodedKey& k) { overlay.key(key_event(k.key, k.mods), ev.t, secure); },
          [](const auto&) {},
      },
      ev.kind);
}

// Works out the point before anything is handled, so a layout change caused by the event cannot
// move it. The three press kinds set the anchor; moves and releases leave it, so drag offsets
// count from the press and don't add up.
void deliver(runtime::Runtime& rt, const Ev& ev, Delivery& delivery, const DeliveryHooks& hooks) {
  const Point at = event_point(rt, ev, delivery);
  std::visit(
      Overloaded{
          [](const kind::Mark&) {},
          [&](const kind::Focus& f) { rt.handle(runtime::event::Focus{f.focused}); },
          [&](const kind::Reopen&) {
            // Unlike a menu or shortcut without its hook, a reopen with no hook or no app state is
            // passed over silently.
            if (!hooks.reopen || !rt.app_state().has_value()) return;
            rt.in_transaction(
                [&](runtime::AppState& state, el::tx::Tx& tx) { hooks.reopen(state, true, tx); });
          },
          [&](const kind::Menu& m) {
            std::expected<void, std::string> done =
                hooks.menu ? hooks.menu(m.item) : std::unexpected("unknown menu item: " + m.item);
            if (!done) args::die("script menu: " + done.error());
          },
          [&](const kind::PopupAnswer& p) {
            if (auto done = rt.resolve_popup(p.item); !done)
              args::die("script pop-up menu: " + done.error().display());
          },
          [&](const kind::FileDialogAnswer& f) {
            if (auto done = rt.answer_file_dialog(runtime::file_answer::Chosen{f.path}); !done)
              args::die("script file dialog: " + done.error().message);
          },
          [&](const kind::Physical& p) {
            if (const auto* held = std::get_if<HeldMods>(&p.change)) {
              const Observation o = Observation::make(Observation::kModifiers, std::nullopt, false,
                                                      flags_of(held->mods));
              rt.handle(runtime::event::Modifiers{o});
              rt.handle(runtime::event::PhysicalKey{o, std::nullopt});
              return;
            }
            const auto& k = std::get<KeyTransition>(p.change);
            // A press of Escape is offered to a running drag first, and stops there when
            // CancelDrag returns true. In the other order it would also reach the key handling
            // below.
            if (k.pressed && k.code == shortcuts::physical::kEscape &&
                rt.handle(runtime::event::CancelDrag{}))
              return;
            rt.handle(runtime::event::PhysicalKey{observation(k), std::nullopt});
          },
          [&](const kind::Shortcut& s) {
            std::expected<void, std::string> done =
                hooks.shortcut ? hooks.shortcut(s.chord)
                               : std::unexpected(std::string("no global shortcut is registered"));
            if (!done) args::die("script shortcut: " + done.error());
          },
          [&](const kind::Move&) {
            rt.handle(runtime::event::PointerMove{at[0], at[1], true});
          },
          [&](const kind::Down& d) {
            const Mods& m = d.mods;
            rt.handle(runtime::event::Press{
                at[0], at[1], runtime::Button::Primary, 0,
                runtime::physical_dispatch::Flags{m.shift, m.cmd, m.alt, m.ctrl, m.logo}});
            delivery.anchor = at;
          },
          [&](const kind::Up&) {
            rt.handle(runtime::event::PrimaryUp{at[0], at[1]});
          },
          [&](const kind::SecondaryDown&) {
            rt.handle(runtime::event::Press{at[0], at[1], runtime::Button::Secondary});
            delivery.anchor = at;
          },
          [&](const kind::SecondaryUp&) {
            rt.handle(runtime::event::Release{at[0], at[1], runtime::Button::Secondary});
          },
          [&](const kind::Key& k) {
            if (k.repeat)
              rt.handle(runtime::event::KeyRepeat{window_key_event(k.key, k.mods)});
            else
              rt.handle(runtime::event::Key{window_key_event(k.key, k.mods), false});
          },
          [&](const kind::Paste& p) {
            rt.handle(
                runtime::event::Paste{clipboard::content::ClipboardContent(p.content).untrusted()});
          },
          [&](const kind::Scroll& s) { wheel(rt, at, s.dx, s.dy); },
          [&](const kind::Fling& f) {
            rt.handle(runtime::event::FlingXY{at[0], at[1], f.vx, f.vy});
          },
          [&](const kind::Files& f) { file_input(rt, f, at); },
          [&](const kind::Resize& r) {
            // A resize by 0 x 0 takes the present viewport as the new base. Later sizes are totals
            // from that base, not steps: from a width of 800, dw 50 and then 80 give 850 and 880,
            // not 930.
            if (r.dw == 0 && r.dh == 0) delivery.resize_base = rt.status().viewport;
            // Each side is kept at 1 or more: a dw of -900 on a base of 800 gives 1.
            rt.set_viewport(std::max(delivery.resize_base[0] + r.dw, 1.0f),
                            std::max(delivery.resize_base[1] + r.dh, 1.0f), rt.status().scale);
          },
          [&](const auto&) {
            // canvas_input() has no access to Delivery, so the anchor for the other buttons is set
            // here.
            canvas_input(rt, ev.kind, at);
            if (std::holds_alternative<kind::OtherDown>(ev.kind)) delivery.anchor = at;
          },
      },
      ev.kind);
}

}  // namespace quarl::tooling
