/*
 * Judges how painted values change from frame to frame and which surfaces trade places in depth.
 * For each track that does not loop, a Channels object first picks the frames it may judge, then
 * turns each channel into a series whose events become candidates unless an input, a load frame or
 * a declared allowance excuses them. After the tracks, the stacking of neighbouring frames is
 * compared across all surfaces. The same allowances can also be applied to a finished list of
 * findings.
 */
#include "motion_gate/check/painted.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "motion_gate/check/series.h"

namespace quarl::motion_gate::check::painted {
namespace {

using paint::Paint;

// Paints run parallel to snaps by index, but the list may be shorter and entries may be empty;
// either gives null.
const Paint* paint_of(const Track& track, std::size_t snap) {
  return snap < track.paints.size() && track.paints[snap] ? &*track.paints[snap] : nullptr;
}

// A rule can answer to several bits, and any one of them allows it: the 0x30 of "snap" is met by
// 0x10 or by 0x20. An unknown rule gives 0, which marked takes as not allowed.
std::uint16_t allowance(std::string_view rule) {
  static constexpr std::pair<std::string_view, std::uint16_t> kBits[] = {
      {"overshoot", 0x01},   {"reversal", 0x06},         {"jiggle", 0x04},
      {"jerk", 0x08},        {"stop-start", 0x08},       {"jump", 0x10},
      {"offset-jump", 0x10}, {"appear-then-jump", 0x10}, {"changes-twice", 0x10},
      {"snap", 0x30},        {"pop-in", 0x20},           {"pop-out", 0x20},
      {"cut-exit", 0x20},    {"fade-snap", 0x20},        {"text-swap", 0x20},
      {"flash", 0x40},       {"flicker", 0x40}};
  for (const auto& [name, bits] : kBits)
    if (name == rule) return bits;
  return 0;
}

// What a frame of a track is judged by: a plainly seen snap and its paint.
struct Pair {
  // Both pointers lead into the recording's tracks, which must stay unchanged while a Pair is in
  // use; both are null for a frame that is not judged.
  const Snap* snap = nullptr;
  const Paint* paint = nullptr;
  paint::Visible box{};
};

// The start frame itself is included, so the first change after it has a value to be measured
// from.
bool judged(const Recording& r, std::size_t frame, const Snap& s, const Paint* p, float faint) {
  constexpr std::uint8_t kHeld = snap_flag::kLeaving | snap_flag::kAnnounced;
  return frame >= r.start_frame && p && s.opacity > 0.02f && visible_area(r, s) >= 1 &&
         s.opacity >= faint && !has(s, kHeld) && p->unjudged == 0;
}

// The larger weight of the two frames a change joins; the later one's when the earlier is NaN.
float larger(float earlier, float later) {
  if (std::isnan(earlier)) return later;
  if (std::isnan(later)) return earlier;
  return std::max(earlier, later);
}

// Judges the channels of one track. judge must come before run, which reads the pairs it fills;
// run may then be called once per channel and refills the same two buffers each time. The object
// holds references to the context and the output list, so both must outlive it.
class Channels {
 public:
  Channels(const Context& c, std::size_t track, std::vector<Candidate>& out)
      : c_(c), r_(c.recording), t_(track), out_(out), pairs_(r_.frames) {}

  // False when no frame of the track is judged.
  bool judge() {
    const Track& track = r_.tracks[t_];
    const float faint = rule("faint");
    bool any = false;
    for (std::size_t k = 0; k < track.snaps.size(); ++k) {
      const auto& [f, s] = track.snaps[k];
      const Paint* p = paint_of(track, k);
      // A frame passed over here keeps its empty pair and becomes a gap in every channel's series.
      if (f >= pairs_.size() || !judged(r_, f, s, p, faint)) continue;
      const Rect box = visible_box(r_, s);
      pairs_[f] = Pair{&s, p, {box[0], box[1], box[2], box[3]}};
      any = true;
    }
    return any;
  }

