// A slot's cache of the engine's results: two size measurements and the final layout inline,
// seven more measurements and the rarely needed output values out of line. Replacement is a clock
// with a second-chance bit, so no timestamps.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quarl_layout/engine/records.h"

namespace quarl_layout::cache {

using engine::LayoutInput;
using engine::LayoutOutput;
using style::Size;

struct MeasureEntry {
  std::uint64_t size_key = 0;
  std::uint64_t parent_key = 0;
  float width = 0.0f;
  float height = 0.0f;
};

// The final output's values that are usually absent or zero.
using ColdFinalOutput = engine::OutputExtras;

struct CacheOverflow {
  std::optional<ColdFinalOutput> cold_output;
  MeasureEntry more_entries[7];
  std::uint16_t more_modes = 0;
};

// The keys of a request.
struct CacheKeys {
  std::uint64_t size_key;
  std::uint64_t parent_key;
  std::uint8_t mode;
  std::uint8_t tag;
};
// Inline, as are the lookups below: every child request of a pass goes through them.
inline CacheKeys keys_of(const LayoutInput& input);

class CompactCache {
 public:
  static constexpr int kEntries = 9;
  static constexpr std::uint32_t kFinalValid = 1u << 9;
  static constexpr std::uint32_t kValidMask = (1u << 10) - 1;
  static constexpr int kReferencedShift = 10;
  static constexpr int kHandShift = 19;
  static constexpr int kTagShift = 23;
  static constexpr std::uint32_t kTagMask = 7u << kTagShift;

  CompactCache() = default;
  CompactCache(const CompactCache&) = delete;
  CompactCache& operator=(const CompactCache&) = delete;
  CompactCache(CompactCache&&) noexcept = default;
  CompactCache& operator=(CompactCache&&) noexcept = default;

  std::optional<LayoutOutput> get(const LayoutInput& input) { return get(input, keys_of(input)); }
  void store(const LayoutInput& input, const LayoutOutput& output) {
    store(input, keys_of(input), output);
  }
  // The same with the request's keys already computed.
  std::optional<LayoutOutput> get(const LayoutInput& input, const CacheKeys& keys);
  void store(const LayoutInput& input, const CacheKeys& keys, const LayoutOutput& output);
  // Only the size of what `get` would return, for callers that need no more.
  std::optional<Size<float>> get_size(const LayoutInput& input, const CacheKeys& keys);
  // The same written to `out`, whether found returned: the engine's form (an optional size handed
  // back in registers is assembled through memory and stalls the load that reads it).
  inline bool get_size(const LayoutInput& input, const CacheKeys& keys, Size<float>& out);
  // A measurement of the width alone: its height stays unknown, so only `get_width` finds it
  // until a whole measurement under the same key replaces it.
  std::optional<float> get_width(const LayoutInput& input, const CacheKeys& keys);
  inline bool get_width(const LayoutInput& input, const CacheKeys& keys, float& out);
  void store_width(const LayoutInput& input, const CacheKeys& keys, float width);
  // The height of a width-only entry.
  static bool unknown_height(float height) {
    return std::bit_cast<std::uint32_t>(height) == kUnknownHeight;
  }
  static constexpr std::uint32_t kUnknownHeight = 0x7FC0A11Du;  // a NaN no result holds
  // Forgets every result; the tag and the overflow record's allocation stay.
  void clear();
  bool has_valid() const { return (flags_ & kValidMask) != 0; }

  std::uint32_t flags() const { return flags_; }
  int hand() const { return static_cast<int>((flags_ >> kHandShift) & 15u); }
  const CacheOverflow* overflow() const { return overflow_.get(); }
  // Entry k (0 to 8); entries past 1 only while the overflow record exists.
  const MeasureEntry& entry(int k) const {
    return k < 2 ? entries_[k] : overflow_->more_entries[k - 2];
  }
  int entry_mode(int k) const {
    if (k < 2) return static_cast<int>((flags_ >> (26 + 2 * k)) & 3u);
    return overflow_ ? (overflow_->more_modes >> (2 * (k - 2))) & 3 : 0;
  }

 private:
  // The entry that answers the request (its referenced bit set), kFinal or kNone.
  static constexpr int kNone = -1, kFinal = kEntries;
  inline int find(const LayoutInput& input, const CacheKeys& keys, bool width_only = false);
  MeasureEntry& entry_mut(int k) { return k < 2 ? entries_[k] : overflow_->more_entries[k - 2]; }
  inline void set_entry_mode(int k, std::uint8_t mode);
  CacheOverflow& ensure_overflow();

