// Key paths to node indices for layout lookups.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarl_base/fx.h"
#include "runtime/types_fwd.h"

namespace quarl::runtime::key_index {

// The first node, in tree order, whose key path is `path`, by linear scan.
std::optional<std::uint32_t> scan_first(std::span<const types::Node> nodes, std::string_view path);

class KeyIndex {
 public:
  static KeyIndex of(std::span<const types::Node> nodes);
  // The first node whose key path is `path`; an index built for another list, or one the list
  // changed under, answers by scan.
  static std::optional<std::uint32_t> first(const std::optional<KeyIndex>& index,
                                            std::span<const types::Node> nodes,
                                            std::string_view path);
  static std::optional<std::uint32_t> first(const KeyIndex* index,
                                            std::span<const types::Node> nodes,
                                            std::string_view path);
  // Rebuilds the index for the list.
  void prepare(std::span<const types::Node> nodes);
  bool empty() const { return first_.empty(); }

 private:
  std::optional<std::uint32_t> lookup(std::span<const types::Node> nodes,
                                      std::string_view path) const;

  std::unordered_map<std::string, std::uint32_t, FxHash, std::equal_to<>> first_;
  const types::Node* built_for_ = nullptr;
  std::size_t built_size_ = 0;
};

}  // namespace quarl::runtime::key_index