  void run(std::size_t channel) {
    const paint::Channel& ch = paint::CHANNELS[channel];
    const auto bit = static_cast<std::uint16_t>(1u << channel);
    std::vector<std::optional<series::Vector>>& s = values_;
    s.assign(pairs_.size(), std::nullopt);
    const Paint* last = nullptr;
    bool moves = false;
    for (std::size_t f = 0; f < pairs_.size(); ++f) {
      const Pair& p = pairs_[f];
      // A frame that declares this channel to change at once gets no value, the same gap as a
      // frame that is not judged.
      if (!p.paint || (p.paint->at_once & bit) != 0) continue;
      // Most frames paint as the one before: their value is the same.
      s[f] = last && f > 0 && s[f - 1] && *last == *p.paint ? *s[f - 1] : ch.value(*p.paint);
      moves = moves || (f > 0 && s[f - 1] && *s[f - 1] != *s[f]);
      last = p.paint;
    }
    // Many channels hold still; without a change between neighbouring frames, weights and events
    // are not worked out.
    if (!moves) return;
    weights_.assign(pairs_.size(), 0);
    for (std::size_t f = 0; f < pairs_.size(); ++f) {
      const Pair& p = pairs_[f];
      // A faded element counts for less, while an opacity above 1 does not count for more.
      if (p.paint) weights_[f] = std::min(p.snap->opacity, 1.0f) * ch.weight(*p.paint, p.box);
    }
    // A change into frame f joins f - 1 and f, so an element that is small or faint on one side is
    // weighed by its fuller side.
    const auto weight = [&](std::size_t f) {
      return f == 0 ? weights_[0] : larger(weights_[f - 1], weights_[f]);
    };
    for (const series::Event& e : series::events(s, limits(), weight))
      if (!excused(ch, e)) out_.emplace_back(t_, finding(r_, t_, e.rule, e.frame, detail(ch, e)));
  }

 private:
  // Worked out on first use and kept, since a track whose channels all hold still does not need
  // it.
  const series::EventLimits& limits() {
    if (!limits_) limits_ = series::EventLimits::of(r_.fps, 0.04f);
    return *limits_;
  }

  bool instant(std::size_t f) const { return f < r_.instants.size() && r_.instants[f]; }

  bool excused(const paint::Channel& ch, const series::Event& e) const {
    const std::size_t f = e.frame;
    // One input at the frame or just before it explains a snap. A flash needs two, for the change
    // and the return, while for a double change one input on the way is enough.
    if (e.rule == "snap" && (c_.input_in(f > 0 ? f - 1 : 0, f) || instant(f))) return true;
    if (e.rule == "flash" && c_.inputs_in(e.from + 1, e.to) >= 2) return true;
    if (e.rule == "changes-twice" && c_.input_in(e.from + 1, e.to)) return true;
    // A fill that changes while the hover or press blends move is part of that animation. For a
    // snap only its own step is looked at, for the other rules each step from e.from to e.to.
    if (ch.name == "fill") {
      const std::size_t s = e.rule == "snap" ? f : e.from + 1;
      const std::size_t end = e.rule == "snap" ? f : e.to;
      // Starting no lower than 1 keeps k - 1 from wrapping.
      for (std::size_t k = std::max<std::size_t>(s, 1); k <= end && k < pairs_.size(); ++k) {
        const Paint* a = pairs_[k - 1].paint;
        const Paint* b = pairs_[k].paint;
        if (a && b && (a->fill_mix != b->fill_mix || a->border_mix != b->border_mix)) return true;
      }
    }
    if (marked(r_.tracks[t_], f, e.rule)) return true;
    // A load frame covers itself and the two after it: 100 excuses events at 100, 101 and 102.
    return std::ranges::any_of(r_.load_frames, [&](std::size_t l) { return l <= f && f <= l + 2; });
  }

  std::string shown(const paint::Channel& ch, std::size_t f) const {
    // A frame that is out of range or not judged shows as a dash. That also covers f - 1 at frame
    // 0, which wraps to a huge number.
    return f < pairs_.size() && pairs_[f].paint ? paint::value(*pairs_[f].paint, ch.name) : "–";
  }

  std::string detail(const paint::Channel& ch, const series::Event& e) const {
    const std::size_t f = e.frame;
    if (e.rule == "snap")
      return fmt::format("{} {} → {} in one frame", ch.name, shown(ch, f - 1), shown(ch, f));
    if (e.rule == "flash")
      return fmt::format("{} {} → {} → {} over frames {}–{}", ch.name, shown(ch, e.from),
                         shown(ch, f), shown(ch, e.to), e.from, e.to);
    return fmt::format("{} {} → {}, rests, then → {} over frames {}–{}", ch.name, shown(ch, e.from),
                       shown(ch, f - 1), shown(ch, e.to), e.from, e.to);
  }

