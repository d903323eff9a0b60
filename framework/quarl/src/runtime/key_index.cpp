#include "runtime/key_index.h"
#include "runtime/types.h"

namespace quarl::runtime::key_index {

std::optional<std::uint32_t> scan_first(std::span<const types::Node> nodes, std::string_view path) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].path == path) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

KeyIndex KeyIndex::of(std::span<const types::Node> nodes) {
  KeyIndex index;
  index.prepare(nodes);
  return index;
}

void KeyIndex::prepare(std::span<const types::Node> nodes) {
  first_.clear();
  for (std::size_t i = 0; i < nodes.size(); ++i)
    first_.try_emplace(nodes[i].path, static_cast<std::uint32_t>(i));
  built_for_ = nodes.data();
  built_size_ = nodes.size();
}

std::optional<std::uint32_t> KeyIndex::lookup(std::span<const types::Node> nodes,
                                              std::string_view path) const {
  if (built_for_ != nodes.data() || built_size_ != nodes.size()) return scan_first(nodes, path);
  const auto it = first_.find(path);
  // A list changed in place since `prepare` shows as a hit that no longer matches, or a miss.
  if (it == first_.end() || nodes[it->second].path != path) return scan_first(nodes, path);
  return it->second;
}

std::optional<std::uint32_t> KeyIndex::first(const std::optional<KeyIndex>& index,
                                             std::span<const types::Node> nodes,
                                             std::string_view path) {
  return index ? index->lookup(nodes, path) : scan_first(nodes, path);
}

std::optional<std::uint32_t> KeyIndex::first(const KeyIndex* index,
                                             std::span<const types::Node> nodes,
                                             std::string_view path) {
  return index ? index->lookup(nodes, path) : scan_first(nodes, path);
}

}  // namespace quarl::runtime::key_index
