// A runtime whose node list a test fills, each node also inserted into the scene.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarl_motion/scene/scene.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "runtime/paint/regions.h"
#include "runtime/state/action.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace quarl_tests {

struct NodeTree {
  quarl::runtime::WindowState rt;
  // Appends a node keyed by its path's last segment; its index.
  std::uint32_t add(std::optional<std::uint32_t> parent, std::string path,
                    quarl_motion::value::Rect rect) {
    return quarl_test::drive::add_node(rt, parent, std::move(path), rect);
  }
  // Lists the node as a drawn drop zone at its rectangle, above what is listed so far, as a build
  // would; the viewport grows to hold it.
  void drop_zone(std::uint32_t i) { quarl_test::drive::drop_zone(rt, i); }
  // Appends a node the scene never heard of, and reindexes.
  void add_unpresented(std::uint32_t parent, std::string path) {
    quarl_test::drive::add_unpresented(rt, parent, std::move(path));
  }
};

// The queued actions of one kind, in queue order.
template <class K>
std::vector<K> queued_actions(const quarl::runtime::WindowState& rt) {
  std::vector<K> out;
  for (const auto& q : quarl_test::drive::queued_actions(rt)) {
    if (const K* k = std::get_if<K>(&q.action)) out.push_back(*k);
  }
  return out;
}

}  // namespace quarl_tests
