#include "runtime/state/paint_records.h"

#include <stdexcept>

#include "runtime/state/types.h"

namespace quarl::runtime {

PaintRecords::PaintRecords() = default;
PaintRecords::~PaintRecords() = default;

const PaintRecord* PaintRecords::find(std::uint64_t id) const {
  const auto it = slot_of_.find(id);
  return it == slot_of_.end() ? nullptr : &slots_[it->second];
}

const PaintRecord* PaintRecords::find_at(std::uint32_t index, std::uint64_t id) const {
  if (in_order_ && index < ids_.size() && ids_[index] == id && held_[index]) return &slots_[index];
  return find(id);
}

PaintRecord& PaintRecords::operator[](std::uint64_t id) {
  const auto [it, fresh] = slot_of_.try_emplace(id, static_cast<std::uint32_t>(slots_.size()));
  if (fresh) {
    slots_.emplace_back();
    ids_.push_back(id);
    held_.push_back(1);
    in_order_ = false;
  }
  return slots_[it->second];
}

PaintRecord& PaintRecords::at(std::uint64_t id) {
  const auto it = slot_of_.find(id);
  if (it == slot_of_.end()) throw std::out_of_range("no paint record for this id");
  return slots_[it->second];
}

void PaintRecords::erase(std::uint64_t id) {
  const auto it = slot_of_.find(id);
  if (it == slot_of_.end()) return;
  held_[it->second] = 0;
  slot_of_.erase(it);
}

std::vector<std::uint64_t> PaintRecords::ids() const {
  std::vector<std::uint64_t> out;
  out.reserve(slot_of_.size());
  for (const auto& [id, slot] : slot_of_) out.push_back(id);
  return out;
}

void PaintRecords::clear() {
  slots_.clear();
  ids_.clear();
  held_.clear();
  slot_of_.clear();
  in_order_ = true;
}

void PaintRecords::take(const std::vector<types::Node>& nodes,
                        const std::vector<PaintRecord>& drawn,
                        const std::vector<std::uint8_t>& reached) {
  const std::size_t n = nodes.size();
  bool same = in_order_ && ids_.size() == n && slots_.size() == n;
  for (std::size_t i = 0; same && i < n; ++i) {
    same = ids_[i] == nodes[i].id.value && (held_[i] != 0) == (reached[i] != 0);
  }
  if (!same) {
    ids_.resize(n);
    held_.assign(n, 0);
    slot_of_.clear();
    slot_of_.reserve(n);
    in_order_ = true;
    for (std::uint32_t i = 0; i < n; ++i) {
      ids_[i] = nodes[i].id.value;
      if (!reached[i]) continue;
      const auto [it, fresh] = slot_of_.try_emplace(ids_[i], i);
      if (!fresh) {
        held_[it->second] = 0;
        it->second = i;
        in_order_ = false;
      }
      held_[i] = 1;
    }
  }
  slots_.assign(drawn.begin(), drawn.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace quarl::runtime
