// A slot's cache of the engine's results: two size measurements and the final layout inline,
// seven more measurements and the rarely needed output values out of line. Replacement is a clock
// with a second-chance bit, so no timestamps.
#pragma once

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
CacheKeys keys_of(const LayoutInput& input);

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
  void store(const LayoutInput& input, const LayoutOutput& output) { store(input, keys_of(input), output); }
  // The same with the request's keys already computed.
  std::optional<LayoutOutput> get(const LayoutInput& input, const CacheKeys& keys);
  void store(const LayoutInput& input, const CacheKeys& keys, const LayoutOutput& output);
  // Only the size of what `get` would return, for callers that need no more.
  std::optional<Size<float>> get_size(const LayoutInput& input, const CacheKeys& keys);
  // The same written to `out`, whether found returned: the engine's form (an optional size handed
  // back in registers is assembled through memory and stalls the load that reads it).
  bool get_size(const LayoutInput& input, const CacheKeys& keys, Size<float>& out);
  // A measurement of the width alone: its height stays unknown, so only `get_width` finds it
  // until a whole measurement under the same key replaces it.
  std::optional<float> get_width(const LayoutInput& input, const CacheKeys& keys);
  bool get_width(const LayoutInput& input, const CacheKeys& keys, float& out);
  void store_width(const LayoutInput& input, const CacheKeys& keys, float width);
  // The height of a width-only entry.
  static bool unknown_height(float height) { return std::bit_cast<std::uint32_t>(height) == kUnknownHeight; }
  static constexpr std::uint32_t kUnknownHeight = 0x7FC0A11Du;  // a NaN no result holds
  // Forgets every result; the tag and the overflow record's allocation stay.
  void clear();
  bool has_valid() const { return (flags_ & kValidMask) != 0; }

  std::uint32_t flags() const { return flags_; }
  int hand() const { return static_cast<int>((flags_ >> kHandShift) & 15u); }
  const CacheOverflow* overflow() const { return overflow_.get(); }
  // Entry k (0 to 8); entries past 1 only while the overflow record exists.
  const MeasureEntry& entry(int k) const { return k < 2 ? entries_[k] : overflow_->more_entries[k - 2]; }
  int entry_mode(int k) const;

 private:
  // The entry that answers the request (its referenced bit set), kFinal or kNone.
  static constexpr int kNone = -1, kFinal = kEntries;
  int find(const LayoutInput& input, const CacheKeys& keys, bool width_only = false);
  MeasureEntry& entry_mut(int k) { return k < 2 ? entries_[k] : overflow_->more_entries[k - 2]; }
  void set_entry_mode(int k, std::uint8_t mode);
  CacheOverflow& ensure_overflow();

  MeasureEntry entries_[2];
  std::uint64_t final_key_ = 0;
  std::uint64_t final_parent_key_ = 0;
  float final_output_[4] = {};
  float final_baseline_ = __builtin_nanf("");
  std::uint32_t flags_ = 0;
  std::unique_ptr<CacheOverflow> overflow_;
};

}  // namespace quarl_layout::cache
