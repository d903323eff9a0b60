/*
 * Prepares the lookups the rules share and measures snaps, names and parent chains for them.
 * `Context::of` goes through the recording once to collect sorted input frames, parent marks and
 * looping tracks, and the rules then query that context instead of searching again. The free
 * functions keep no state and take what they need from the recording or the snap passed in.
 */
#include "motion_gate/check/terms.h"

#include <fmt/format.h>

#include <algorithm>

#include "motion_gate/check/loops.h"

namespace quarl::motion_gate::check {

Context Context::of(const Recording& recording) {
  // The context refers to the recording without copying it, so the recording must outlive it.
  Context c{.recording = recording, .inputs = {}, .is_parent = {}, .looping = {}};
  for (const auto& [frame, label] : recording.inputs) c.inputs.push_back(frame);
  // `inputs_in` searches by bisection and `never_settles` takes the last element as the latest
  // input; both need ascending order.
  std::ranges::sort(c.inputs);
  c.is_parent.assign(recording.tracks.size(), false);
  for (const Track& t : recording.tracks)
    if (t.parent && *t.parent < c.is_parent.size()) c.is_parent[*t.parent] = true;
  c.looping = loops::loops(recording);
  return c;
}

bool Context::input_in(std::size_t a, std::size_t b) const { return inputs_in(a, b) > 0; }

std::size_t Context::inputs_in(std::size_t a, std::size_t b) const {
  if (a > b) return 0;
  // Both ends are included and repeated frames count separately: with inputs 5, 9, 9, 14 the range
  // 6 to 9 holds 2.
  const auto from = std::ranges::lower_bound(inputs, a);
  const auto to = std::ranges::upper_bound(inputs, b);
  return from < to ? static_cast<std::size_t>(to - from) : 0;
}

Rect visible_box(const Recording& recording, const Snap& s) {
  const float x0 = std::max(s.visible[0], 0.0f), y0 = std::max(s.visible[1], 0.0f);
  // The right edge comes from the unclipped left one. A box at x = -10, 50 wide, in a viewport 30
  // wide runs from 0 to 30, not from 0 to 50.
  const float x1 = std::min(s.visible[0] + s.visible[2], recording.viewport[0]);
  const float y1 = std::min(s.visible[1] + s.visible[3], recording.viewport[1]);
  return {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

float visible_area(const Recording& recording, const Snap& s) {
  const Rect box = visible_box(recording, s);
  return box[2] * box[3];
}

float visible_size(const Snap& s) {
  return std::max(s.visible[2], 0.0f) * std::max(s.visible[3], 0.0f);
}

float overlap(const Rect& a, const Rect& b) {
  const float w = std::min(a[0] + a[2], b[0] + b[2]) - std::max(a[0], b[0]);
  const float h = std::min(a[1] + a[3], b[1] + b[3]) - std::max(a[1], b[1]);
  // Rectangles that merely touch share nothing. Testing both extents keeps two negative ones from
  // multiplying into a positive area.
  return w > 0 && h > 0 ? w * h : 0;
}

bool has(const Snap& s, std::uint8_t flag) { return (s.flags & flag) != 0; }

bool descends(std::string_view name, std::string_view ancestor) {
  // The slash must follow the ancestor's name, so row/#10 does not descend from row/#1, and a name
  // does not descend from itself.
  return name.size() > ancestor.size() && name.starts_with(ancestor) &&
         name[ancestor.size()] == '/';
}

bool self_or_ancestor(const Recording& recording, std::size_t track, std::size_t frame,
                      std::uint8_t flag) {
  std::optional<std::size_t> t = track;
  // Bounded by the track count: a parent chain read from elsewhere might loop.
  for (std::size_t steps = 0; t && steps <= recording.tracks.size(); ++steps) {
    const Snap* s = recording.tracks[*t].at(frame);
    // A track without a snap at this frame does not end the climb; its parent is still asked.
    if (s && has(*s, flag)) return true;
    t = recording.tracks[*t].parent;
  }
  return false;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where `char` is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters. As unsigned values they are copied unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      out += fmt::format("\\x{:02x}", u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

Finding finding(const Recording& recording, std::size_t track, std::string_view rule,
                std::size_t frame, std::string detail) {
  // `rule` stays a view in the finding, so its text must outlive it, as string literals do.
  return {short_name(recording.tracks[track].name), std::move(detail), rule, frame};
}

}  // namespace quarl::motion_gate::check
