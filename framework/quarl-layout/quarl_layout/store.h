// A window's layout slots, kept across frames by node id, so an unchanged subtree keeps what the
// engine computed for it. Flattening syncs the slots bottom-up; memo reuse moves retained runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "quarl_layout/cache.h"
#include "quarl_layout/style.h"
#include "quarl_motion/props.h"

namespace quarl_layout::store {

using SlotId = std::uint32_t;
using quarl_motion::props::NodeId;

inline constexpr std::uint32_t kUnclaimed = 0xFFFFFFFFu;

// The key map's hash: one multiply, no seed.
struct FxU64 {
  std::size_t operator()(NodeId key) const { return key.value * 0x517CC1B727220A95ull; }
};

struct RetainedSlot {
  static constexpr std::uint32_t kCountMask = (1u << 28) - 1;
  // What the cache keys read of the style, kept in the word they read the child count from.
  static constexpr std::uint32_t kReadsParentHeight = 1u << 28;
  static constexpr std::uint32_t kSizingFree = 1u << 29;
  static constexpr std::uint32_t kStyleBits = kReadsParentHeight | kSizingFree;
  static constexpr std::uint32_t kDirty = 1u << 30;
  static constexpr std::uint32_t kMeasured = 1u << 31;

  style::CompactStyle style;
  cache::CompactCache cache;
  // Padding plus border (left, top, right, bottom), location x and y, width and height; unrounded.
  float computed[8] = {};
  // Identity of a measured leaf's content; 0 when not measured.
  std::uint64_t measure_key = 0;
  // First child in the current (or, until claimed, the previous) flatten's child lists.
  std::uint32_t child_start = 0;
  // Child count, the style's bits, dirty flag, measured flag.
  std::uint32_t child_bits = 0;

  // The style's bits of `child_bits`.
  static std::uint32_t style_bits(const style::CompactStyle& style);

  std::uint32_t child_count() const { return child_bits & kCountMask; }
  bool dirty() const { return child_bits & kDirty; }
  bool measured() const { return child_bits & kMeasured; }
};

class LayoutStore {
 public:
  struct Synced {
    SlotId slot;
    // The slot's inputs changed (or `force`): its cached layouts no longer hold.
    bool invalidated;
  };
  // One node of a reused run moving from its old id to a new one.
  struct Rekey {
    NodeId old_key;
    SlotId slot;
    NodeId new_key;
    std::uint32_t node_index;
  };

  LayoutStore() : LayoutStore(32) {}
  static LayoutStore with_capacity(std::size_t n) { return LayoutStore(n); }

  void begin_flatten();
  // Brings the node's slot up to date from its style, measured content and the children pushed on
  // the child stack from `start` on (children first, then their parent). The caller pushes the
  // returned slot for its own parent. `hint` is where the key's slot may be (the node's slot in
  // the last pass): taken when it holds the key, else the key is looked up.
  // The style is copied only when the slot takes it (a new slot, or a changed style).
  Synced sync_node(NodeId key, std::uint32_t node_index, const style::CompactStyle& style,
                   bool measured, std::uint64_t measure_key, bool measure_changed,
                   std::size_t start, bool force, SlotId hint = kUnclaimed);
  Synced sync_node(NodeId key, std::uint32_t node_index, style::CompactStyle&& style, bool measured,
                   std::uint64_t measure_key, bool measure_changed, std::size_t start, bool force,
                   SlotId hint = kUnclaimed);
  // Claims a retained slot for a node without syncing it; its children come along unchanged.
  void reuse_slot(SlotId slot, std::uint32_t node_index);
  // Moves each slot of a reused run to its new id and claims it. A slot that still carried one of
  // the new ids is freed; one already claimed in this flatten is a fatal violation.
  void rekey_and_reuse_batch(std::span<const Rekey> items);
  // Frees the slots this flatten did not claim.
  void finish_flatten();

  // Replaces one slot's style outside a flatten; the caches of the slot and of its ancestors (in
  // order, up to the first one already empty) are dropped.
  void set_style_and_mark_ancestors(SlotId slot, style::CompactStyle style,
                                    std::span<const SlotId> ancestors);
  // Drops every keyed slot's cached layouts.
  void mark_all_dirty();
  // Clears the dirty marks and, when the slot array is sparse, renumbers the keyed slots (`root`
  // is rewritten; `remap(node index, new slot)` tells the caller of each move).
  template <class Remap>
  void compact_with_root(SlotId& root, Remap&& remap) {
    compact(
        root,
        [](void* f, std::uint32_t node, SlotId slot) { (*static_cast<Remap*>(f))(node, slot); },
        &remap);
  }

