// A window's accessibility tree: the walk's records and ids, and the holder the activation builds
// (the runtime only holds it).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "a11y/bridge.h"
#include "quarl_base/fx.h"

namespace quarl::runtime::a11y_tree {

// The walk's records: which arena nodes are exposed, how they nest, and what feeds each.
struct Slot {
  std::optional<std::uint32_t> node;  // none for the root
  std::optional<std::size_t> set_size;
  std::size_t parent = 0;
  std::array<float, 2> offset{};
  bool in_scroller = false;
  std::uint64_t id = 1;
  std::uint64_t signature = 0;
  a11y::bridge::Role role = a11y::bridge::Role::Window;
};

struct Scroller {
  std::uint32_t node = 0;
  std::size_t parent = 0;
  std::array<float, 2> offset{};
  bool in_scroller = false;
};

struct Found {
  std::vector<Slot> slots;                                   // the root first
  std::vector<std::pair<std::size_t, std::uint64_t>> edges;  // (parent slot, child id)
  std::vector<Scroller> scrollers;
  std::uint64_t focus = 1;
};

// Accessibility ids: the window, its tooltip, an element, and an element's text runs and links.
inline constexpr std::uint64_t kWindowId = 1;
inline constexpr std::uint64_t kTooltipId = 2;
inline constexpr std::uint64_t element_id(std::uint64_t node_id) { return node_id << 16; }
inline constexpr std::uint64_t run_id(std::uint64_t node_id, std::size_t k) {
  return (node_id << 16) | std::min<std::size_t>(k, 32767);
}
inline constexpr std::uint64_t link_id(std::uint64_t node_id, std::size_t j) {
  return (node_id << 16) | 0x8000 | std::min<std::size_t>(j, 32767);
}

// The fast hash of a text, for signatures inside one process.
std::uint64_t hash_str(std::string_view text);

// What decides whether anything may have changed since the last update.
struct ChangeKey {
  std::uint64_t commits = 0;
  std::uint64_t scroll_sum = 0;
  std::uint8_t frame = 2;  // 2: no key stored yet
  std::uint64_t focus = 0;
  std::uint64_t title = 0;
  std::uint64_t tooltip = 0;
  std::uint32_t width = 0, height = 0;
  float scale = 0;
  friend bool operator==(const ChangeKey&, const ChangeKey&) = default;
};

// What the whole tree a tooling request reads was built from: the live tree's key, and what that
// key leaves to the live tree's own signatures: the node list's and layout's generations, the
// scrollers' extents and the window's label; while anything moves, the paint build whose boxes it
// read.
struct KeptKey {
  ChangeKey change;
  std::uint64_t nodes = 0;
  std::uint64_t layout = 0;
  std::uint64_t extents = 0;
  std::uint64_t label = 0;
  std::uint64_t painted = 0;
  friend bool operator==(const KeptKey&, const KeptKey&) = default;
};

// An element's nodes in the kept tree: its own, then its text runs and links, from `begin` to
// `end`; `signature` folds everything they are built from.
struct KeptSlot {
  std::uint64_t id = 0;
  std::uint64_t signature = 0;
  std::size_t begin = 0, end = 0;
};

// The last whole tree, reused while its key holds, and where the walk finds nothing changed.
struct Kept {
  KeptKey key;
  std::shared_ptr<a11y::bridge::TreeUpdate> tree;
  std::vector<KeptSlot> slots;  // the window's first (its node), in tree order
  std::optional<std::size_t> tooltip;
};

// A node as the bridge last had it.
struct Sent {
  a11y::bridge::Node node;
  std::uint64_t signature = 0;
  std::uint32_t generation = 0;
};

// The live tree's state, from activation on.
class A11yTree {
 public:
  virtual ~A11yTree() = default;

  std::vector<Scroller> scrollers;
  std::string window_label;
  ChangeKey key;
  std::unordered_map<std::uint64_t, Sent, FxHash> sent;
  std::uint32_t generation = 0;
  bool structure_changed = false;
  bool geometry_changed = false;
  bool full = true;
};

}  // namespace quarl::runtime::a11y_tree
