#include "input/keycaps.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "shortcuts/keys.h"
#include "text/platform/icu.h"

namespace quarl::input::keycaps {
namespace {

namespace keys = shortcuts::keys;
namespace parse = shortcuts::parse;

// The code points of a text, as byte offsets of their starts.
std::vector<std::size_t> character_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    starts.push_back(static_cast<std::size_t>(i));
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    (void)c;
  }
  return starts;
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

std::uint8_t event_modifiers(const edit::keys::KeyEvent& e) {
  std::uint8_t m = 0;
  if (e.ctrl) m |= parse::kCtrl;
  if (e.alt) m |= parse::kAlt;
  if (e.shift) m |= parse::kShift;
  if (e.cmd || e.logo) m |= parse::kSuper;
  return m;
}

// The label of a named key; none for a name the key type does not know.
std::optional<std::string> named_key_label(const edit::keys::Key& key) {
  using edit::keys::Named;
  const std::optional<Named> named = key.name();
  if (!named) return std::nullopt;
  switch (*named) {
    case Named::Enter:
      return "↩";
    case Named::Backspace:
      return "⌫";
    case Named::Delete:
      return "⌦";
    case Named::Left:
      return "←";
    case Named::Right:
      return "→";
    case Named::Up:
      return "↑";
    case Named::Down:
      return "↓";
    case Named::Home:
      return "↖";
    case Named::End:
      return "↘";
    case Named::PageUp:
      return "⇞";
    case Named::PageDown:
      return "⇟";
    case Named::Insert:
      return "Ins";
    case Named::PrintScreen:
      return "PrtSc";
    case Named::ScrollLock:
      return "ScrLk";
    case Named::Pause:
      return "Pause";
    case Named::Escape:
      return "⎋";
    case Named::Tab:
      return "⇥";
    case Named::Function:
      return std::string(key.text.view());  // "F" and the number
    case Named::ContextMenu:
      return "≣";
  }
  return std::nullopt;
}

std::string chord_key_label(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kLabels = {{
      {"up", "↑"},         {"down", "↓"},      {"left", "←"},        {"right", "→"},
      {"home", "↖"},       {"end", "↘"},       {"pageup", "⇞"},      {"pagedown", "⇟"},
      {"insert", "Ins"},   {"delete", "⌦"},    {"backspace", "⌫"},   {"tab", "⇥"},
      {"escape", "⎋"},     {"minus", "-"},     {"equal", "="},       {"comma", ","},
      {"period", "."},     {"slash", "/"},     {"semicolon", ";"},   {"quote", "'"},
      {"backslash", "\\"}, {"backquote", "`"}, {"bracketleft", "["}, {"bracketright", "]"},
      {"space", "␣"},      {"enter", "↩"},
  }};
  for (const auto& [n, label] : kLabels) {
    if (n == name) return std::string(label);
  }
  return title(name);
}

}  // namespace

std::string mod_glyphs(std::uint8_t modifiers) {
  std::string out;
  if (modifiers & parse::kCtrl) out += "⌃";
  if (modifiers & parse::kAlt) out += "⌥";
  if (modifiers & parse::kShift) out += "⇧";
  if (modifiers & parse::kSuper) out += "⌘";
  return out;
}

std::string title(std::string_view text) {
  if (text.empty()) return {};
  const std::size_t first = keys::first_character_size(text);
  const std::string_view head = text.substr(0, first);
  const std::string upper = keys::unicode_upper(head);
  std::string out = keys::unicode_lower(upper) == head ? upper : std::string(head);
  out += keys::unicode_lower(text.substr(first));
  return out;
}

std::string Cap::label() const {
  if (!typed) return count >= 2 ? text + " ×" + std::to_string(count) : text;
  const std::vector<std::size_t> starts = character_starts(text);
  if (text::platform::icu::all_white_space(text))
    return repeat("␣", std::min<std::size_t>(starts.size(), 24));
  if (starts.size() < 25) return text;
  return "…" + text.substr(starts[starts.size() - 23]);
}

void Keycaps::push(std::string label, bool typed, double time) {
  if (!caps.empty()) {
    Cap& last = caps.back();
    if (time - last.time <= 1.0 && last.typed == typed) {
      if (typed) {
        last.text += label;
        last.time = time;
        return;
      }
      if (last.text == label) {
        ++last.count;
        last.time = time;
        return;
      }
    }
  }
  caps.push_back(Cap{std::move(label), next_id++, time, 1, typed});
}

void Overlay::key(const edit::keys::KeyEvent& event, double time, bool secure) {
  if (!keycaps_) return;
  using Kind = edit::keys::Key::Kind;
  const std::uint8_t mods = event_modifiers(event);
  const std::string_view text = event.key.text.view();
  switch (event.key.kind) {
    case Kind::Character:
      if (!(event.cmd || event.ctrl || event.alt || event.logo)) {
        // A secret's characters never reach frames or videos.
        keycaps_->push(secure ? repeat("•", character_starts(text).size()) : std::string(text),
                       true, time);
        return;
      }
      keycaps_->push(mod_glyphs(mods) + (text == " " ? std::string("␣") : title(text)), false,
                     time);
      return;
    case Kind::Command:
      keycaps_->push(
          mod_glyphs(mods | parse::kSuper) + (text == " " ? std::string("␣") : title(text)), false,
          time);
      return;
    case Kind::Named:
      if (const auto label = named_key_label(event.key)) {
        keycaps_->push(mod_glyphs(mods) + *label, false, time);
      }
      return;
    case Kind::Modifier:
      // Key events carry no release of a modifier: each is a press.
      keycaps_->push(text == "Fn" ? mod_glyphs(mods) + "fn" : mod_glyphs(mods), false, time);
      return;
  }
}

void Overlay::chord(const parse::Shortcut& shortcut, double time) {
  if (!keycaps_) return;
  keycaps_->push(mod_glyphs(shortcut.modifiers) + chord_key_label(shortcut.key_name()), false,
                 time);
}

void Overlay::press(double time, float x, float y) {
  if (!ripples_) return;
  ripples_->list.push_back(Ripple{ripples_->next_id++, x, y, time});
}

}  // namespace quarl::input::keycaps
