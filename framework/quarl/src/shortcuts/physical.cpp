/*
 * Maps physical key codes to their debug names and back. A code is simply a position: 0 to 158
 * index a constant list of names, and the 35 codes from 159 on stand for F1 to F35, whose names
 * are generated once. debug_name() joins the two ranges, and code_of() finds a code by asking
 * debug_name() for each one in turn, so both directions follow the same numbering. Moving, adding
 * or removing a name shifts the codes after it, and the constants that depend on those positions
 * must change with it.
 */
#include "shortcuts/physical.h"

#include <array>
#include <string>

namespace quarl::shortcuts::physical {
namespace {

// Runs of numbered keys are spelt out by `names()` below.
constexpr std::array<std::string_view, 159> kBeforeFunctionKeys = {"Backquote",
                                                                   "Backslash",
                                                                   "BracketLeft",
                                                                   "BracketRight",
                                                                   "Comma",
                                                                   "Digit0",
                                                                   "Digit1",
                                                                   "Digit2",
                                                                   "Digit3",
                                                                   "Digit4",
                                                                   "Digit5",
                                                                   "Digit6",
                                                                   "Digit7",
                                                                   "Digit8",
                                                                   "Digit9",
                                                                   "Equal",
                                                                   "IntlBackslash",
                                                                   "IntlRo",
                                                                   "IntlYen",
                                                                   "KeyA",
                                                                   "KeyB",
                                                                   "KeyC",
                                                                   "KeyD",
                                                                   "KeyE",
                                                                   "KeyF",
                                                                   "KeyG",
                                                                   "KeyH",
                                                                   "KeyI",
                                                                   "KeyJ",
                                                                   "KeyK",
                                                                   "KeyL",
                                                                   "KeyM",
                                                                   "KeyN",
                                                                   "KeyO",
                                                                   "KeyP",
                                                                   "KeyQ",
                                                                   "KeyR",
                                                                   "KeyS",
                                                                   "KeyT",
                                                                   "KeyU",
                                                                   "KeyV",
                                                                   "KeyW",
                                                                   "KeyX",
                                                                   "KeyY",
                                                                   "KeyZ",
                                                                   "Minus",
                                                                   "Period",
                                                                   "Quote",
                                                                   "Semicolon",
                                                                   "Slash",
                                                                   "AltLeft",
                                                                   "AltRight",
                                                                   "Backspace",
                                                                   "CapsLock",
                                                                   "ContextMenu",
                                                                   "ControlLeft",
                                                                   "ControlRight",
                                                                   "Enter",
                                                                   "SuperLeft",
                                                                   "SuperRight",
                                                                   "ShiftLeft",
                                                                   "ShiftRight",
                                                                   "Space",
                                                                   "Tab",
                                                                   "Convert",
                                                                   "KanaMode",
                                                                   "Lang1",
                                                                   "Lang2",
                                                                   "Lang3",
                                                                   "Lang4",
                                                                   "Lang5",
                                                                   "NonConvert",
                                                                   "Delete",
                                                                   "End",
                                                                   "Help",
                                                                   "Home",
                                                                   "Insert",
                                                                   "PageDown",
                                                                   "PageUp",
                                                                   "ArrowDown",
                                                                   "ArrowLeft",
                                                                   "ArrowRight",
                                                                   "ArrowUp",
                                                                   "NumLock",
                                                                   "Numpad0",
                                                                   "Numpad1",
                                                                   "Numpad2",
                                                                   "Numpad3",
                                                                   "Numpad4",
                                                                   "Numpad5",
                                                                   "Numpad6",
                                                                   "Numpad7",
                                                                   "Numpad8",
                                                                   "Numpad9",
                                                                   "NumpadAdd",
                                                                   "NumpadBackspace",
                                                                   "NumpadClear",
                                                                   "NumpadClearEntry",
                                                                   "NumpadComma",
                                                                   "NumpadDecimal",
                                                                   "NumpadDivide",
                                                                   "NumpadEnter",
                                                                   "NumpadEqual",
                                                                   "NumpadHash",
                                                                   "NumpadMemoryAdd",
                                                                   "NumpadMemoryClear",
                                                                   "NumpadMemoryRecall",
                                                                   "NumpadMemoryStore",
                                                                   "NumpadMemorySubtract",
                                                                   "NumpadMultiply",
                                                                   "NumpadParenLeft",
                                                                   "NumpadParenRight",
                                                                   "NumpadStar",
                                                                   "NumpadSubtract",
                                                                   "Escape",
                                                                   "Fn",
                                                                   "FnLock",
                                                                   "PrintScreen",
                                                                   "ScrollLock",
                                                                   "Pause",
                                                                   "BrowserBack",
                                                                   "BrowserFavorites",
                                                                   "BrowserForward",
                                                                   "BrowserHome",
                                                                   "BrowserRefresh",
                                                                   "BrowserSearch",
                                                                   "BrowserStop",
                                                                   "Eject",
                                                                   "LaunchApp1",
                                                                   "LaunchApp2",
                                                                   "LaunchMail",
                                                                   "MediaPlayPause",
                                                                   "MediaSelect",
                                                                   "MediaStop",
                                                                   "MediaTrackNext",
                                                                   "MediaTrackPrevious",
                                                                   "Power",
                                                                   "Sleep",
                                                                   "AudioVolumeDown",
                                                                   "AudioVolumeMute",
                                                                   "AudioVolumeUp",
                                                                   "WakeUp",
                                                                   "Meta",
                                                                   "Hyper",
                                                                   "Turbo",
                                                                   "Abort",
                                                                   "Resume",
                                                                   "Suspend",
                                                                   "Again",
                                                                   "Copy",
                                                                   "Cut",
                                                                   "Find",
                                                                   "Open",
                                                                   "Paste",
                                                                   "Props",
                                                                   "Select",
                                                                   "Undo",
                                                                   "Hiragana",
                                                                   "Katakana"};

// The first code after the list, equal to its length of 159. The two must change together: a
// larger value here would let debug_name() read past the array, and a smaller one would hide the
// last names behind function keys.
constexpr Code kF1 = 159;
// Ties the named constants to the list. Counted from 0, "Escape" is entry 114 and "Fn" entry 115,
// so a name inserted or removed before them stops the build. A swap of two other names is not
// noticed, nor is a shift that begins after "Fn".
static_assert(kBeforeFunctionKeys[kEscape] == "Escape" && kBeforeFunctionKeys[kFn] == "Fn");
// The function keys are the last block, so the total is 159 + 35 = 194 and the highest code is
// 193. Extending them means changing this sum, kCount and the array size in function_names().
static_assert(kF1 + 35 == kCount);

// "F1" to "F35", made once.
const std::array<std::string, 35>& function_names() {
  // Static because debug_name() hands out views of these strings, which must stay in place after
  // the call. The first call fills the array, and concurrent first calls wait until it is ready.
  static const std::array<std::string, 35> names = [] {
    std::array<std::string, 35> out;
    // Entry 0 holds "F1", so the number in the name is one more than the index.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = "F" + std::to_string(i + 1);
    return out;
  }();
  return names;
}

}  // namespace

// Returns a view into a literal or into the static function-key names, so the caller may keep it
// without copying while the program runs. An unknown code gives none and is not an error.
std::optional<std::string_view> debug_name(Code code) {
  // Must come first: the subtraction below relies on codes under kF1 having been dealt with.
  if (code < kF1) return kBeforeFunctionKeys[code];
  // Code 170 gives index 11 and so "F12". Code 193 gives index 34, "F35", the last entry.
  if (code < kCount) return function_names()[code - kF1];
  return std::nullopt;
}

// Needs the exact spelling and case: "KeyA" gives 19, while "keya" or "a" give none. The scan
// visits up to 194 names, which the key-name table pays for once per row when it is built.
std::optional<Code> code_of(std::string_view name) {
  // Code has to be able to hold kCount itself, as the loop ends only when c reaches it.
  for (Code c = 0; c < kCount; ++c) {
    // Compares an optional with a plain view, which is false for an empty optional. An empty name
    // matches no entry either. The names are all different, so the first match is the only one.
    if (debug_name(c) == name) return c;
  }
  return std::nullopt;
}

}  // namespace quarl::shortcuts::physical
