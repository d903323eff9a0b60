/*
 * Builds shortcuts from text or from an observed physical key, and turns them back into text, menu
 * caps and error messages. Text is split at '+', and each part is trimmed, lower-cased and tried
 * as a modifier word before it is resolved as a key name. A finished shortcut is one key code plus
 * a bit set, so aliases and the order of modifiers leave no trace in it. The output methods get
 * the key's name through key_name(), which requires a key that has a row in the table. Whether a
 * shortcut needs a modifier is a separate check that parsing does not make.
 */
#include "shortcuts/parse.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <optional>

#include "common/text.h"
#include "edit/keys.h"
#include "quarl_base/fatal.h"

namespace quarl::shortcuts {

std::string ShortcutError::display() const {
  switch (kind) {
    case Kind::AlreadyRegistered:
      return "shortcut is already registered";
    case Kind::Unsupported:
      return "global shortcuts are unsupported in this desktop session";
    case Kind::InvalidAccelerator:
      return "invalid accelerator: " + text;
    case Kind::AppNotRunning:
      return "the shortcut's app is not running";
    case Kind::UnknownRegistration:
      return "unknown shortcut registration";
    case Kind::PermissionDeclined:
      return "shortcut permission was declined";
    case Kind::BackendError:
      return "shortcut backend: " + text;
  }
  // Reached only if kind holds a value outside the enumeration, as each listed kind returns above.
  return {};
}

namespace parse {
namespace {

// Trims Unicode white space from both ends, whole code points at a time, and returns a view into
// the given text. An ill-formed sequence counts as content and stops the trimming, so it stays in
// the part and makes the key lookup fail.
std::string_view trim_white_space(std::string_view s) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  int32_t start = 0;
  auto end = static_cast<int32_t>(s.size());
  while (start < end) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, end, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  // Bounded by the start found above, so a text of nothing but white space ends as an empty view.
  while (end > start) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(bytes, start, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Expects a trimmed, lower-case part. Unknown words pass through unchanged, and key_of then
// decides whether they name a key.
std::string resolve_alias(const std::string& part) {
  // Runs parallel to kPunctuationNames, character by character: '-' is at index 2, as is "minus".
  // '+' cannot occur here because it separates the parts; the word "plus" stands for the key
  // "equal".
  static constexpr std::string_view kPunctuation = "',-./;=[\\]`";
  static constexpr std::array<std::string_view, 11> kPunctuationNames = {
      "quote", "comma",       "minus",     "period",       "slash",    "semicolon",
      "equal", "bracketleft", "backslash", "bracketright", "backquote"};
  if (part.size() == 1) {
    const auto at = kPunctuation.find(part[0]);
    if (at != std::string_view::npos) return std::string(kPunctuationNames[at]);
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kAliases = {{
      {"esc", "escape"},
      {"del", "delete"},
      {"ins", "insert"},
      {"pgup", "pageup"},
      {"pgdn", "pagedown"},
      {"plus", "equal"},
      {"return", "enter"},
      {"numpadenter", "enter"},
      {"arrowup", "up"},
      {"arrowdown", "down"},
      {"arrowleft", "left"},
      {"arrowright", "right"},
      {"spacebar", "space"},
  }};
  for (const auto& [alias, name] : kAliases) {
    if (part == alias) return std::string(name);
  }
  // Accepts the physical spelling as well: "keya" becomes "a", and below "digit5" becomes "5".
  if (part.size() == 4 && part.starts_with("key") && part[3] >= 'a' && part[3] <= 'z') {
    return part.substr(3);
  }
  if (part.size() == 6 && part.starts_with("digit") && part[5] >= '0' && part[5] <= '9') {
    return part.substr(5);
  }
  return part;
}

// A modifier word's bit and the mark that forbids it twice (4 is the mark of "mod").
struct Word {
  std::uint8_t bit;
  std::uint8_t mark;
};

// Words for the same modifier share a mark, so "ctrl+control+a" is refused as a repeat. "mod" has
// a mark of its own, so "mod+ctrl+a" is accepted even where both mean ctrl, and sets that bit
// once.
std::optional<Word> modifier_word(std::string_view w, bool primary_is_control) {
  if (w == "ctrl" || w == "control") return Word{kCtrl, 0};
  if (w == "alt" || w == "opt" || w == "option") return Word{kAlt, 1};
  if (w == "shift") return Word{kShift, 2};
  if (w == "cmd" || w == "command" || w == "win" || w == "meta" || w == "logo" || w == "super") {
    return Word{kSuper, 3};
  }
  if (w == "mod" || w == "primary") return Word{primary_is_control ? kCtrl : kSuper, 4};
  return std::nullopt;
}

}  // namespace

// Each failure reports the whole input text, not just the bad part. For "Ctrl+Shift+K" the bits
// become 1 | 4 = 5 and the key is the one named "k".
std::expected<Shortcut, ShortcutError> Shortcut::parse_on(std::string_view text,
                                                          bool primary_is_control) {
  const auto fail = [&] {
    return std::unexpected(ShortcutError::invalid_accelerator(std::string(text)));
  };
  std::uint8_t modifiers = 0;
  std::uint8_t marks = 0;
  std::optional<physical::Code> key;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view raw =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    const std::string part = oculet::text::ascii_lower(trim_white_space(raw));
    if (const auto word = modifier_word(part, primary_is_control)) {
      const auto mark = static_cast<std::uint8_t>(1u << word->mark);
      // Modifiers must come before the key, so "a+ctrl" fails here.
      if (key || (marks & mark)) return fail();
      marks |= mark;
      modifiers |= word->bit;
    } else {
      // A second key, as in "a+b", is refused.
      if (key) return fail();
      key = keys::key_of(resolve_alias(part));
      // An empty part ends here too, so an empty text, "ctrl+" and "ctrl++" are all invalid.
      if (!key) return fail();
    }
    if (plus == std::string_view::npos) break;
    // After a trailing '+' start equals the text's size, which find and substr accept; the next
    // round then sees an empty part.
    start = plus + 1;
  }
  // Only modifier words were given, as in "ctrl+shift".
  if (!key) return fail();
  return Shortcut{*key, modifiers};
}

std::expected<Shortcut, ShortcutError> Shortcut::from_physical_key(
    physical::Code key, const keys::ModifierState& state) {
  // Refuses keys without a table name, which keeps key_name() from failing later. The error
  // carries the physical name, for example "NumpadEnter", or "Unidentified" for a code outside the
  // physical table.
  if (!keys::name_of(key)) {
    return std::unexpected(ShortcutError::invalid_accelerator(
        std::string(physical::debug_name(key).value_or("Unidentified"))));
  }
  std::uint8_t modifiers = 0;
  if (state.control) modifiers |= kCtrl;
  if (state.alt) modifiers |= kAlt;
  if (state.shift) modifiers |= kShift;
  if (state.command || state.command_again) modifiers |= kSuper;
  return Shortcut{key, modifiers};
}

std::string_view Shortcut::key_name() const {
  const auto name = keys::name_of(key);
  // The two factory functions yield only keys with a row. Code that sets the field directly must
  // keep to that, or the program ends here.
  if (!name) quarl::fatal("validated physical shortcut key");
  return *name;
}

// The modifier order is fixed, so equal shortcuts give equal texts: "shift+ctrl+a" is written as
// "ctrl+shift+a". The result can be parsed again to the same shortcut.
std::string Shortcut::text() const {
  std::string out;
  if (modifiers & kCtrl) out += "ctrl+";
  if (modifiers & kAlt) out += "alt+";
  if (modifiers & kShift) out += "shift+";
  if (modifiers & kSuper) out += "super+";
  out += key_name();
  return out;
}

bool Shortcut::matches_key(const edit::keys::KeyEvent& event) const {
  using Kind = edit::keys::Key::Kind;
  // Modifiers must match exactly, and an extra one held down is a mismatch. The masks are
  // converted to bool because kShift is 4 and would differ from a true flag, which compares as 1.
  if (event.ctrl != bool(modifiers & kCtrl) || event.alt != bool(modifiers & kAlt) ||
      event.shift != bool(modifiers & kShift) || event.cmd != bool(modifiers & kSuper)) {
    return false;
  }
  const std::string_view name = key_name();
  // Only letters and digits have one-character names, so shortcuts on keys such as "f5", "space"
  // or "minus" do not match through this method.
  if (name.size() != 1) return false;
  const std::string_view t = event.key.text.view();
  if (t.size() != 1 || (event.key.kind != Kind::Character && event.key.kind != Kind::Command)) {
    return false;
  }
  // Compares the event's text, not its physical key. Lowering it lets the "K" typed with shift
  // match the name "k".
  const char c = oculet::text::ascii_lower(t[0]);
  if (static_cast<unsigned char>(c) >= 128) return false;
  return c == name[0];
}

std::vector<std::string> Shortcut::menu_keycaps() const {
  const bool super = modifiers & kSuper;
  // The values follow the field order of ModifierState: shift, command, alt, control,
  // command_again. The caps still come out in the order ⌃, ⌥, ⇧, ⌘.
  std::vector<std::string> caps = keys::modifier_keycaps(
      {bool(modifiers & kShift), super, bool(modifiers & kAlt), bool(modifiers & kCtrl), super});
  const std::string_view name = key_name();
  // "up" gets its arrow from named_label. "minus" has none there and becomes "-", while "k" passes
  // through us_label unchanged and becomes "K".
  caps.push_back(keys::named_label(name).value_or(keys::capital(keys::us_label(name))));
  return caps;
}

std::expected<void, ShortcutError> Shortcut::require_modifier() const {
  const std::string_view name = key_name();
  // The size test keeps the letter "f" from passing as a function key.
  if (name.size() >= 2 && name[0] == 'f') return {};
  // Shift alone does not count, so "shift+a" is refused with the text "shift+a needs ⌘, ⌃ or ⌥".
  if (modifiers & (kCtrl | kAlt | kSuper)) return {};
  return std::unexpected(ShortcutError::invalid_accelerator(text() + " needs ⌘, ⌃ or ⌥"));
}

}  // namespace parse
}  // namespace quarl::shortcuts
