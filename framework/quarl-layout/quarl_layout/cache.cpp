/*
 * Fills, replaces and reads back the cached results of one slot. Nearly all bookkeeping is packed
 * into `flags_`: valid bits, referenced bits, the clock hand, the tag and the modes of the two
 * inline entries and the final layout. Lookups go through `find`, which marks a measurement as
 * referenced, and `store` uses those marks to choose what to evict.
 */
#include "quarl_layout/cache.h"

#include <bit>
#include <cmath>

namespace quarl_layout::cache {
using engine::RunMode;

// `mode` must fit in two bits or it would spill into a neighbour. Entry 1 uses bits 28 and 29 of
// `flags_`; entry 5 uses bits 6 and 7 of `more_modes`, so the overflow record must exist.
inline void CompactCache::set_entry_mode(int k, std::uint8_t mode) {
  if (k < 2) {
    const int shift = 26 + 2 * k;
    flags_ = (flags_ & ~(3u << shift)) | (std::uint32_t{mode} << shift);
    return;
  }
  const int shift = 2 * (k - 2);
  overflow_->more_modes = static_cast<std::uint16_t>((overflow_->more_modes & ~(3u << shift)) |
                                                     (unsigned{mode} << shift));
}

CacheOverflow& CompactCache::ensure_overflow() {
  if (!overflow_) overflow_ = std::make_unique<CacheOverflow>();
  return *overflow_;
}

void CompactCache::clear() {
  if (!has_valid()) return;
  // Also resets the hand and the modes. Old keys and sizes stay in memory but are unreachable
  // without their valid bits.
  flags_ &= kTagMask;
  if (overflow_) {
    overflow_->more_modes = 0;
    overflow_->cold_output.reset();
  }
}

std::optional<LayoutOutput> CompactCache::get(const LayoutInput& input, const CacheKeys& keys) {
  const int found = find(input, keys);
  if (found == kNone) return std::nullopt;
  LayoutOutput out;
  // A measurement recorded only a size, so the other outputs keep their defaults.
  if (found != kFinal) {
    out.size = {entry(found).width, entry(found).height};
    return out;
  }
  out.size = {final_output_[0], final_output_[1]};
  out.content_size = {final_output_[2], final_output_[3]};
  if (!std::isnan(final_baseline_)) out.first_baseline_y = final_baseline_;
  if (overflow_ && overflow_->cold_output) out.extras = *overflow_->cold_output;
  return out;
}

std::optional<Size<float>> CompactCache::get_size(const LayoutInput& input, const CacheKeys& keys) {
  Size<float> out;
  if (!get_size(input, keys, out)) return std::nullopt;
  return out;
}

std::optional<float> CompactCache::get_width(const LayoutInput& input, const CacheKeys& keys) {
  float out;
  if (!get_width(input, keys, out)) return std::nullopt;
  return out;
}

void CompactCache::store_width(const LayoutInput& input, const CacheKeys& keys, float width) {
  store(input, keys, LayoutOutput::of_size({width, std::bit_cast<float>(kUnknownHeight)}));
}

void CompactCache::store(const LayoutInput& input, const CacheKeys& keys,
                         const LayoutOutput& output) {
  if (input.run_mode == RunMode::PerformHiddenLayout) return;
  // One tag covers the whole cache, so a result under another tag discards everything held so far.
  if (((flags_ >> kTagShift) & 7u) != keys.tag) {
    clear();
    flags_ = (flags_ & ~kTagMask) | (std::uint32_t{keys.tag} << kTagShift);
  }

  if (input.run_mode == RunMode::PerformLayout) {
    final_key_ = keys.size_key;
    final_parent_key_ = keys.parent_key;
    final_output_[0] = output.size.width;
    final_output_[1] = output.size.height;
    final_output_[2] = output.content_size.width;
    final_output_[3] = output.content_size.height;
    // NaN encodes an absent baseline, which `get` turns back into an empty optional.
    final_baseline_ = output.first_baseline_y.value_or(__builtin_nanf(""));
    flags_ = (flags_ & 0x3FFFFFFFu) | kFinalValid | (std::uint32_t{keys.mode} << 30);
    if (output.extras.empty()) {
      // Otherwise the extras of an earlier layout would be returned with this one.
      if (overflow_) overflow_->cold_output.reset();
    } else {
      ensure_overflow().cold_output = output.extras;
    }
    return;
  }

  // An entry has no room for extras, so a later hit could not return them.
  if (output.extras.collapsible()) return;
  const int count = overflow_ ? kEntries : 2;
  for (int k = 0; k < count; ++k) {
    if (!(flags_ & (1u << k))) continue;
    MeasureEntry& e = entry_mut(k);
    // Updating in place avoids duplicates and lets a whole measurement complete a width-only one.
    if (e.size_key == keys.size_key && e.parent_key == keys.parent_key &&
        entry_mode(k) == keys.mode) {
      e.width = output.size.width;
      e.height = output.size.height;
      flags_ |= 1u << (kReferencedShift + k);
      return;
    }
  }
  int hand = this->hand();
  // Each referenced entry loses its mark and is passed over once, so the loop ends within one
  // turn: with only 8 marked and the hand there, it clears 8 and settles on 0.
  while (flags_ & (1u << (kReferencedShift + hand))) {
    flags_ &= ~(1u << (kReferencedShift + hand));
    hand = hand == kEntries - 1 ? 0 : hand + 1;
  }
  // Must come before `entry_mut`, which dereferences the record for entries past 1.
  if (hand >= 2) ensure_overflow();
  entry_mut(hand) =
      MeasureEntry{keys.size_key, keys.parent_key, output.size.width, output.size.height};
  flags_ |= (1u << hand) | (1u << (kReferencedShift + hand));
  set_entry_mode(hand, keys.mode);
  const int next = hand == kEntries - 1 ? 0 : hand + 1;
  flags_ = (flags_ & ~(15u << kHandShift)) | (static_cast<std::uint32_t>(next) << kHandShift);
}

}  // namespace quarl_layout::cache
