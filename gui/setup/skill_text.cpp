// The agent skill installed for Claude Code. Frozen: installed copies are compared with it byte
// for byte, so any change shows every installed copy as outdated.
#include "setup/claude.h"

namespace oculet_mcp_gui::setup {

// clang-format off
const std::string_view kSkillText = R"skill(---
name: oculet-mcp
description: Inspect, drive and audit the UI of a macOS, iOS Simulator, Android, React Native/Expo or Quarl app you are building, through the oculet-mcp tools (apps, launch, attach, inspect, click, fill, press_key, scroll, wait_for, screenshot, logs, run_hook). Use when asked to check, test, debug or audit an app's UI or accessibility, or to verify a UI change works in the running app.
---

# Driving an app with oculet-mcp

The tools talk to a small harness inside the running app (Debug builds only).
The app reports its own UI tree and takes input through its real input paths,
so what you see and do is what a user sees and does.

## The loop

1. `apps` lists what is connected. When nothing is listed, the app is not
   running or is not a Debug build that calls `Oculet.start()`: use `launch`
   with the built `.app` (with `simulator: true` for an iOS app) or a debug
   `.apk` for Android, or `attach` to a running Debug app that does not embed
   the harness.
2. `inspect` shows the screen as an outline, one element a line, such as
   `button "Save" #save [disabled] (covered)`. Read it before acting.
3. Act with `click`, `fill`, `press_key` and `scroll`, targeting elements by
   selector.
4. After anything that loads, navigates or animates, use `wait_for` on what
   should appear or disappear instead of guessing a delay.
5. `screenshot` when layout or visuals matter, and `logs` to read what the
   app printed (errors often show there first).

## Screenshots

On a Simulator or an Android device `screenshot` captures the real screen
(keyboard, system alerts and anything on top included). On macOS it is the
app's window as the window server draws it (title bar, toolbar and materials,
nothing covering it). On Quarl the app draws its own window. The caption
always says which.

Pixels are points, so pixel coordinates match `click {x, y}` for a
full-screen window, and the caption says when the window is offset. A macOS
capture includes the title bar, so target elements by selector.

For images to publish from a macOS or Quarl app: `scale: 2` for Retina,
`appearance` "dark" or "light" and `size: {width, height}` in window points
for repeatable shots, and `shadow: true` only when the shadow should stay.
Appearance and size persist after the shot: tell the user, or pass
`appearance: "system"` afterwards.

`source: "app"` makes the app draw its own window: when it is covered or in
the background, or to leave out the keyboard or an alert. When the app is not
in front or the screen cannot be captured, you get the app's drawing with the
reason in the caption. On a physical Android phone the default is the app's
drawing, because the screen can show the user's notifications and other apps;
use `source: "screen"` only when the real screen is needed there.

The user can fix the kind per platform or app in Oculet's settings, and the
caption then says so: do not retry with another `source`. An error saying the
screen could not be captured means bringing the app to the front or asking
the user.

## Selectors

- `#save`: the element's id (accessibility identifier, SwiftUI
  `.accessibilityIdentifier`, React Native `testID`). Prefer ids.
- `role:button "Save"`: role plus exact name.
- `~"saved"`: name or value contains the text, ignoring case.
- `role:row nth:3`: the third match.

An ambiguous selector returns the candidates: narrow it with a role, an id or
`nth:`. An element marked `(covered)` is under a sheet or another screen, so
dismiss what covers it first.

## Accessibility audits

`inspect {a11y: true}` adds what VoiceOver gets next to what the screen
shows. Check and report by WCAG 2.2 criterion:

- controls and images with `no label` (4.1.2, 1.1.1);
- a `label` that differs from the visible `text` (2.5.3 Label in Name);
- `contrast` below 4.5:1 for normal text, and 3:1 for text of 18 pt and up or
  bold 14 pt and up (1.4.3);
- `font=…pt fixed`, text that will not follow Dynamic Type (1.4.4);
- `hidden from assistive tech` on meaningful text, and `unreachable` touch
  targets (1.3.1, 2.1.1);
- targets smaller than 24×24 pt, from the node's frame in `format: "json"`
  (2.5.8), and 44×44 pt on iOS by Apple's guidelines.

For Dynamic Type and dark mode on the Simulator, change the setting with
`xcrun simctl ui booted content_size accessibility-extra-large` or
`xcrun simctl ui booted appearance dark` and inspect again. Automated checks
find some problems, not all: say so and suggest a VoiceOver pass.

## Two gotchas

- **Select list and sidebar rows by selector, not x, y.**
  `click {target: '"Workers"'}` or `role:row "Workers"` selects the row
  through accessibility, which is what drives a SwiftUI List's selection, and
  inspect then shows it `[selected]`. `click {x, y}` is a synthetic mouse
  click that rows often ignore, so the tool reports success and nothing
  navigates.

A `scroll` that moves by (0, 0) usually means everything already fits.

## Tips

- `run_hook` runs hooks the app registered (often `reset`) to get back to a
  known state between checks; `apps` lists them.
- `fill` replaces a field's whole text through the real keyboard path, so
  validation and change handlers run; follow it with
  `press_key {key: "Enter"}` to submit.
- Quarl apps run headless on a virtual clock, so `wait_for` skips ahead
  instead of sleeping, and each session drives one window.
)skill";
// clang-format on

}  // namespace oculet_mcp_gui::setup