  MeasureEntry entries_[2];
  std::uint64_t final_key_ = 0;
  std::uint64_t final_parent_key_ = 0;
  float final_output_[4] = {};
  float final_baseline_ = __builtin_nanf("");
  std::uint32_t flags_ = 0;
  std::unique_ptr<CacheOverflow> overflow_;
};

namespace detail {

inline constexpr std::uint32_t kSign = 0x80000000u;
inline constexpr std::uint32_t kMinusInfinity = 0xFF800000u;
inline constexpr std::uint32_t kPlusInfinity = 0x7F800000u;
inline constexpr std::uint64_t kSizingBits = (1ull << 63) | (1ull << 31);

inline std::uint32_t axis_key(const engine::Opt& known, const engine::AvailableSpace& available) {
  if (known) return std::bit_cast<std::uint32_t>(*known);
  switch (available.kind) {
    case engine::AvailableSpace::Kind::Definite:
      return std::bit_cast<std::uint32_t>(available.value) ^ kSign;
    case engine::AvailableSpace::Kind::MinContent:
      return kMinusInfinity;
    case engine::AvailableSpace::Kind::MaxContent:
      break;
  }
  return kPlusInfinity;
}

inline std::uint32_t parent_axis(const engine::Opt& v) {
  return (v ? std::bit_cast<std::uint32_t>(*v) : kPlusInfinity) & ~kSign;
}

}  // namespace detail

// For a node whose own style resolves nothing against the parent's height: requests that differ
// only there share their entries.
inline void ignore_parent_height(CacheKeys& keys) {
  keys.parent_key =
      (keys.parent_key & ~std::uint64_t{0x7FFFFFFFu}) | (detail::kPlusInfinity & ~detail::kSign);
}

// For a request whose height is not known, to a node whose size does not depend on the room
// for it.
inline void ignore_available_height(CacheKeys& keys) {
  keys.size_key = (keys.size_key & ~std::uint64_t{0xFFFFFFFFu}) | detail::kPlusInfinity;
}
// For a node whose result is the same in either sizing mode: its entries answer both.
inline void ignore_sizing_mode(CacheKeys& keys) { keys.parent_key |= detail::kSizingBits; }

inline CacheKeys keys_of(const LayoutInput& input) {
  CacheKeys keys;
  keys.size_key = std::uint64_t{detail::axis_key(input.known.width, input.available.width)} << 32 |
                  detail::axis_key(input.known.height, input.available.height);
  keys.parent_key = std::uint64_t{detail::parent_axis(input.parent.width)} << 32 |
                    detail::parent_axis(input.parent.height);
  // Sizing modes 0 and 1, and any other value, by table and shifts rather than branches.
  static constexpr std::uint64_t kSizingModeBits[3] = {1ull << 63, 1ull << 31, detail::kSizingBits};
  keys.parent_key |= kSizingModeBits[std::min(static_cast<unsigned>(input.sizing_mode), 2u)];
  keys.mode =
      static_cast<std::uint8_t>((input.axis_flags[0] | !input.known.width.has_value()) |
                                (input.axis_flags[1] | !input.known.height.has_value()) << 1);
  const unsigned flags = input.flags;
  keys.tag = static_cast<std::uint8_t>(((flags & 3u) << 1) | ((flags >> 2) & 1u));
  return keys;
}

inline int CompactCache::find(const LayoutInput& input, const CacheKeys& keys, bool width_only) {
  if (!has_valid() || input.run_mode == engine::RunMode::PerformHiddenLayout) return kNone;
  if (((flags_ >> kTagShift) & 7u) != keys.tag) return kNone;

  if (input.run_mode == engine::RunMode::PerformLayout) {
    const bool hit = (flags_ & kFinalValid) && final_key_ == keys.size_key &&
                     final_parent_key_ == keys.parent_key && (flags_ >> 30) == keys.mode;
    return hit ? kFinal : kNone;
  }

  const int count = overflow_ ? kEntries : 2;
  for (int k = 0; k < count; ++k) {
    if (!(flags_ & (1u << k))) continue;
    const MeasureEntry& e = entry(k);
    if (e.size_key != keys.size_key || entry_mode(k) != keys.mode) continue;
    // Both bases of percentages, the sizing mode aside.
    if (((e.parent_key ^ keys.parent_key) & ~detail::kSizingBits) != 0) continue;
    const std::uint64_t sizing = e.parent_key & detail::kSizingBits;
    if (sizing != detail::kSizingBits && sizing != (keys.parent_key & detail::kSizingBits))
      continue;
    if (!width_only && unknown_height(e.height)) continue;
    flags_ |= 1u << (kReferencedShift + k);
    return k;
  }
  return kNone;
}

inline bool CompactCache::get_size(const LayoutInput& input, const CacheKeys& keys,
                                   Size<float>& out) {
  const int found = find(input, keys);
  if (found == kNone) return false;
  if (found == kFinal) {
    out.width = final_output_[0];
    out.height = final_output_[1];
  } else {
    out.width = entry(found).width;
    out.height = entry(found).height;
  }
  return true;
}

inline bool CompactCache::get_width(const LayoutInput& input, const CacheKeys& keys, float& out) {
  const int found = find(input, keys, true);
  if (found == kNone) return false;
  out = found == kFinal ? final_output_[0] : entry(found).width;
  return true;
}

}  // namespace quarl_layout::cache
