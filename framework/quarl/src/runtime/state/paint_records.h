// The last paint build's records by node id (nodes it did not draw have none). They are held in the
// build's node order, so a build of the same nodes finds each node's old record at its own index
// and takes the new ones without hashing; the map from id to index is made again only when the
// nodes drawn changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "quarl_base/fx.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/types_fwd.h"

namespace quarl::runtime {

class PaintRecords {
 public:
  PaintRecords();
  ~PaintRecords();
  PaintRecords(const PaintRecords&) = delete;
  PaintRecords& operator=(const PaintRecords&) = delete;

  const PaintRecord* find(std::uint64_t id) const;
  // The record of `id`, found first at `index`: the node's index in the build that drew it.
  const PaintRecord* find_at(std::uint32_t index, std::uint64_t id) const;
  // The record of `id`, made when absent.
  PaintRecord& operator[](std::uint64_t id);
  // The record of `id`; std::out_of_range when there is none.
  PaintRecord& at(std::uint64_t id);
  void erase(std::uint64_t id);
  void clear();
  // The ids that have a record, in no order.
  std::vector<std::uint64_t> ids() const;
  std::size_t size() const { return slot_of_.size(); }
  bool empty() const { return slot_of_.empty(); }

  // A build's records in place of all: node i's is drawn[i] where reached[i] is set; of nodes
  // sharing an id the last one's holds.
  void take(const std::vector<types::Node>& nodes, const std::vector<PaintRecord>& drawn,
            const std::vector<std::uint8_t>& reached);

 private:
  std::vector<PaintRecord> slots_;
  std::vector<std::uint64_t> ids_;  // per slot
  std::vector<std::uint8_t> held_;  // per slot: it holds its id's record
  std::unordered_map<std::uint64_t, std::uint32_t, quarl::FxHash> slot_of_;
  bool in_order_ = true;  // no two held slots share an id, and none was added after a build
};

}  // namespace quarl::runtime