  const Context& c_;
  // Must stay declared before pairs_, whose initialiser reads r_.frames, as members are
  // initialised in order of declaration.
  const Recording& r_;
  std::size_t t_;
  std::vector<Candidate>& out_;
  std::vector<Pair> pairs_;
  std::vector<std::optional<series::Vector>> values_;
  std::vector<float> weights_;
  std::optional<series::EventLimits> limits_;
};

// Surfaces that trade places in one frame, once a pair; a child over its own parent is no trade.
void paint_order(const Context& c, std::vector<Candidate>& out) {
  const Recording& r = c.recording;
  const std::size_t window = series::EventLimits::of(r.fps, 0.04f).flash_window;
  std::set<std::pair<std::size_t, std::size_t>> reported;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> before_at(r.tracks.size(), kNone);  // a track's place in `before`
  std::vector<Surface> before = z_order(r, r.start_frame);
  for (std::size_t f = r.start_frame + 1; f < r.frames; ++f) {
    std::vector<Surface> now = z_order(r, f);
    for (std::size_t k = 0; k < before.size(); ++k) before_at[before[k].track] = k;
    // Only a surface whose place changed can trade it.
    std::vector<bool> moved(now.size(), false);
    bool any = false;
    for (std::size_t k = 0; k < now.size(); ++k) {
      const std::size_t was = before_at[now[k].track];
      // A surface that was not listed in the frame before has no place to compare and cannot
      // trade.
      moved[k] = was != kNone && before[was].z != now[k].z;
      any = any || moved[k];
    }
    // The walk over pairs is quadratic, so it is skipped when no surface changed its z.
    for (std::size_t i = 0; any && i < now.size(); ++i) {
      for (std::size_t j = i + 1; j < now.size(); ++j) {
        if (!moved[i] && !moved[j]) continue;
        const Surface& a = now[i];
        const Surface& b = now[j];
        const std::size_t ia = before_at[a.track], ib = before_at[b.track];
        if (ia == kNone || ib == kNone) continue;
        const Surface& a0 = before[ia];
        const Surface& b0 = before[ib];
        const bool under_before = b0.z < a0.z;
        // The order of the two must have turned over: z 5 and 9 becoming 6 and 2 is a trade,
        // becoming 6 and 8 is not.
        if ((b.z < a.z) == under_before) continue;
        const std::string& na = r.tracks[a.track].name;
        const std::string& nb = r.tracks[b.track].name;
        // The two must overlap before and after, as a trade between surfaces lying apart shows
        // nothing. A pair excused here is not added to reported, so a later trade of the same two
        // can still be found.
        if (overlap(a.visible, b.visible) < 64 || overlap(a0.visible, b0.visible) < 64 ||
            descends(na, nb) || descends(nb, na) || c.input_in(f - 1, f) ||
            reported.contains(std::minmax(a.track, b.track)))
          continue;
        std::optional<std::size_t> back;
        // The search for the return goes by z_order alone and ends with the window or the
        // recording, whichever comes first.
        for (std::size_t g = f + 1; g <= f + window && g < r.frames && !back; ++g) {
          const Paint* pa = r.tracks[a.track].paint_at(g);
          const Paint* pb = r.tracks[b.track].paint_at(g);
          if (pa && pb && (pb->z_order < pa->z_order) == under_before) back = g;
        }
        // An instant frame excuses a trade that stays, but not one that turns back.
        if (!back && f < r.instants.size() && r.instants[f]) continue;
        const std::string_view rule = back ? "flash" : "snap";
        const auto change = [](const Surface& x, const Surface& x0) {
          // The values come from an unsigned z_order, so they are made signed and wider before
          // subtracting.
          return std::llabs(static_cast<long long>(x.z) - static_cast<long long>(x0.z));
        };
        // The finding goes to the surface that moved further in depth: with a from 5 to 6 and b
        // from 9 to 2, b leads by 7 to 1. On a tie it goes to a.
        const bool b_leads = change(b, b0) > change(a, a0);
        const Surface& subject = b_leads ? b : a;
        const Surface& other = b_leads ? a : b;
        if (marked(r.tracks[subject.track], f, rule)) continue;
        reported.insert(std::minmax(a.track, b.track));
        out.emplace_back(
            subject.track,
            finding(r, subject.track, rule, f,
                    fmt::format("z-order: paints {} {} in one frame{}",
                                subject.z > other.z ? "over" : "under",
                                short_name(r.tracks[other.track].name),
                                back ? fmt::format(", and back at frame {}", *back) : "")));
      }
    }
    // Cleared by the old list before that list is replaced; entries left over would point at the
    // wrong surfaces in the next frame.
    for (const Surface& s : before) before_at[s.track] = kNone;
    before = std::move(now);
  }
}

}  // namespace

std::vector<Candidate> painted(const Context& context) {
  const Recording& r = context.recording;
  std::vector<Candidate> out;
  for (std::size_t t = 0; t < r.tracks.size(); ++t) {
    if (context.loops(t) || r.tracks[t].paints.empty()) continue;
    Channels channels(context, t, out);
    // Without a judged frame the channels would have only gaps, so none is run.
    if (!channels.judge()) continue;
    for (std::size_t ch = 0; ch < paint::CHANNELS.size(); ++ch) channels.run(ch);
  }
  paint_order(context, out);
  return out;
}

bool marked(const Track& track, std::size_t frame, std::string_view rule) {
  const std::uint16_t bits = allowance(rule);
  if (bits == 0) return false;
  // The allowance may be set on either side of the change, so both frames are asked; at frame 0
  // the same frame is asked twice.
  for (const std::size_t f : {frame > 0 ? frame - 1 : 0, frame}) {
    const Paint* p = track.paint_at(f);
    if (p && (p->inherited_flags & bits) != 0) return true;
  }
  return false;
}

void intended(const Recording& recording, std::vector<Finding>& findings) {
  std::unordered_map<std::string, std::vector<std::size_t>> marking;  // by short name
  for (std::size_t t = 0; t < recording.tracks.size(); ++t) {
    const Track& track = recording.tracks[t];
    if (std::ranges::any_of(track.paints, [](const std::optional<Paint>& p) {
          return p && p->inherited_flags != 0;
        }))
      marking[short_name(track.name)].push_back(t);
  }
  if (marking.empty()) return;
  // Findings are matched to tracks by short name, which several tracks can share: a finding is
  // dropped if any track of that name allows its rule at its frame.
  std::erase_if(findings, [&](const Finding& f) {
    const auto it = marking.find(f.subject);
    return it != marking.end() && std::ranges::any_of(it->second, [&](std::size_t t) {
             return marked(recording.tracks[t], f.frame, f.rule);
           });
  });
}

// Lists the surfaces solid enough to cover others at one frame. They come in track order, not
// sorted by z, so callers compare the z values themselves.
std::vector<Surface> z_order(const Recording& recording, std::size_t frame) {
  // Held at half opacity or more even when the rule's limit is lower, since a fainter surface
  // hides little of what lies beneath.
  const float faint = std::max(rule("faint"), 0.5f);
  constexpr std::uint8_t kHeld = snap_flag::kLeaving | snap_flag::kInFlight | snap_flag::kAnnounced;
  std::vector<Surface> out;
  for (std::size_t t = 0; t < recording.tracks.size(); ++t) {
    const Track& track = recording.tracks[t];
    if (track.paints.empty()) continue;
    // A binary search, so the snaps must be in rising frame order. A track without a snap at
    // exactly this frame is left out.
    const auto it =
        std::ranges::lower_bound(track.snaps, frame, {}, &std::pair<std::size_t, Snap>::first);
    if (it == track.snaps.end() || it->first != frame) continue;
    const Snap& s = it->second;
    const Paint* p = paint_of(track, static_cast<std::size_t>(it - track.snaps.begin()));
    if (!p || !(s.opacity > 0.02f) || visible_area(recording, s) < 1 || s.opacity < faint ||
        has(s, kHeld))
      continue;
    const bool opaque = p->fill[3] > 0.6f || p->gradient_from[3] > 0.6f || p->image.has_value();
    if (opaque && visible_size(s) >= 64) out.push_back({t, p->z_order, s.visible});
  }
  return out;
}

}  // namespace quarl::motion_gate::check::painted
