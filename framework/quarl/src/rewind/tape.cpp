/*
 * Writes each frame as differences from the one before and folds old frames away. The order is
 * `begin`, `sample` for the elements on screen, then `end`, which notes the elements that left,
 * adds the mark and trims. An element gets its number on first sight and keeps it; that number
 * indexes the names, the current values, the last frames and `base_` alike. Replaying the kept
 * words over `base_` yields the state at a kept frame.
 */
#include "rewind/tape.h"

#include <cmath>
#include <limits>

#include "quarl_base/fatal.h"
#include "quarl_base/numeric.h"

namespace quarl::rewind::tape {

namespace {

// Fills a new element's slot but is not compared with a sample: a first appearance writes all five
// values.
constexpr std::int32_t kUnset = std::numeric_limits<std::int32_t>::min();

std::int32_t quantize_one(float v, float factor) {
  return saturate<std::int32_t>(round_half_away(v * factor));
}

}  // namespace

Sample quantize(const Rect& rect, float opacity) {
  return {quantize_one(rect.x, 100.0f), quantize_one(rect.y, 100.0f), quantize_one(rect.w, 100.0f),
          quantize_one(rect.h, 100.0f), quantize_one(opacity, 1000.0f)};
}

void Tape::begin(double time, std::array<float, 2> viewport) {
  // Stored rather than computed as `frame_ - 1`, because after the wrap frame 1 follows
  // 4294967295.
  previous_frame_ = frame_;
  frame_ += 1;
  if (frame_ == 0) frame_ = 1;  // 0 stays "never sampled"
  viewport_ = viewport;
  open_ = true;
  frame_time_ = time;
  words_at_start_ = words_.size();
  touched_.clear();
}

std::optional<std::uint32_t> Tape::element(quarl_motion::props::NodeId node) const {
  const auto it = index_.find(node.value);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

void Tape::sample(quarl_motion::props::NodeId node, const Sample& q, std::string_view name) {
  auto [it, fresh] = index_.try_emplace(node.value, element_count_);
  const std::uint32_t e = it->second;
  if (fresh) {
    element_count_ += 1;
    names_.emplace_back(name);
    name_bytes_ += name.size();
    current_.push_back({kUnset, kUnset, kUnset, kUnset, kUnset});
    last_frame_.push_back(0);
    base_.emplace_back();
  }
  const std::uint32_t last = last_frame_[e];
  // The first sample of an element in a frame wins; later ones are dropped.
  if (last == frame_) return;
  last_frame_[e] = frame_;
  touched_.push_back(e);

  std::uint32_t mask = kAllChanged;
  // A difference only makes sense against the directly preceding frame, so an element that was
  // away is written in full. The test for 0 matters in the first frame, where `previous_frame_` is
  // 0 too.
  if (last != 0 && last == previous_frame_) {
    mask = 0;
    for (std::uint32_t i = 0; i < 5; ++i) {
      if (q[i] != current_[e][i]) mask |= 1u << i;
    }
    if (mask == 0) return;
  }
  // For element 3 with only x and opacity changed the mask is 1 + 16 = 17, the header is 3 * 32 +
  // 17 = 113, and two value words follow.
  words_.push_back(e << 5 | mask);
  for (std::uint32_t i = 0; i < 5; ++i) {
    if (mask & (1u << i)) words_.push_back(static_cast<std::uint32_t>(q[i]));
  }
  current_[e] = q;
}

std::pair<bool, double> Tape::end() {
  if (!open_) return {false, frame_time_};
  // Elements seen in the last frame but not in this one get a header with an empty mask; for
  // element 3 that is 96.
  for (const std::uint32_t e : touched_before_) {
    if (last_frame_[e] != frame_) words_.push_back(e << 5);
  }
  std::swap(touched_before_, touched_);
  touched_.clear();
  open_ = false;
  marks_.push_back({frame_time_, static_cast<std::uint32_t>(words_.size() - words_at_start_)});
  // The newest mark stays even if it alone exceeds the budget. Names and element counts are not
  // reduced by folding, so the estimate may stay above it.
  while (marks_.size() > 1) {
    if (marks_.front().time >= frame_time_ - window_ && memory_estimate() <= budget_) break;
    fold_oldest();
  }
  return {true, frame_time_};
}

std::uint64_t Tape::memory_estimate() const {
  return 16 * static_cast<std::uint64_t>(marks_.size()) +
         4 * static_cast<std::uint64_t>(words_.size()) + name_bytes_ +
         80 * static_cast<std::uint64_t>(element_count_);
}

void Tape::fold_oldest() {
  const std::uint32_t count = marks_.front().words;
  marks_.pop_front();
  if (count > words_.size()) quarl::fatal("out of bounds access");
  std::uint32_t at = 0;
  while (at < count) {
    const std::uint32_t header = words_[at++];
    const std::uint32_t e = header >> 5;
    const std::uint32_t mask = header & kAllChanged;
    if (e >= base_.size()) quarl::fatal("out of bounds access");
    if (mask == 0) {
      base_[e].reset();
      continue;
    }
    // An element coming back starts from zeros, all of which its full mask then overwrites.
    Sample next = base_[e].value_or(Sample{});
    for (std::uint32_t i = 0; i < 5; ++i) {
      if (!(mask & (1u << i))) continue;
      if (at >= count) quarl::fatal("out of bounds access");
      next[i] = static_cast<std::int32_t>(words_[at++]);
    }
    base_[e] = next;
  }
  // Removes exactly the folded frame's words, so the stream again begins with the first header of
  // the oldest mark.
  words_.erase(words_.begin(), words_.begin() + count);
}

}  // namespace quarl::rewind::tape
