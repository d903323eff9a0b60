// A window's accessibility tree: the walk's records and ids, and the holder the activation builds
// (the runtime only holds it).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "a11y/bridge.h"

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

class A11yTree {
 public:
  virtual ~A11yTree() = default;
};

}  // namespace quarl::runtime::a11y_tree
