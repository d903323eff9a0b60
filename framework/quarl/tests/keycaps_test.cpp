// The key-cast overlay's caps and ripples as a table of input sequences and the scene lists the
// next frame makes of them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "edit/keys.h"
#include "input/keycaps.h"
#include "keycast/overlay.h"
#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "runtime/focus/elements.h"
#include "runtime/runtime.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"
#include "shortcuts/parse.h"

namespace keycaps_test {

using quarl::edit::keys::Key;
using quarl::edit::keys::KeyEvent;
using quarl::edit::keys::Named;
using quarl::input::keycaps::Overlay;
using quarl::input::keycaps::Theme;
namespace keycaps = quarl::input::keycaps;

struct Mods {
  bool ctrl = false, alt = false, shift = false, cmd = false;
};

// Sets `logo` together with `cmd`, as for a Command key. `Key::command` does not set either flag
// here; the caller passes them through `m`.
KeyEvent event(Key key, Mods m = {}) {
  KeyEvent e;
  e.key = std::move(key);
  e.ctrl = m.ctrl;
  e.alt = m.alt;
  e.shift = m.shift;
  e.cmd = m.cmd;
  e.logo = m.cmd;
  return e;
}

// Sends the whole text as one key event, at time `t` in seconds and not secure.
void typed(Overlay& o, std::string_view text, double t) {
  o.key(event(Key::typed(text)), t, false);
}
void named(Overlay& o, Named n, double t, Mods m = {}) { o.key(event(Key::named(n), m), t, false); }
// The text must parse as a shortcut, since the result is dereferenced unchecked. A chord reaches
// the overlay without a key event, by a separate entry point that takes no secure mark.
void chord(Overlay& o, std::string_view text, double t) {
  o.chord(*quarl::shortcuts::parse::Shortcut::from_str(text), t);
}

// Labels of the caps in the scene, oldest first and without their ids. The scene is what the last
// `frame` made, so keys sent after it do not show yet.
std::vector<std::string> labels(const Overlay& o) {
  std::vector<std::string> out;
  for (const auto& [_, label] : o.scene().caps) out.push_back(label);
  return out;
}

struct Sequence {
  std::string name;
  std::function<void(Overlay&)> play;
  // Time of the one frame that builds the scene. Caps are aged against it, so it is usually the
  // time of the last key, or later when a row is about ageing.
  double frame_at;
  std::vector<std::string> shown;
};

TEST(Keycaps, SequencesAndTheirScene) {
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
  using V = std::vector<std::string>;
  const std::vector<Sequence> table = {
      {"two keys within a second merge",
       [](Overlay& o) {
         typed(o, "h", 0);
         typed(o, "i", 0.5);
       },
       0.5, V{"hi"}},
      {"a pause starts a new cap",
       [](Overlay& o) {
         typed(o, "h", 0);
         // The gap of 1.2 s is over the one second in which keys merge, but the first cap is still
         // younger than 1.5 s and stays beside the new one.
         typed(o, "i", 1.2);
       },
       1.2, V{"h", "i"}},
      {"a repeat counts",
       [](Overlay& o) {
         // The first and last press are 1.2 s apart and still share a cap: the second is counted
         // from the latest press, not from the one that opened the cap.
         for (double t : {0.0, 0.6, 1.2}) named(o, Named::Enter, t);
       },
       1.2, V{"↩ ×3"}},
      {"different keys stay apart",
       [](Overlay& o) {
         named(o, Named::Enter, 0);
         named(o, Named::Backspace, 0.1);
       },
       0.1, V{"↩", "⌫"}},
      {"typed text and keys do not merge",
       [](Overlay& o) {
         typed(o, "a", 0);
         named(o, Named::Enter, 0.1);
         typed(o, "b", 0.2);
       },
       0.2, V{"a", "↩", "b"}},
      {"a fourth cap pushes out the first",
       [](Overlay& o) {
         // Four caps made within 0.3 s, so none is old enough to go by age; Tab goes because only
         // three are kept.
         named(o, Named::Tab, 0);
         named(o, Named::Escape, 0.1);
         named(o, Named::Up, 0.2);
         named(o, Named::Down, 0.3);
       },
       0.3, V{"⎋", "↑", "↓"}},
      {"thirty typed characters show the last 23",
       [&](Overlay& o) {
         // Thirty events 0.01 s apart merge into one cap. The label drops the first 7 characters
         // and puts an ellipsis in their place, so 24 characters are shown.
         for (std::size_t i = 0; i < thirty.size(); ++i) typed(o, thirty.substr(i, 1), 0.01 * i);
       },
       0.3, V{"…" + thirty.substr(7)}},
      {"typed spaces", [](Overlay& o) { typed(o, "  ", 0); }, 0, V{"␣␣"}},
      {"four typed spaces", [](Overlay& o) { typed(o, "    ", 0); }, 0, V{"␣␣␣␣"}},
      {"ctrl+shift+a as a key event",
       [](Overlay& o) { o.key(event(Key::typed("A"), {.ctrl = true, .shift = true}), 0, false); },
       0, V{"⌃⇧A"}},
      {"a space typed with a modifier",
       [](Overlay& o) { o.key(event(Key::typed(" "), {.alt = true}), 0, false); }, 0, V{"⌥␣"}},
      {"shift alone types",
       [](Overlay& o) { o.key(event(Key::typed("A"), {.shift = true}), 0, false); }, 0, V{"A"}},
      {"command keys",
       [](Overlay& o) {
         o.key(event(Key::command('s'), {.cmd = true}), 0, false);
         // The command glyph appears although the event's `cmd` flag is off: a command key implies
         // it. Shift comes before it in the fixed glyph order.
         o.key(event(Key::command(' '), {.shift = true}), 0.1, false);
       },
       0.1, V{"⌘S", "⇧⌘␣"}},
      {"chords",
       [](Overlay& o) {
         // Shortcut names end up as the same glyphs that key events give: "super" as the command
         // glyph, "comma" as the character itself.
         chord(o, "super+comma", 0);
         chord(o, "ctrl+alt+f5", 0.1);
         chord(o, "space", 0.2);
       },
       0.2, V{"⌘,", "⌃⌥F5", "␣"}},
      {"named keys with modifiers",
       [](Overlay& o) {
         o.key(event(Key::function(5), {.shift = true}), 0, false);
         named(o, Named::Insert, 0.1, {.cmd = true});
         named(o, Named::ContextMenu, 0.2);
       },
       0.2, V{"⇧F5", "⌘Ins", "≣"}},
      {"modifier keys",
       [](Overlay& o) {
         o.key(event(Key::modifier("Fn"), {.ctrl = true}), 0, false);
         // The flag repeats the key that is being pressed, so the label shows one shift glyph and
         // not two.
         o.key(event(Key::modifier("ShiftLeft"), {.shift = true}), 0.1, false);
       },
       0.1, V{"⌃fn", "⇧"}},
      {"caps age out after 1.5 s",
       [](Overlay& o) {
         // At 1.5 s this cap is exactly 1.5 s old and already gone, so the limit itself counts as
         // too old. Tab, at 0.5 s, remains.
         named(o, Named::Enter, 0);
         named(o, Named::Tab, 1.0);
       },
       1.5, V{"⇥"}},
  };
  for (const Sequence& s : table) {
    // A new overlay for each row, so ids, caps and the last press time start afresh.
    Overlay overlay(0, Theme::Light, false, 400, 300, 2);
    s.play(overlay);
    overlay.frame(false, s.frame_at);
    EXPECT_EQ(labels(overlay), s.shown) << s.name;
  }
}

TEST(Keycaps, SecureInputShowsBullets) {
  Overlay overlay(0, Theme::Light, false, 400, 300, 1);
  // One bullet for each character and not for each byte: the second letter takes two bytes in
  // UTF-8 but gives one bullet. The next event merges with this one, which makes four.
  overlay.key(event(Key::typed("pä")), 0, true);
  overlay.key(event(Key::typed("ss")), 0.2, true);
  // A chord in a secure field is no secret.
  overlay.key(event(Key::command('a'), {.cmd = true}), 0.3, true);
  overlay.frame(false, 0.3);
  EXPECT_EQ(labels(overlay), (std::vector<std::string>{"••••", "⌘A"}));
}

TEST(Keycaps, NothingWithoutACornerOrRipples) {
  Overlay overlay(std::nullopt, Theme::Light, false, 400, 300, 1);
  typed(overlay, "x", 0);
  chord(overlay, "cmd+k", 0);
  // Time first, then the position. Ripples are off, so the press leaves nothing.
  overlay.press(0, 10, 10);
  overlay.frame(false, 0);
  EXPECT_TRUE(overlay.scene().caps.empty());
  EXPECT_TRUE(overlay.scene().ripples.empty());
  // Without a corner the scene still holds a number, 0, which is also a real corner. Empty caps
  // are what show that the overlay is off.
  EXPECT_EQ(overlay.scene().corner, 0);
  // An overlay with nothing to show never changes its scene, so it costs no commit.
  EXPECT_EQ(overlay.scene_changes(), 0u);
}

TEST(Keycaps, RipplesThemeAndOnlyChangesRecommit) {
  Overlay overlay(5, Theme::Auto, true, 400, 300, 1);
  EXPECT_EQ(overlay.scene().corner, 5);
  overlay.press(0, 10, 20);
  overlay.frame(false, 0.05);
  ASSERT_EQ(overlay.scene().ripples.size(), 1u);
  EXPECT_EQ(overlay.scene().ripples[0], (keycaps::SceneRipple{0, 10, 20}));
  EXPECT_EQ(overlay.scene_changes(), 1u);
  overlay.frame(false, 0.1);
  EXPECT_EQ(overlay.scene_changes(), 1u);  // nothing changed: no commit
  // The ripple was pressed at 0 and is gone at 0.12 s. Its removal is a change, so the count rises
  // to 2.
  overlay.frame(false, 0.12);
  EXPECT_TRUE(overlay.scene().ripples.empty());
  EXPECT_EQ(overlay.scene_changes(), 2u);
  // Auto follows the app's background.
  overlay.frame(true, 0.2);
  // The first argument of `frame` says whether the app's background is dark. Only the Auto theme
  // listens to it; the Dark overlay below stays dark when told false.
  EXPECT_TRUE(overlay.scene().dark);
  overlay.frame(false, 0.3);
  EXPECT_FALSE(overlay.scene().dark);
  Overlay dark(0, Theme::Dark, false, 400, 300, 1);
  dark.frame(false, 0);
  EXPECT_TRUE(dark.scene().dark);
  // Ids keep counting: a merged cap keeps its id.
  typed(dark, "a", 1);
  dark.frame(false, 1);
  // Half a second after "a", so the letters merge; the cap keeps id 0 and only its label changes.
  typed(dark, "b", 1.5);
  dark.frame(false, 1.5);
  ASSERT_EQ(dark.scene().caps.size(), 1u);
  EXPECT_EQ(dark.scene().caps[0], (std::pair<std::uint64_t, std::string>{0, "ab"}));
}

TEST(Keycaps, HelpersAndLabels) {
  EXPECT_EQ(keycaps::mod_glyphs(15), "⌃⌥⇧⌘");
  // Bit 1 is control and bit 8 is command. The glyphs come out in a fixed order, whatever order
  // the bits are combined in.
  EXPECT_EQ(keycaps::mod_glyphs(8 | 1), "⌃⌘");
  // The first character is raised and the rest lowered, beyond ASCII too. A sharp s has no single
  // capital character here and stays as it is.
  const std::vector<std::pair<std::string, std::string>> titles = {
      {"", ""}, {"f5", "F5"}, {"HOME", "Home"}, {"ßa", "ßa"}, {"éCOLE", "École"}, {"7X", "7x"}};
  for (const auto& [in, out] : titles) EXPECT_EQ(keycaps::title(in), out) << in;
  // The fourth value is the repeat count and the last one marks typed text, whose label is
  // shortened and shows blanks as bars.
  keycaps::Cap cap{"↩", 0, 0, 2, false};
  EXPECT_EQ(cap.label(), "↩ ×2");
  cap.count = 1;
  EXPECT_EQ(cap.label(), "↩");
  std::string bars;
  for (int i = 0; i < 24; ++i) bars += "␣";
  // Thirty blanks give 24 bars and no ellipsis, unlike a long text with letters in it.
  EXPECT_EQ((keycaps::Cap{std::string(30, ' '), 0, 0, 1, true}.label()), bars);
  EXPECT_EQ((keycaps::Cap{"\t ", 0, 0, 1, true}.label()), "␣␣");
  const std::string twenty_four(24, 'x');
  EXPECT_EQ((keycaps::Cap{twenty_four, 0, 0, 1, true}.label()), twenty_four);
  // With 25 characters the label is one over the 24 that fit, so it becomes an ellipsis and the
  // last 23: 22 of "x" and the accented letter, counted as one character despite its two bytes.
  EXPECT_EQ((keycaps::Cap{twenty_four + "é", 0, 0, 1, true}.label()),
            "…" + std::string(22, 'x') + "é");
}

// Returns a pointer into `all`, or null when no element has the key. The vector must outlive the
// pointer, so callers keep it in a variable.
const quarl::runtime::elements::ElementInfo* element(
    const std::vector<quarl::runtime::elements::ElementInfo>& all, std::string_view key) {
  for (const auto& e : all) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

// Two caps in each corner of a 400 x 300 window, 24 points from its edges (top and bottom
// centred), in the light or dark look; a ripple centred on its press.
TEST(Keycaps, DrawnInTheCornerWithTheirLook) {
  const quarl::color::Color light{0.9703f, 0.9703f, 0.9703f, 0.96f};
  const quarl::color::Color dark{0.010648f, 0.010648f, 0.010648f, 0.96f};
  for (std::uint8_t corner = 0; corner < 6; ++corner) {
    // Alternating the look covers both themes and both rows of corners in the same six runs.
    const bool is_dark = corner % 2 == 1;
    Overlay overlay(corner, is_dark ? Theme::Dark : Theme::Light, true, 400, 300, 2);
    // Two different named keys do not merge, so they give the caps with ids 0 and 1.
    named(overlay, Named::Enter, 0);
    named(overlay, Named::Tab, 0.1);
    overlay.press(0.1, 100, 50);
    overlay.frame(false, 0.1);
    // Still only 0.01 s after the press, so the ripple has not yet reached its 0.12 s.
    overlay.frame(false, 0.11);
    const auto all = overlay.runtime().elements();
    const auto* first = element(all, "cap-0");
    const auto* second = element(all, "cap-1");
    ASSERT_TRUE(first && second) << int(corner);
    const auto& a = first->target;
    const auto& b = second->target;
    EXPECT_EQ(a.y, b.y) << int(corner);
    EXPECT_EQ(b.x - (a.x + a.w), 8) << int(corner);
    // Corners 0 to 2 lie along the bottom and 3 to 5 along the top; the remainder by 3 picks left,
    // centre or right.
    if (corner < 3) {
      EXPECT_EQ(a.y + a.h, 300 - 24) << int(corner);
    }
    if (corner >= 3) {
      EXPECT_EQ(a.y, 24) << int(corner);
    }
    switch (corner % 3) {
      case 0:
        EXPECT_EQ(a.x, 24) << int(corner);
        break;
      case 1:
        // Centred means that the left margin equals the right one, so the left and right edges add
        // up to the width: edges at 150 and 250 give 400. The tolerance allows for rounding.
        EXPECT_NEAR(a.x + (b.x + b.w), 400, 0.5f) << int(corner);
        break;
      case 2:
        EXPECT_EQ(b.x + b.w, 400 - 24) << int(corner);
        break;
    }
    EXPECT_EQ(first->fill, is_dark ? dark : light) << int(corner);
    EXPECT_EQ(first->role, "group");
    const auto* ripple = element(all, "ripple-0");
    ASSERT_TRUE(ripple);
    // The ripple is 28 wide and high, so its corner lies 14 before the press: 100 - 14 = 86 and 50
    // - 14 = 36.
    EXPECT_EQ(ripple->target.x, 86);
    EXPECT_EQ(ripple->target.y, 36);
    EXPECT_EQ(ripple->target.w, 28);
    EXPECT_EQ(ripple->target.h, 28);
  }
}

// Frames at 60 a second from `from` up to `to`.
void frames(Overlay& o, double from, double to) {
  // The small slack keeps the last frame when repeated addition lands just past `to`.
  for (double t = from; t <= to + 1e-9; t += 1.0 / 60) o.frame(false, t);
}

// The motion scene's phase of the node keyed `key` when `id_of` last saw it.
std::string phase(Overlay& o, std::optional<quarl::runtime::types::NodeId> id) {
  // No id means that no node had the key when it was looked up, which differs from "absent", where
  // the scene no longer holds a node it was asked about.
  if (!id) return "never";
  const auto p = quarl_test::drive::motion(quarl_test::drive::of(o.runtime())).scene.phase(*id);
  return !p ? "absent" : p->is_exiting() ? "exiting" : "present";
}
// Finds a node in the current tree only. To follow one through its exit, take the id while the
// node is still there.
std::optional<quarl::runtime::types::NodeId> id_of(Overlay& o, std::string_view key) {
  for (const auto& n : quarl_test::drive::nodes(quarl_test::drive::of(o.runtime()))) {
    if (n.key == key) return n.id;
  }
  return std::nullopt;
}

// A merged cap keeps its element; a ripple past its time and a cap past its age exit.
TEST(Keycaps, MergedCapsKeepTheirElementAndDroppedOnesExit) {
  Overlay overlay(0, Theme::Light, true, 400, 300, 1);
  frames(overlay, 0, 0.05);
  typed(overlay, "h", 0.05);
  overlay.press(0.05, 10, 10);
  frames(overlay, 0.05, 0.1);
  // Both ids are taken now, before the cap merges and the ripple ends, so the later checks ask
  // about these same nodes.
  const auto cap = id_of(overlay, "cap-0");
  const auto ripple = id_of(overlay, "ripple-0");
  typed(overlay, "i", 0.1);
  frames(overlay, 0.1, 0.2);
  EXPECT_EQ(id_of(overlay, "cap-0"), cap);
  EXPECT_FALSE(id_of(overlay, "cap-1"));
  EXPECT_EQ(overlay.scene().caps, (std::vector<std::pair<std::uint64_t, std::string>>{{0, "hi"}}));
  EXPECT_EQ(phase(overlay, cap), "present");
  EXPECT_EQ(phase(overlay, ripple), "exiting");  // 0.12 s old
  // By 1.65 s both letters, typed at 0.05 and 0.1, are over 1.5 s old. The cap has only just been
  // dropped, so it is still exiting, while the ripple, dropped long before, has finished.
  frames(overlay, 0.2, 1.65);
  EXPECT_EQ(phase(overlay, cap), "exiting");
  EXPECT_EQ(phase(overlay, ripple), "absent");
  // The scene list loses a cap at once; only the motion scene keeps it until its exit ends.
  EXPECT_TRUE(overlay.scene().caps.empty());
}

}  // namespace keycaps_test
