#include "quarl_layout/store.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "quarl_base/fatal.h"
#include "quarl_layout/engine/resolve.h"

namespace quarl_layout::store {

std::uint32_t RetainedSlot::style_bits(const style::CompactStyle& style) {
  return (engine::resolves_against_height(style) ? kReadsParentHeight : 0) |
         (engine::sizing_free(style) ? kSizingFree : 0);
}

LayoutStore::LayoutStore(std::size_t n) {
  if (n >
      static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(RetainedSlot)) {
    quarl::fatal("layout store: capacity overflow");
  }
  capacity_ = n;
  slots_.reserve(n);
  node_of_slot_.reserve(n);
  key_of_slot_.reserve(n);
  prev_children_.reserve(n);
  children_.reserve(n);
  child_stack_.reserve(64);
  slot_of_key_.reserve(n);
}

void LayoutStore::out_of_bounds() { quarl::fatal("layout store: slot index out of bounds"); }

std::span<const SlotId> LayoutStore::run(const std::vector<SlotId>& list, std::uint32_t start,
                                         std::uint32_t count) {
  if (std::size_t{start} + count > list.size()) {
    quarl::fatal("layout store: child run out of bounds");
  }
  return {list.data() + start, count};
}

std::span<const SlotId> LayoutStore::children(SlotId s) const {
  const RetainedSlot& slot = *slot_at(s);
  const auto& list = node_of_slot_[s] == kUnclaimed ? prev_children_ : children_;
  return run(list, slot.child_start, slot.child_count());
}

void LayoutStore::begin_flatten() {
  std::swap(children_, prev_children_);
  children_.clear();
  child_stack_.clear();
  std::fill(node_of_slot_.begin(), node_of_slot_.end(), kUnclaimed);
  keyed_at_start_ = slot_of_key_.size();
  claimed_count_ = 0;
}

LayoutStore::Synced LayoutStore::sync_node(NodeId key, std::uint32_t node_index,
                                           const style::CompactStyle& style, bool measured,
                                           std::uint64_t measure_key, bool measure_changed,
                                           std::size_t start, bool force, SlotId hint) {
  return sync(key, node_index, style, measured, measure_key, measure_changed, start, force, hint);
}

LayoutStore::Synced LayoutStore::sync_node(NodeId key, std::uint32_t node_index,
                                           style::CompactStyle&& style, bool measured,
                                           std::uint64_t measure_key, bool measure_changed,
                                           std::size_t start, bool force, SlotId hint) {
  return sync(key, node_index, std::move(style), measured, measure_key, measure_changed, start,
              force, hint);
}

template <class S>
LayoutStore::Synced LayoutStore::sync(NodeId key, std::uint32_t node_index, S&& style,
                                      bool measured, std::uint64_t measure_key,
                                      bool measure_changed, std::size_t start, bool force,
                                      SlotId hint) {
  if (start > child_stack_.size()) quarl::fatal("layout store: child stack start out of range");
  if (child_stack_.size() - start > RetainedSlot::kCountMask)
    quarl::fatal("layout store: too many children of one node");
  const auto n = static_cast<std::uint32_t>(child_stack_.size() - start);
  const auto c0 = static_cast<std::uint32_t>(children_.size());
  children_.insert(children_.end(), child_stack_.begin() + static_cast<std::ptrdiff_t>(start),
                   child_stack_.end());
  child_stack_.resize(start);
  const std::uint64_t kept_key = measured ? measure_key : 0;

  SlotId s;
  if (hint < key_of_slot_.size() && key_of_slot_[hint] == key) {
    s = hint;
  } else if (const auto found = slot_of_key_.find(key); found != slot_of_key_.end()) {
    s = found->second;
    key_of_slot_[checked(s)] = key;
  } else {
    RetainedSlot fresh;
    fresh.style = std::forward<S>(style);
    fresh.measure_key = kept_key;
    fresh.child_start = c0;
    fresh.child_bits = n | RetainedSlot::style_bits(fresh.style) | RetainedSlot::kDirty |
                       (measured ? RetainedSlot::kMeasured : 0);
    if (!free_slots_.empty()) {
      s = free_slots_.back();
      free_slots_.pop_back();
      slots_[s] = std::move(fresh);
      node_of_slot_[s] = node_index;
      key_of_slot_[s] = key;
    } else {
      s = static_cast<SlotId>(slots_.size());
      push_slot(std::move(fresh), node_index, key);
    }
    dirty_slots_.push_back(s);
    slot_of_key_.emplace(key, s);
    return {s, true};
  }

  RetainedSlot& slot = slots_[checked(s)];
  const bool first_claim = node_of_slot_[s] == kUnclaimed;
  if (first_claim) ++claimed_count_;
  node_of_slot_[s] = node_index;
  // A second sync under the same key compares against the run the first one wrote.
  const auto old =
      run(first_claim ? prev_children_ : children_, slot.child_start, slot.child_count());
  const auto now = std::span<const SlotId>(children_).subspan(c0, n);
  const bool children_changed = !std::ranges::equal(old, now);

  const bool style_changed = !(slot.style == style);
  if (style_changed) slot.style = std::forward<S>(style);
  slot.child_start = c0;

  const bool was_measured = slot.measured();
  const bool was_dirty = slot.dirty();
  bool measure_changed_here = false;
  std::uint32_t bits = n | (style_changed ? RetainedSlot::style_bits(slot.style)
                                          : slot.child_bits & RetainedSlot::kStyleBits);
  if (was_measured != measured) {
    bits |= RetainedSlot::kDirty | (measured ? RetainedSlot::kMeasured : 0);
    measure_changed_here = true;
  } else if (!measured) {
    if (children_changed || style_changed || was_dirty) bits |= RetainedSlot::kDirty;
  } else {
    measure_changed_here = measure_changed || slot.measure_key != measure_key;
    bits |= RetainedSlot::kMeasured;
    if (children_changed || style_changed || was_dirty || measure_changed_here) {
      bits |= RetainedSlot::kDirty;
    }
  }
  slot.child_bits = bits;
  slot.measure_key = kept_key;

  const bool invalidate = force || style_changed || children_changed || measure_changed_here;
  if (invalidate) slot.cache.clear();
  if (!was_dirty && (bits & RetainedSlot::kDirty)) dirty_slots_.push_back(s);
  return {s, invalidate};
}

void LayoutStore::reuse_slot(SlotId s, std::uint32_t node_index) {
  RetainedSlot& slot = slots_[checked(s)];
  if (node_of_slot_[s] == kUnclaimed) ++claimed_count_;
  node_of_slot_[s] = node_index;
  const auto old = run(prev_children_, slot.child_start, slot.child_count());
  const auto c0 = static_cast<std::uint32_t>(children_.size());
  children_.insert(children_.end(), old.begin(), old.end());
  slot.child_start = c0;
}

void LayoutStore::push_slot(RetainedSlot slot, std::uint32_t node_index, NodeId key) {
  if (slots_.size() == capacity_) {
    capacity_ = std::max<std::size_t>(capacity_ * 2, 4);
    slots_.reserve(capacity_);
    node_of_slot_.reserve(capacity_);
    key_of_slot_.reserve(capacity_);
  }
  slots_.push_back(std::move(slot));
  node_of_slot_.push_back(node_index);
  key_of_slot_.push_back(key);
}

void LayoutStore::free_slot(SlotId s) {
  slots_[s] = RetainedSlot{};
  key_of_slot_[s] = kNoKey;
  free_slots_.push_back(s);
}

void LayoutStore::rekey_and_reuse_batch(std::span<const Rekey> items) {
  for (const Rekey& item : items) {
    if (const auto old = slot_of_key_.find(item.old_key); old != slot_of_key_.end()) {
      unclaim_key(item.old_key, old->second);
      slot_of_key_.erase(old);
    }
  }
  for (const Rekey& item : items) {
    checked(item.slot);
    auto taken = slot_of_key_.find(item.new_key);
    if (taken != slot_of_key_.end()) {
      const SlotId p = taken->second;
      if (node_of_slot_[checked(p)] != kUnclaimed) {
        quarl::fatal("layout store: a reused id names a slot already claimed in this flatten");
      }
      slot_of_key_.erase(taken);
      free_slot(p);
      if (keyed_at_start_ > 0) --keyed_at_start_;
    }
    slot_of_key_.insert_or_assign(item.new_key, item.slot);
    key_of_slot_[item.slot] = item.new_key;
    reuse_slot(item.slot, item.node_index);
  }
}

void LayoutStore::finish_flatten() {
  if (claimed_count_ == keyed_at_start_) return;
  std::erase_if(slot_of_key_, [&](const auto& entry) {
    if (node_of_slot_[entry.second] != kUnclaimed) return false;
    free_slot(entry.second);
    return true;
  });
}

void LayoutStore::set_style_and_mark_ancestors(SlotId s, style::CompactStyle style,
                                               std::span<const SlotId> ancestors) {
  RetainedSlot& slot = slots_[checked(s)];
  if (!slot.dirty()) {
    slot.child_bits |= RetainedSlot::kDirty;
    dirty_slots_.push_back(s);
  }
  slot.style = std::move(style);
  slot.child_bits =
      (slot.child_bits & ~RetainedSlot::kStyleBits) | RetainedSlot::style_bits(slot.style);
  slot.cache.clear();
  for (SlotId a : ancestors) {
    cache::CompactCache& cache = slots_[checked(a)].cache;
    if (!cache.has_valid()) break;
    cache.clear();
  }
}

void LayoutStore::mark_all_dirty() {
  for (const auto& [key, s] : slot_of_key_) slots_[s].cache.clear();
}

namespace {

// Lowers a list's room to `room` (or its length, when longer).
void shrink_to(std::vector<SlotId>& list, std::size_t room) {
  if (list.capacity() <= room) return;
  std::vector<SlotId> smaller;
  smaller.reserve(std::max(room, list.size()));
  smaller.assign(list.begin(), list.end());
  list = std::move(smaller);
}

}  // namespace

void LayoutStore::compact(SlotId& root, void (*remap)(void*, std::uint32_t, SlotId),
                          void* context) {
  for (SlotId s : dirty_slots_) {
    if (s < slots_.size()) slots_[s].child_bits &= ~RetainedSlot::kDirty;
  }
  dirty_slots_.clear();

  const std::size_t keys = slot_of_key_.size();
  if (capacity_ <= 64 || capacity_ < 4 * keys) return;

  const std::size_t room = std::max<std::size_t>(32, 2 * keys);
  std::vector<SlotId> new_of_old(slots_.size(), kUnclaimed);
  std::vector<RetainedSlot> slots;
  std::vector<std::uint32_t> node_of_slot;
  std::vector<NodeId> key_of_slot;
  slots.reserve(room);
  node_of_slot.reserve(room);
  key_of_slot.reserve(room);
  for (auto& [key, s] : slot_of_key_) {
    const auto moved = static_cast<SlotId>(slots.size());
    const std::uint32_t node = node_of_slot_[s];
    if (node == kUnclaimed) quarl::fatal("layout store: a keyed slot has no node to compact");
    slots.push_back(std::exchange(slots_[s], RetainedSlot{}));
    slots.back().cache.clear();
    new_of_old[s] = moved;
    s = moved;
    remap(context, node, moved);
    node_of_slot.push_back(node);
    key_of_slot.push_back(key);
  }
  if (root < new_of_old.size() && new_of_old[root] != kUnclaimed) root = new_of_old[root];
  for (SlotId& child : children_) {
    child = child < new_of_old.size() ? new_of_old[child] : kUnclaimed;
  }

  slots_ = std::move(slots);
  node_of_slot_ = std::move(node_of_slot);
  key_of_slot_ = std::move(key_of_slot);
  capacity_ = room;
  free_slots_.clear();
  slot_of_key_.rehash(0);
  slot_of_key_.reserve(room);
  shrink_to(children_, room);
  prev_children_ = {};
  prev_children_.reserve(room);
  shrink_to(child_stack_, 64);
}

}  // namespace quarl_layout::store
