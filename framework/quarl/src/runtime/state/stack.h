// A list's state shared by growth and row reorder, keyed by the list's node id.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarl_base/fx.h"
#include "runtime/state/row_reorder.h"

namespace quarl::runtime::types {

struct Stack {
  // Rows in their merged order: the present ones and those still leaving (id, leaving deadline).
  std::vector<std::pair<std::uint64_t, std::optional<double>>> rows;
  float size = 0;
  std::optional<std::pair<double, double>> settle;  // (from, until)
  // Per-row values keyed by row id: the first kept for the present rows, the second (each row's
  // offset from the stack's content top) for the present and leaving rows.
  std::unordered_map<std::uint64_t, float, quarl::FxHash> row_sizes;
  std::unordered_map<std::uint64_t, float, quarl::FxHash> row_offsets;
  // The row ids in the order the last commit left them, and how far each row jumped in it.
  std::vector<std::uint64_t> previous_rows;
  row_reorder::Reorder reorder;
  // Measured within one motion step; every step starts it at 0.
  float step_measure = 0;
  // The row (child id) a named-growth request made it grow from; dropped when the row leaves.
  std::optional<std::uint64_t> grows_from;
};

}  // namespace quarl::runtime::types
