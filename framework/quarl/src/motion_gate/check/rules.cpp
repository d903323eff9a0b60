/*
 * Holds the gate's table of rules, each with a name, a description and a threshold, along with the
 * helpers that put findings into words. Checks look thresholds up by name through rule, so the
 * names act as keys shared with other code. short_name cuts an element path down to the form used
 * as a finding's subject, and the region scan shortens track names the same way to match the two.
 * display turns one finding into a single line.
 */
#include "motion_gate/check/rules.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "motion_gate/check/text.h"

namespace quarl::motion_gate::check {

// Thresholds have no common unit: depending on the rule they are points, opacity, seconds, frames,
// a share or a multiple of a step, as each description tells. Names must stay unique, since lookup
// stops at the first match. Renaming an entry also means changing the strings that refer to it,
// such as the family table of the region scan, where a rule that is not listed can't silence a
// region finding.
const std::array<Rule, 27> RULES{{
    {"pop-in",
     "mounts at or above this opacity, at full size, with no fade, growth or scale (and no "
     "ancestor transitioning)",
     0.5f},
    {"pop-out", "unmounts at or above this opacity: it vanished instead of leaving", 0.5f},
    {"cut-exit", "unmounts above this opacity, below pop-out's: a fade cut short", 0.05f},
    {"jump",
     "an edge moves at least this many pt in one frame between still frames, where it shows (its "
     "visible part, or what it holds that shows, moves with it, or it brings what it holds into "
     "view with no input)",
     2},
    {"offset-jump",
     "a jump of a scroll's content: every row in it moved by the same delta in one frame", 2},
    {"appear-then-jump", "mounts, then moves at least this many pt on its next frame", 2},
    {"jerk",
     "a moving edge's per-frame step changes by more than this many pt from one frame to the next",
     10},
    {"stop-start",
     "a travelling edge rests (under 0.5 s) and sets off again the same way this many times in 2 "
     "s, with no input but data arriving: it moves in kicks, not one glide",
     3},
    {"reversal",
     "a travelling edge heads this many pt the wrong way and turns back, with no input mid-flight "
     "(one monotonic path)",
     1},
    {"overshoot", "passes where it comes to rest by this many pt (bounce 0)", 1},
    {"jiggle", "an edge reverses twice or more within one motion, over at least this many pt", 1},
    {"text-swap",
     "a text element's words change in one frame at or above this opacity, with no roll or "
     "crossfade (streaming text excepted)",
     0.5f},
    {"fade-snap",
     "a mounted element's opacity steps by at least this in one frame: it blinks on or off "
     "instead of fading",
     0.5f},
    {"flicker",
     "opacity dips by at least this much and comes back within 0.3 s, or an element vanishes and "
     "comes back at its place",
     0.3f},
    {"faint",
     "geometry checks skip frames fainter than this opacity: a row fading out can't be seen to "
     "lurch",
     0.25f},
    {"load-motion",
     "a row that loaded with the view moves or fades by more than this after its first frame (no "
     "animation on load)",
     1},
    {"never-settles",
     "still changing by more than this in the last half second of the run, long after the last "
     "input (loops excepted)",
     0.05f},
    {"loop-jump",
     "a loop's phase steps this many periods off its usual step in one frame: it restarted or "
     "skipped (a remount, or a new loop where one was running)",
     0.03f},
    {"wakes-after-end",
     "still asking for frames this many seconds after the cell's motion ended (a run that "
     "finished)",
     1},
    {"lands-unseen",
     "travels at least this many pt in plain view, then its clip cuts it from view in one frame "
     "where it rests: it flew somewhere you can't see",
     40},
    {"remount",
     "words start leaving while the same words mount elsewhere within this many frames: one thing "
     "fades out at its old place as its copy fades in (its row lost its key)",
     2},
    {"unpinned",
     "a scroll pinned to its end has its content's bottom this many pt below the viewport with no "
     "input since: it stopped following",
     2},
    {"scroll-commit",
     "the app ran its view (its `poll`, a handler or a layout read) on 6 or more of a scroll's "
     "frames and at least this share of them: a scroll needs no commit, so each one is a frame's "
     "whole view rebuilt mid-gesture",
     0.25f},
    {"snap",
     "a painted property steps by at least this in one frame between frames that hold still, with "
     "no input, `Tx::instant` commit or mark asking for it: a colour by OKLab \u0394E 0.08 "
     "(weighted by the area that shows and its opacity), a corner by 3 pt, a blur by 2 pt, a "
     "border by 1 pt, a new image, or two surfaces trading places (z-order). `(pixels)`: a region "
     "of the composited window, where no element changed",
     1},
    {"flash",
     "a painted property (or a region of the window) steps out by at least this and comes at least "
     "halfway back within 0.4 s, or drifts out and snaps back: a surface that drops out for a "
     "frame, or blinks before what replaces it fades in",
     0.5f},
    {"changes-twice",
     "a painted property (or region) changes, rests from 2 frames to this many seconds, then "
     "carries on the same way with no input between: one change landed as two",
     0.25f},
    {"twice",
     "two siblings share one key (Quarl's `#dup`), so one thing shows twice, as an optimistic copy "
     "beside the server's",
     0},
}};

// An unknown name gives infinity, a threshold no finite measurement reaches, so a misspelt rule
// goes quiet instead of failing. The region scan takes the smaller of two thresholds, and there an
// infinite one simply gives way to the other.
float rule(std::string_view name) {
  const auto it = std::ranges::find(RULES, name, &Rule::name);
  return it != RULES.end() ? it->threshold : std::numeric_limits<float>::infinity();
}

// Keeps the path from its second-last named segment on, where a segment starting with '#' doesn't
// count as named. "app/list/#3/row/#0" becomes "list/#3/row/#0". The result isn't unique:
// "a/list/row" and "b/list/row" both give "list/row".
std::string short_name(std::string_view path) {
  const std::vector<std::string_view> segments = text::split(path, '/');
  // Holds positions rather than the segments themselves, so that '#' segments lying between or
  // after the named ones are still copied. The empty test comes first because front() on an empty
  // view is undefined.
  std::vector<std::size_t> named;
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (segments[i].empty() || segments[i].front() != '#') named.push_back(i);
  // With a single named segment the name starts there, so "#1/app/#2" gives "app/#2". With none at
  // all the whole path is kept, as there is nothing better to start from.
  const std::size_t from = named.size() >= 2   ? named[named.size() - 2]
                           : named.size() == 1 ? named[0]
                                               : 0;
  std::string out;
  for (std::size_t i = from; i < segments.size(); ++i) {
    // Compares with `from` and not with 0, or a shortened name would begin with a slash.
    if (i > from) out += '/';
    out += segments[i];
  }
  return out;
}

// The detail goes last and is appended as it stands, so its varying length can't move the fields
// before it.
std::string display(const Finding& f) {
  return text::left(f.rule, 16) + " " + text::left(f.subject, 44) + " @" +
         text::left(std::to_string(f.frame), 4) + " " + f.detail;
}

}  // namespace quarl::motion_gate::check
