// A node's cached layer: what it was drawn with, so an unchanged subtree is not drawn again.
#pragma once

#include <cstdint>

namespace quarl::runtime::cache_layer {

struct NodeCache {
  std::uint64_t content_hash = 0;
  std::uint32_t stamp = 0;
};

}  // namespace quarl::runtime::cache_layer
