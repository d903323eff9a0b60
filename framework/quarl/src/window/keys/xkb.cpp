/*
 * Turns X key events into the layer's key input with a key map compiled by libxkbcommon. A mapper
 * is built once from layout names; after that each event's own X state is loaded into the shared
 * xkb state, and the key's logical meaning and its unmodified base are read out. Keysyms become
 * named keys, dead keys or text, in that order. Modifier bits for the layer are translated
 * separately from the same X state.
 */
#include "window/keys/xkb.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <optional>
#include <utility>

#include "quarl_base/secret.h"
#include "shortcuts/physical.h"

namespace quarl::window::keys {
namespace {

using layer::LogicalKey;
using layer::NamedKey;

// Bits of the X protocol's core state mask: Shift is bit 0, Control bit 2, Mod1 bit 3 and Mod4 bit
// 6.
constexpr std::uint32_t kXShift = 1, kXControl = 4, kXMod1 = 8, kXMod4 = 64;
// Evdev key numbers are X keycodes less this.
constexpr std::uint32_t kEvdevOffset = 8;

std::optional<NamedKey> named_of(xkb_keysym_t sym) {
  // The F keysyms are consecutive, so F3 lies 2 above F1 and gives number 3.
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F35)
    return layer::function_key(int(sym - XKB_KEY_F1) + 1);
  switch (sym) {
    // Keypad and ISO variants share the name of the main key, so later code cannot tell them
    // apart.
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
    case XKB_KEY_ISO_Enter:
      return NamedKey::Enter;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
    case XKB_KEY_KP_Tab:
      return NamedKey::Tab;
    case XKB_KEY_space:
    case XKB_KEY_KP_Space:
      return NamedKey::Space;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
      return NamedKey::ArrowDown;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
      return NamedKey::ArrowLeft;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
      return NamedKey::ArrowRight;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
      return NamedKey::ArrowUp;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
      return NamedKey::End;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
      return NamedKey::Home;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next:
      return NamedKey::PageDown;
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior:
      return NamedKey::PageUp;
    case XKB_KEY_BackSpace:
      return NamedKey::Backspace;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
      return NamedKey::Delete;
    case XKB_KEY_Insert:
    case XKB_KEY_KP_Insert:
      return NamedKey::Insert;
    case XKB_KEY_Menu:
      return NamedKey::ContextMenu;
    case XKB_KEY_Escape:
      return NamedKey::Escape;
    case XKB_KEY_Pause:
    case XKB_KEY_Break:
      return NamedKey::Pause;
    case XKB_KEY_Print:
    case XKB_KEY_Sys_Req:
      return NamedKey::PrintScreen;
    case XKB_KEY_Scroll_Lock:
      return NamedKey::ScrollLock;
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
      return NamedKey::Shift;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
      return NamedKey::Control;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
      return NamedKey::Alt;
    case XKB_KEY_ISO_Level3_Shift:
    case XKB_KEY_Mode_switch:
      return NamedKey::AltGraph;
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R:
    case XKB_KEY_Hyper_L:
    case XKB_KEY_Hyper_R:
      return NamedKey::Super;
    case XKB_KEY_Caps_Lock:
      return NamedKey::CapsLock;
    case XKB_KEY_Num_Lock:
      return NamedKey::NumLock;
    // Keysyms without a name, keypad digits among them, are left for the caller to try as dead
    // keys or text.
    default:
      return std::nullopt;
  }
}

// Dead keysyms, from dead_grave to the last dead key the keysym table defines.
bool dead(xkb_keysym_t sym) {
  return sym >= XKB_KEY_dead_grave && sym <= XKB_KEY_dead_longsolidusoverlay;
}

// Names must be tried before text: Return, Tab and Escape convert to control characters and would
// be lost below, and space would come out as plain text. A keysym with no character converts to 0
// and is left unidentified.
LogicalKey logical_of(xkb_keysym_t sym) {
  if (const std::optional<NamedKey> named = named_of(sym)) return LogicalKey::of_named(*named);
  if (dead(sym)) return LogicalKey::dead();
  const std::uint32_t c = xkb_keysym_to_utf32(sym);
  // Control characters type nothing.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return {};
  std::array<char, 8> bytes{};
  // The returned count includes the closing NUL: "é" gives 3, so 2 bytes are text. Zero (no
  // character) and a negative count (buffer too small) both leave the key unidentified.
  const int n = xkb_keysym_to_utf8(sym, bytes.data(), bytes.size());
  LogicalKey out;
  if (n > 1) out = LogicalKey::of_text(std::string_view(bytes.data(), std::size_t(n - 1)));
  // The typed character may be part of a secret, so the stack copy is cleared once the result
  // holds its own.
  quarl::wipe(bytes.data(), bytes.size());
  return out;
}

// These deleters drop one reference each, which is how libxkbcommon objects are released.
struct ContextFree {
  void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapFree {
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
struct StateFree {
  void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

// The pointer borrows from the string and must not outlive it. Null asks the library for its
// default.
const char* or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

}  // namespace

// Members are destroyed in reverse order: the state first, then its key map, then the context.
struct KeyMapper::Parts {
  Names names;
  std::unique_ptr<xkb_context, ContextFree> context;
  std::unique_ptr<xkb_keymap, KeymapFree> keymap;
  std::unique_ptr<xkb_state, StateFree> state;
};

// The constructor, moves and destructor are defined here because Parts is complete only in this
// file. A moved-from mapper has null parts and may only be assigned to or destroyed.
KeyMapper::KeyMapper(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
KeyMapper::KeyMapper(KeyMapper&&) noexcept = default;
KeyMapper& KeyMapper::operator=(KeyMapper&&) noexcept = default;
KeyMapper::~KeyMapper() = default;

// Builds context, key map and state in turn, as each needs the one before. An early return frees
// what was already made.
std::expected<KeyMapper, std::string> KeyMapper::from_names(const Names& names) {
  auto parts = std::make_unique<Parts>();
  parts->names = names;
  // No environment: the names given are the whole choice.
  parts->context.reset(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  if (!parts->context) return std::unexpected("no keyboard data context");
  // Failures come back as values; the library's own lines would repeat them.
  xkb_context_set_log_level(parts->context.get(), XKB_LOG_LEVEL_CRITICAL);
  // These pointers borrow from `names`, which stays alive through the compile call below.
  const xkb_rule_names rmlvo{or_null(names.rules), or_null(names.model), or_null(names.layout),
                             or_null(names.variant), or_null(names.options)};
  parts->keymap.reset(
      xkb_keymap_new_from_names(parts->context.get(), &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!parts->keymap)
    return std::unexpected("no key map for layout \"" + names.layout + "\" variant \"" +
                           names.variant + "\"");
  parts->state.reset(xkb_state_new(parts->keymap.get()));
  if (!parts->state) return std::unexpected("no key map state");
  return KeyMapper(std::move(parts));
}

const KeyMapper::Names& KeyMapper::names() const { return parts_->names; }

// Although const, this rewrites the mapper's shared xkb state, so calls on one mapper must not
// overlap. Each call replaces the whole mask, so nothing carries over from earlier events.
layer::KeyInput KeyMapper::key(std::uint32_t keycode, std::uint32_t x_state, bool pressed,
                               bool repeat, bool synthetic) const {
  xkb_state* state = parts_->state.get();
  // The first eight modifier indices of a compiled key map are the core ones, bit for bit.
  const xkb_mod_mask_t mods = x_state & 0xFF & ~kXControl;
  // A state of 0x2005 gives group 1 and, with Control's bit 4 removed, modifiers 1, which is
  // Shift.
  const xkb_layout_index_t group = (x_state >> 13) & 3;
  xkb_state_update_mask(state, mods, 0, 0, 0, 0, group);
  layer::KeyInput out;
  out.pressed = pressed;
  out.repeat = repeat;
  out.synthetic = synthetic;
  out.logical = logical_of(xkb_state_key_get_one_sym(state, keycode));
  // The layout is asked per key, because a key may have fewer groups than the state selects. An
  // invalid layout means the key has none, and the base stays unidentified.
  const xkb_layout_index_t layout = xkb_state_key_get_layout(state, keycode);
  const xkb_keysym_t* syms = nullptr;
  const int n = layout == XKB_LAYOUT_INVALID ? 0
                                             : xkb_keymap_key_get_syms_by_level(
                                                   parts_->keymap.get(), keycode, layout, 0, &syms);
  // Level 0 is the key without Shift. The array belongs to the key map and is not freed; a key
  // with no keysym or several there gets no base.
  if (n == 1) out.base = logical_of(syms[0]);
  // The check keeps the unsigned subtraction from wrapping. X keycode 38 becomes evdev 30.
  if (keycode >= kEvdevOffset)
    out.physical = shortcuts::physical::from_evdev(keycode - kEvdevOffset);
  return out;
}

// A state of 0x05 (Shift and Control) becomes 1 | 8 = 9. Lock, Mod2 and the group bits are
// dropped.
std::uint32_t x_modifiers(std::uint32_t x_state) {
  std::uint32_t bits = 0;
  if (x_state & kXShift) bits |= layer::modifier::kShift;
  if (x_state & kXControl) bits |= layer::modifier::kCommand;
  if (x_state & kXMod1) bits |= layer::modifier::kOption;
  if (x_state & kXMod4) bits |= layer::modifier::kControl;
  return bits;
}

}  // namespace quarl::window::keys
