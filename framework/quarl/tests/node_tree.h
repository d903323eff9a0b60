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
#include "runtime/input/action.h"
#include "runtime/paint/regions.h"
#include "runtime/state/types.h"
#include "runtime/window_state.h"

namespace quarl_tests {

struct NodeTree {
  quarl::runtime::WindowState rt;
  // Appends a node keyed by its path's last segment; its index.
  std::uint32_t add(std::optional<std::uint32_t> parent, std::string path,
                    quarl_motion::value::Rect rect) {
    quarl::runtime::types::Node n;
    n.parent = parent;
    n.id = quarl::runtime::types::NodeId{rt.nodes.size() + 1};
    n.key = path.substr(path.rfind('/') + 1);
    n.path = std::move(path);
    n.rect = rect;
    n.layout_box = rect;
    quarl_motion::scene::Insertion in;
    if (parent) in.parent = rt.nodes[*parent].id;
    in.frame = rect;
    rt.scene.insert(n.id, in, false);
    rt.nodes.push_back(std::move(n));
    return static_cast<std::uint32_t>(rt.nodes.size() - 1);
  }
  // Lists the node as a drawn drop zone at its rectangle, above what is listed so far, as a build
  // would; the viewport grows to hold it.
  void drop_zone(std::uint32_t i) {
    rt.reindex();
    const quarl_motion::value::Rect& r = rt.nodes[i].rect;
    rt.viewport = {std::max(rt.viewport[0], r.x + r.w), std::max(rt.viewport[1], r.y + r.h)};
    rt.drop_targets.push_back(
        {rt.nodes[i].id, {r.x, r.y}, {r.x + r.w, r.y + r.h}, rt.hit_list.size()});
  }
  // Appends a node the scene never heard of, and reindexes.
  void add_unpresented(std::uint32_t parent, std::string path) {
    quarl::runtime::types::Node n;
    n.parent = parent;
    n.id = quarl::runtime::types::NodeId{rt.nodes.size() + 1000};
    n.path = std::move(path);
    rt.nodes.push_back(std::move(n));
    rt.reindex();
  }
};

// The queued actions of one kind, in queue order.
template <class K>
std::vector<K> queued_actions(const quarl::runtime::WindowState& rt) {
  std::vector<K> out;
  for (const auto& q : rt.actions.entries()) {
    if (const K* k = std::get_if<K>(&q.action)) out.push_back(*k);
  }
  return out;
}

}  // namespace quarl_tests
