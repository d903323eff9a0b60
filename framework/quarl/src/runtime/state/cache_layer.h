// A node's cached layer: what its contents were drawn with, so that the renderer can composite
// its retained texture again, and the build can leave an unchanged subtree out altogether.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarl_base/fx.h"
#include "quarl_base/geometry.h"

namespace quarl::native_surface {
struct SurfaceDraw;
}
namespace quarl::render {
struct Instance;
}

namespace quarl::runtime::cache_layer {

struct NodeCache {
  std::uint64_t signature = 0;
  std::uint64_t tag_a = 0;    // the frame the entry was last used in
  Edges bounds{};             // relative to the layer's origin
  std::uint64_t records = 0;  // what painting the contents counted
  std::uint64_t commit = 0;   // the commit counter when they were painted
  std::uint64_t tag_b = 0;    // the subtree's state with the frame's environment
  float paint_scale = 1;
  std::array<float, 2> extra{};
  std::uint32_t reserved = 0;
  friend bool operator==(const NodeCache&, const NodeCache&) = default;
};

// The layer being closed, as the build opened it.
struct OpenCache {
  std::uint32_t node = 0;
  std::uint64_t id = 0;  // the cache key
  std::size_t marker = 0;
  std::array<float, 2> origin{};  // device pixels
  std::array<float, 2> size{};    // the node's own box
  std::uint64_t tag_a = 0, tag_b = 0;
  std::uint64_t count_at_open = 0;
  std::uint64_t elided_records = 0;
  float scale = 1;
  float paint_scale = 1;
  std::array<float, 2> extra{};
  std::uint8_t elided = 0;
  // The node's own cache key, when its element gives one.
  std::optional<std::uint64_t> own_key;
  // The subtree's interaction and image state: what changes its look without changing its
  // records (an image set anew in place keeps its atlas place).
  std::uint64_t state = 0;
};

using Entries = std::unordered_map<std::uint64_t, NodeCache, quarl::FxHash>;
using Signatures = std::unordered_map<std::uint64_t, std::uint64_t>;

// What closing a layer reads and edits besides the request.
struct Lists {
  std::vector<render::Instance>& draw;
  std::vector<std::uint32_t>& spring_ids;
  std::vector<native_surface::SurfaceDraw>& surfaces;
  Entries& entries;
  Signatures& signatures;  // what the renderer still holds; read, and emptied of dropped layers
  std::uint64_t commit = 0;
  std::uint64_t appearance = 0;  // twice the frame's appearance byte plus its flag
  bool springs = false;          // the spring id list is in use
};

// The multiplicative mixing step of signatures and state hashes.
constexpr std::uint64_t mix(std::uint64_t state, std::uint64_t value) {
  return ((state << 5 | state >> 59) ^ value) * 0x517cc1b727220a95ULL;
}
// A string byte by byte, then 0xff.
std::uint64_t mix(std::uint64_t state, std::string_view text);

// Closes the cached layer whose marker is at `marker`: an elided one is sealed from its entry; an
// empty one vanishes; a larger one than 4096 pixels becomes an ordinary layer; else its contents
// are measured and signed, its entry stored, and, when the renderer holds that signature, its
// records dropped. `running` is the build's record count.
void close_cached_layer(Lists& lists, const OpenCache& open, std::size_t marker,
                        std::size_t first_surface, std::uint64_t& running);
// Writes the cache key and signature into the marker and appends its scope end.
void seal_cache_marker(Lists& lists, std::size_t marker, const Rect& rect, std::uint64_t key,
                       std::uint64_t signature);

}  // namespace quarl::runtime::cache_layer
