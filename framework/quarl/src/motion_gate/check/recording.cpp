/*
 * Builds a run's recording frame by frame and answers lookups into it. sample_with opens a frame
 * by advancing `frames` and files each element's state under the track its name maps to through
 * `index`. grid and tip then attach to the frame just sampled, so they must come after
 * sample_with, while input is stamped with the frame still to come. Tracks hold entries just for
 * frames where their element was present, so readers go through at and paint_at, which return null
 * for the rest.
 */
#include "motion_gate/check/recording.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace quarl::motion_gate::check {

const Snap* Track::at(std::size_t frame) const {
  const auto it = std::ranges::lower_bound(snaps, frame, {}, &std::pair<std::size_t, Snap>::first);
  return it != snaps.end() && it->first == frame ? &it->second : nullptr;
}

// `paints` runs parallel to `snaps` but can be shorter, because frames sampled without a paint map
// add no entry; hence the bounds test before the optional is read.
const paint::Paint* Track::paint_at(std::size_t frame) const {
  const auto it = std::ranges::lower_bound(snaps, frame, {}, &std::pair<std::size_t, Snap>::first);
  if (it == snaps.end() || it->first != frame) return nullptr;
  const auto k = static_cast<std::size_t>(it - snaps.begin());
  return k < paints.size() && paints[k] ? &*paints[k] : nullptr;
}

Recording Recording::make(float width, float height, double fps) {
  Recording r;
  r.viewport = {width, height};
  r.fps = fps;
  return r;
}

void Recording::input(std::string label) { inputs.emplace_back(frames, std::move(label)); }

// Both vectors grow together, so an index means the same commit in each. Bit 0x200 would be lost
// in the 0xF cut, so it is kept apart in `instants`.
void Recording::commit(bool scrolling, std::uint16_t why) {
  commits.push_back({scrolling, static_cast<std::uint16_t>(why & 0xF)});
  instants.push_back((why & 0x200) != 0);
}

// Frames that brought no grid are padded with null so that the index equals the frame. After
// sampling frame 5, `frames` is 6: the list is filled up to size 5 and this grid lands at index 5.
void Recording::grid(std::shared_ptr<const raster::Grid> g) {
  if (frames > 0 && grids.size() < frames - 1) grids.resize(frames - 1);
  grids.push_back(std::move(g));
}

void Recording::tip(std::optional<Rect> rect) {
  if (frames > 0 && tips.size() < frames - 1) tips.resize(frames - 1);
  tips.push_back(rect);
}

std::size_t Recording::frames_in(double seconds) const {
  const double n = std::trunc(seconds * fps);
  // The negated test also catches NaN. At 60 fps, 0.99 s gives 59.4 and so 59 frames. Values too
  // large for size_t saturate, since casting them would be undefined.
  if (!(n > 0)) return 0;
  return n >= static_cast<double>(std::numeric_limits<std::size_t>::max())
             ? std::numeric_limits<std::size_t>::max()
             : static_cast<std::size_t>(n);
}

namespace {

// Each element's `shown`: it paints something itself, or a descendant does.
std::vector<bool> shown_of(std::span<const Element> elements) {
  std::vector<bool> has_child(elements.size()), shown(elements.size());
  for (const Element& e : elements)
    if (e.parent && *e.parent < elements.size()) has_child[*e.parent] = true;
  // Walking backwards finishes children before their parent, so one pass carries `shown` up the
  // whole chain; this relies on parents preceding children in the list.
  for (std::size_t i = elements.size(); i-- > 0;) {
    const Element& e = elements[i];
    const bool own = e.opacity > 0.02f &&
                     (e.fill_alpha > 0.01f || (e.text && !e.text->empty()) || !has_child[i]);
    if (own) shown[i] = true;
    if (shown[i] && e.parent && *e.parent < elements.size()) shown[*e.parent] = true;
  }
  return shown;
}

void record_text(Track& track, const Element& e, std::size_t f) {
  if (e.focusable && e.role != "link") {
    const std::string_view now = e.text.value_or("");
    // A field that starts out empty gets no entry, but one cleared later records "" because that
    // differs from its last value. Plain texts skip empty strings altogether.
    if (track.values.empty() ? !now.empty() : track.values.back().second != now)
      track.values.emplace_back(f, std::string(now));
  } else if (e.text && !e.text->empty() &&
             (track.texts.empty() || track.texts.back().second != *e.text)) {
    track.texts.emplace_back(f, std::string(*e.text));
  }
}

}  // namespace

void Recording::sample_with(std::span<const Element> elements, const PaintMap* paints) {
  const std::size_t f = frames++;
  std::unordered_set<std::string_view, FxHash, std::equal_to<>> live;
  for (const Element& e : elements)
    if (!e.exiting) live.insert(e.path);
  const std::vector<bool> shown = shown_of(elements);
  std::vector<std::optional<std::size_t>> track_of(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    // An exiting element whose path is already in use by a live one gets a track of its own, so
    // the two don't mix in one history.
    const bool leaving = e.exiting && live.contains(e.path);
    const std::string renamed = leaving ? std::string(e.path) + " (leaving)" : std::string();
    const std::string_view name = leaving ? std::string_view(renamed) : e.path;
    const std::optional<std::size_t> parent =
        e.parent && *e.parent < i ? track_of[*e.parent] : std::nullopt;
    auto it = index.find(name);
    if (it == index.end()) {
      it = index.emplace(std::string(name), tracks.size()).first;
      tracks.push_back({.parent = parent, .name = std::string(name)});
    }
    const std::size_t t = it->second;
    track_of[i] = t;
    Track& track = tracks[t];
    // When two elements share a name in one frame the first wins, which keeps the snaps to one a
    // frame. `track_of` is set before this, so children of the second still find their parent
    // track.
    if (!track.snaps.empty() && track.snaps.back().first == f) continue;
    if (parent) track.parent = parent;
    if (!track.label && e.text && !e.text->empty()) track.label = std::string(*e.text);
    record_text(track, e, f);
    const float phase =
        e.loop_phase ? static_cast<float>(*e.loop_phase) : std::numeric_limits<float>::quiet_NaN();
    std::uint8_t flags = e.flags & 0x1F;
    if (e.role == "text") flags |= snap_flag::kText;
    if (shown[i]) flags |= snap_flag::kShown;
    track.snaps.push_back({f, {e.rect, e.visible, e.scroll, e.opacity, e.scale, phase, flags}});
    if (paints) {
      // Fills the gap left by snaps taken without paints, so the entry pushed next has the same
      // index as its snap.
      track.paints.resize(track.snaps.size() - 1);
      const auto found = paints->find(std::pair{e.path, e.exiting});
      track.paints.push_back(found != paints->end() ? std::optional(found->second) : std::nullopt);
    }
  }
}

}  // namespace quarl::motion_gate::check