  // The stack of finished children waiting for their parent's sync.
  std::size_t child_stack_len() const { return child_stack_.size(); }
  void push_child(SlotId slot) { child_stack_.push_back(slot); }

  std::optional<SlotId> slot_of(NodeId key) const {
    auto it = slot_of_key_.find(key);
    return it == slot_of_key_.end() ? std::nullopt : std::optional<SlotId>(it->second);
  }
  std::size_t slot_count() const { return slots_.size(); }
  // The slot array's room, as the store counts it: what compaction decides on.
  std::size_t capacity() const { return capacity_; }
  std::size_t key_count() const { return slot_of_key_.size(); }
  const RetainedSlot& slot(SlotId s) const { return *slot_at(s); }
  // For the engine's view: the cache and the computed layout are written during layout.
  RetainedSlot& slot_mut(SlotId s) { return *slot_at(s); }
  // The node that claimed the slot in this flatten, or kUnclaimed.
  std::uint32_t owner(SlotId s) const { return node_of_slot_[checked(s)]; }
  bool claimed(SlotId s) const { return owner(s) != kUnclaimed; }
  std::span<const SlotId> children(SlotId s) const;
  std::span<const SlotId> free_slots() const { return free_slots_; }
  std::span<const SlotId> dirty_slots() const { return dirty_slots_; }
  std::uint64_t keyed_at_start() const { return keyed_at_start_; }
  std::uint64_t claimed_count() const { return claimed_count_; }
  const std::unordered_map<NodeId, SlotId, FxU64>& keys() const { return slot_of_key_; }

 private:
  explicit LayoutStore(std::size_t capacity);
  template <class S>
  Synced sync(NodeId key, std::uint32_t node_index, S&& style, bool measured,
              std::uint64_t measure_key, bool measure_changed, std::size_t start, bool force,
              SlotId hint);
  SlotId checked(SlotId s) const {
    if (s >= slots_.size()) [[unlikely]]
      out_of_bounds();
    return s;
  }
  [[noreturn]] static void out_of_bounds();
  // The slot's address, checked in bytes against the array's end: no division by the slot's size.
  RetainedSlot* slot_at(SlotId s) const {
    const char* const begin = reinterpret_cast<const char*>(slots_.data());
    const char* const end = reinterpret_cast<const char*>(std::to_address(slots_.end()));
    if (static_cast<std::size_t>(s) * sizeof(RetainedSlot) >= static_cast<std::size_t>(end - begin))
        [[unlikely]] {
      out_of_bounds();
    }
    return const_cast<RetainedSlot*>(slots_.data()) + s;
  }
  // The run of `count` entries at `start` of `list`; fatal when it reaches past the end.
  static std::span<const SlotId> run(const std::vector<SlotId>& list, std::uint32_t start,
                                     std::uint32_t count);
  void free_slot(SlotId s);
  void push_slot(RetainedSlot slot, std::uint32_t node_index, NodeId key);
  // The map's entry for `key` is going away: a slot that claims it no longer does.
  void unclaim_key(NodeId key, SlotId s) {
    if (s < key_of_slot_.size() && key_of_slot_[s] == key) key_of_slot_[s] = kNoKey;
  }
  static constexpr NodeId kNoKey{~std::uint64_t{0}};
  void compact(SlotId& root, void (*remap)(void*, std::uint32_t, SlotId), void* context);

  std::vector<RetainedSlot> slots_;
  std::vector<std::uint32_t> node_of_slot_;
  // Per slot, the key that maps to it (kNoKey when none does, or when it is not known): a key
  // found here is the map's answer, so a right hint needs no lookup.
  std::vector<NodeId> key_of_slot_;
  std::vector<SlotId> free_slots_;
  std::vector<SlotId> prev_children_;
  std::vector<SlotId> children_;
  std::vector<SlotId> child_stack_;
  std::vector<SlotId> dirty_slots_;
  std::unordered_map<NodeId, SlotId, FxU64> slot_of_key_;
  std::uint64_t keyed_at_start_ = 0;
  std::uint64_t claimed_count_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quarl_layout::store
