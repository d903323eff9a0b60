/*
 * Draws isolated groups into their own textures and composites them into whatever encloses them.
 * `prepare_layers` has `walk_layers` build the layer list, then reuses, allocates or drops a
 * target per layer and settles the bind groups. `encode_layers_timed` fills the targets
 * afterwards, and `draw_layer_range` draws a span of records with nested layers shown as
 * composites or drawn inline. The list stays in record order with parents ahead of children, and
 * slot i of the targets belongs to layer i. Cached targets wait in a pool under a byte budget and
 * are found by key and signature.
 */
#include "render/layers/layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quarl_base/fatal.h"
#include "render/renderer.h"

namespace quarl::render {

namespace layers {

// Eight bytes per texel plus the blur's work textures; a target without a texture costs 0.
std::uint64_t Target::cost() const {
  if (!texture) return 0;
  const gpu::Extent3d size = texture->size();
  return std::uint64_t{size.width} * size.height * 8 + (scratch ? scratch->cost() : 0);
}

// Keeps the low 16 bits of the whole part: 65537 gives 1. NaN and negatives give 0, and the range
// test precedes the cast because a float too large for 64 bits has no defined conversion.
std::uint64_t low16(float lane) {
  if (!(lane > 0)) return 0;
  if (lane >= 18446744073709551615.0f) return 0xFFFF;
  return static_cast<std::uint64_t>(lane) & 0xFFFF;
}

}  // namespace layers

namespace {

using layers::Layer;
using layers::Target;
using Box = quarl::Edges;

constexpr Box kUnclippedBox = kUnclipped;

// A NaN second operand leaves the first.
float most(float a, float b) { return b > a ? b : a; }
float least(float a, float b) { return b < a ? b : a; }

// NaN fails the first comparison and comes out as `lo`, so a NaN opacity becomes 0.
float clamped(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

// Boxes that do not overlap give an inverted result, which `empty` detects.
Box meet(const Box& a, const Box& b) {
  return {most(a.left, b.left), most(a.top, b.top), least(a.right, b.right),
          least(a.bottom, b.bottom)};
}

// Negated comparisons make a box with a NaN edge count as empty.
bool empty(const Box& b) { return !(b.right > b.left) || !(b.bottom > b.top); }

// An inverted box would still widen `into`, so callers test `empty` first.
void join(Box& into, const Box& b) {
  into = {std::fmin(into.left, b.left), std::fmin(into.top, b.top), std::fmax(into.right, b.right),
          std::fmax(into.bottom, b.bottom)};
}

Box grown(const Box& b, float by) { return {b.left - by, b.top - by, b.right + by, b.bottom + by}; }

// No size below 0.
quarl::Rect origin_and_size(const Box& b) {
  return {b.left, b.top, std::fmax(b.right - b.left, 0.0f), std::fmax(b.bottom - b.top, 0.0f)};
}

Box box_of(const Vec4& v) { return {v.x, v.y, v.z, v.w}; }

// The axis-aligned box of `b`'s corners turned by `angle` about `pivot`.
Box turned_box(const Box& b, float angle, const std::array<float, 2>& pivot) {
  const float c = std::cos(angle), s = std::sin(angle);
  // Starts inverted at infinity so that the first corner sets all four edges.
  Box out{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const float x : {b.left, b.right}) {
    for (const float y : {b.top, b.bottom}) {
      const float dx = x - pivot[0], dy = y - pivot[1];
      const float tx = pivot[0] + c * dx - s * dy;
      const float ty = pivot[1] + s * dx + c * dy;
      out = {std::fmin(out.left, tx), std::fmin(out.top, ty), std::fmax(out.right, tx),
             std::fmax(out.bottom, ty)};
    }
  }
  return out;
}

// Pixels a record may paint beyond its rectangle. A shadow with params.z = 4 gets 3 * 4 + 1 = 13,
// a glyph none.
float grow_of(const Instance& r) {
  const float k = r.params.y;
  if (k == kind::kShadow) return 3 * r.params.z + 1;
  if (k == kind::kGlyph) return 0;
  if (k == kind::kRect || k == kind::kGradient || k == kind::kDashedBorder ||
      k == kind::kGradientStop) {
    return 2 * r.params.z + 1;
  }
  if (k == kind::kEffect) return r.params.z + 1;
  return 1;
}

std::uint32_t whole(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

// Rounds up to a multiple of 64: 65 gives 128, 64 stays 64. Small size changes thus often land on
// the same texture size, and widening first keeps the sum from wrapping.
std::uint64_t step64(std::uint32_t v) { return (std::uint64_t{v} + 63) / 64 * 64; }

std::uint64_t pooled_bytes(const layers::Layers& L) {
  std::uint64_t sum = 0;
  for (const auto& t : L.pool) sum += t.cost();
  return sum;
}

// Fills the gap with the last entry instead of shifting, so the pool's order changes and indices
// or iterators taken earlier no longer hold. The test avoids moving the last entry onto itself.
Target take_pooled(layers::Layers& L, std::size_t at) {
  Target t = std::move(L.pool[at]);
  if (at + 1 != L.pool.size()) L.pool[at] = std::move(L.pool.back());
  L.pool.pop_back();
  return t;
}

// Least recently used first, the earlier entry on a tie.
void evict_least_recent(layers::Layers& L) {
  // Needs a non-empty pool, which the loops calling this check first.
  std::size_t oldest = 0;
  for (std::size_t j = 1; j < L.pool.size(); ++j) {
    if (L.pool[j].last_used < L.pool[oldest].last_used) oldest = j;
  }
  L.pool.erase(L.pool.begin() + static_cast<std::ptrdiff_t>(oldest));
}

}  // namespace

// Makes one pass over the records with a stack of open scopes. A layer record fixes what flows
// down from the parent (clip, margin, turned space), plain records widen the extent of the
// innermost scope, and the end record rounds that extent and hands it up to the parent.
void Renderer::walk_layers(std::span<const Instance> records, std::uint32_t width,
                           std::uint32_t height) {
  auto& ls = layers_.layers;
  auto& open = layers_.open_scopes;
  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Instance& r = records[i];
    const float k = r.params.y;
    if (k == kind::kLayer) {
      Layer l;
      const Layer* p = open.empty() ? nullptr : &ls[open.back()];
      if (p) l.parent = open.back();
      bool skip = false;
      if (p) {
        // The child of an invisible parent, or of a cached one whose key and signature are in the
        // pool, gets opacity 0. That value passes the skip on to its own children.
        skip = p->opacity == 0 ||
               (p->cached &&
                std::any_of(layers_.pool.begin(), layers_.pool.end(), [&](const Target& t) {
                  return t.cached && t.cache_key == p->identity[0] && t.signature == p->identity[1];
                }));
      }
      // A turned parent's clip is not aligned with this layer's axes, so `visible` takes over
      // there. Otherwise the parent's clip grows by its blur reach, 12 pixels for a blur of 4,
      // since content that far outside still bleeds in.
      if (!p || p->turned_space) {
        l.inherited_clip = kUnclippedBox;
      } else {
        const float g = std::ceil(3 * p->blur);
        l.inherited_clip = grown(meet(p->clip, p->inherited_clip), g);
      }
      // `clamp` would pass NaN through, hence the separate test.
      l.blur = std::isnan(r.params.z) ? 0.0f : std::clamp(r.params.z, 0.0f, 64.0f);
      l.cached = r.params.w == 1 ? 1 : 0;
      if (l.cached) {
        // Each lane supplies 16 bits, the first one lowest: lanes 1, 2, 0, 0 make 0x20001. The key
        // finds the entry, and the signature tells whether its contents still match.
        const float key[4] = {r.radii.x, r.radii.y, r.radii.z, r.radii.w};
        const float sig[4] = {r.uv.x, r.uv.y, r.uv.z, r.uv.w};
        for (int b = 0; b < 4; ++b) {
          l.identity[0] |= layers::low16(key[b]) << (16 * b);
          l.identity[1] |= layers::low16(sig[b]) << (16 * b);
        }
      }
      l.turned = r.border.y != 0 ? 1 : 0;
      l.angle = r.border.y;
      l.pivot = {r.border.z, r.border.w};
      l.turned_space = (l.turned || (p && p->turned_space)) ? 1 : 0;
      l.clip = box_of(r.clip);
      l.fade = r.fade;
      if (l.turned_space) {
        // `visible` is the region that can reach the frame, in the layer's own coordinates. The
        // outermost turned layer starts from the frame grown by its parent's margin, and each turn
        // is undone with the negative angle.
        Box v;
        if (p && p->turned_space) {
          v = p->visible;
        } else {
          const float m = p ? p->margin : 0.0f;
          v = {-m, -m, fw + m, fh + m};
        }
        v = meet(v, l.clip);
        // An empty box is left alone: taking the minimum and maximum of an inverted box's corners
        // would make it look filled.
        if (l.turned && !empty(v)) v = turned_box(v, -l.angle, l.pivot);
        l.visible = v;
      }
      l.opacity = skip ? 0.0f : clamped(r.fill.w, 0, 1);
      // Blur reach adds up along the chain: a blur of 2 inside one of 4 gives 6 + 12 = 18 pixels
      // beyond the frame that can still matter.
      l.margin = std::ceil(3 * l.blur) + (p ? p->margin : 0.0f);
      l.plus_lighter = r.params.x == 1 ? 1 : 0;
      // On a cached layer the same four lanes carry the key, so they are read as a hole just on
      // the others.
      if (!l.cached) l.hole = {r.radii.x, r.radii.y, r.radii.z, r.radii.w};
      l.extent = {r.rect.x, r.rect.y, r.rect.x + r.rect.z, r.rect.y + r.rect.w};
      l.first = static_cast<std::uint32_t>(i);
      open.push_back(ls.size());
      // `p` points into this vector and may dangle once it grows, so it must not be used after
      // this line.
      ls.push_back(l);
    } else if (k == kind::kScopeEnd) {
      if (open.empty()) quarl::fatal("unbalanced layer end");
      Layer& l = ls[open.back()];
      open.pop_back();
      l.end = static_cast<std::uint32_t>(i);
      const float m = std::ceil(3 * l.blur), M = l.margin;
      const Box b = grown(l.extent, m);
      // The pixels that can show: the extent with its blur reach, cut to the clips and the frame,
      // each widened by the blur that can carry content across it.
      Box lo_hi;
      if (l.turned_space) {
        lo_hi = meet(b, grown(l.visible, m));
      } else {
        lo_hi =
            meet(meet(b, grown(meet(l.clip, l.inherited_clip), m)), Box{-M, -M, fw + M, fh + M});
      }
      l.pixels = {std::floor(lo_hi.left), std::floor(lo_hi.top), std::ceil(lo_hi.right),
                  std::ceil(lo_hi.bottom)};
      // A cached layer keeps its whole rectangle, rounded outward, so its texture does not depend
      // on which part is visible now. Other layers shrink to the visible pixels.
      if (l.cached) {
        if (empty(l.pixels)) l.opacity = 0;
        l.extent = {std::floor(l.extent.left), std::floor(l.extent.top), std::ceil(l.extent.right),
                    std::ceil(l.extent.bottom)};
      } else {
        l.extent = l.pixels;
      }
      // The parent's extent is in the parent's space, so a turned child's box is turned forward
      // before joining. A cached parent keeps its declared extent and takes nothing.
      Box handed = l.extent;
      if (l.turned && !empty(handed)) handed = turned_box(handed, l.angle, l.pivot);
      if (l.parent && !ls[*l.parent].cached && !empty(handed)) join(ls[*l.parent].extent, handed);
    } else if (!open.empty()) {
      Layer& l = ls[open.back()];
      // A cached layer's extent is its record's rectangle, whatever its contents cover.
      if (l.cached) continue;
      const float g = grow_of(r);
      float cx = r.rect.x + r.rect.z / 2, cy = r.rect.y + r.rect.w / 2;
      float w = r.rect.z, h = r.rect.w;
      if (k == kind::kGlyph && r.params.x != 0) {
        // Bounds of a glyph turned about its centre: 10 by 10 at 45 degrees needs about 14.1 by
        // 14.1.
        const float c = std::fabs(std::cos(r.params.x)), s = std::fabs(std::sin(r.params.x));
        const float tw = c * w + s * h, th = s * w + c * h;
        w = tw;
        h = th;
      }
      Box box{cx - w / 2 - g, cy - h / 2 - g, cx + w / 2 + g, cy + h / 2 + g};
      box = meet(box, box_of(r.clip));
      if (!empty(box)) join(l.extent, box);
    }
  }
  if (!open.empty()) quarl::fatal("unclosed layer scope");
}

layers::Target Renderer::make_target(gpu::Device& device, std::uint32_t width,
                                     std::uint32_t height) {
  Target t;
  t.texture = device.create_texture({.label = "isolated group",
                                     .size = {width, height, 1},
                                     .format = layers::kFormat,
                                     .usage = gpu::texture_usage::render_attachment |
                                              gpu::texture_usage::texture_binding |
                                              gpu::texture_usage::copy_src});
  t.view = t.texture->create_view({});
  t.projection =
      device.create_buffer({.label = "layer projection",
                            .size = 16,
                            .usage = gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst});
  t.base_bind_group = bind_group(device, group0_, uniforms_, projection_offset_, glyph_atlas_,
                                 glyph_atlas_, t.projection);
  // Null is what `route_layers` binds for a layer without an enclosing target; it replaces this
  // group when there is one.
  t.composite_bind_group =
      bind_group(device, group0_, uniforms_, projection_offset_, glyph_atlas_, t.texture, nullptr);
  t.composite_buffer =
      device.create_buffer({.label = "instances",
                            .size = sizeof(Instance),
                            .usage = gpu::buffer_usage::vertex | gpu::buffer_usage::copy_dst});
  // Taken from a rising counter, so a replacement target gets a new serial and `route_layers` can
  // tell that its children must be rebound.
  t.serial = ++layers_.allocations;
  return t;
}

// Fills the single instance that `draw_layer_range` draws in place of the layer's records.
void Renderer::write_composite(quarl_staging::Staging& staging, const Layer& l,
                               const Target& target, bool unchanged) {
  Instance r;
  r.rect = {l.bounds.x, l.bounds.y, l.bounds.w, l.bounds.h};
  r.fill = {0, 0, 0, clamped(l.opacity, 0, 1)};
  r.params = {l.plus_lighter ? 1.0f : 0.0f, kind::kLayer, 0, 0};
  r.clip = as_vec(l.clip);
  r.fade = l.fade;
  if (unchanged) {
    const auto& c = target.content_size;
    // Retained contents keep the size they were drawn at. When the bounds differ by more than half
    // a pixel, say 200 wide then and 201 now, uv carries the drawn size; otherwise it stays at its
    // default.
    if (std::fabs(c[0] - l.bounds.w) > 0.5f || std::fabs(c[1] - l.bounds.h) > 0.5f) {
      r.uv = {0, 0, c[0], c[1]};
    }
  } else {
    r.radii = {l.hole[0], l.hole[1], l.hole[2], l.hole[3]};
    if (l.turned) r.border = {0, l.angle, l.pivot[0], l.pivot[1]};
  }
  staging.write_buffer(target.composite_buffer, 0, std::as_bytes(std::span(&r, 1)));
}

// The order matters: retained layers claim their bytes first, drawn layers spend what is left of
// the budget, the unused pool is then evicted down to it, and routing waits until every slot holds
// its final target.
void Renderer::prepare_layers(const std::shared_ptr<gpu::Device>& device,
                              quarl_staging::Staging& staging, std::span<const Instance> records,
                              std::uint32_t width, std::uint32_t height) {
  auto& L = layers_;
  L.frame_size = {width, height};
  // Cached targets return to the pool because they are looked up by key and layer indices shift
  // between frames. Uncached ones stay in their slot, so layer i can reuse the texture of the
  // previous layer i.
  for (auto& slot : L.targets) {
    if (slot && slot->cached) {
      L.pool.push_back(std::move(*slot));
      slot.reset();
    }
  }
  L.layers.clear();
  L.open_scopes.clear();
  walk_layers(records, width, height);
  L.targets.resize(L.layers.size());
  if (!L.layers.empty() || !L.pool.empty()) ++L.generation;
  // Bytes of the cached targets in use this frame; both of the next passes add to it.
  std::uint64_t retained = 0;
  retain_layers(staging, retained);
  draw_layers(*device, staging, retained);
  while (!L.pool.empty() && retained + pooled_bytes(L) > L.retained_budget) evict_least_recent(L);
  route_layers(*device);
  finish_layer_pipelines(*device);
}

// Pass 1: retained contents.
void Renderer::retain_layers(quarl_staging::Staging& staging, std::uint64_t& retained) {
  auto& L = layers_;
  for (std::size_t i = 0; i < L.layers.size(); ++i) {
    Layer& l = L.layers[i];
    l.bounds = origin_and_size(l.extent);
    // Opacity 0 marks the layer as dropped for the later passes, so no texture is made for an
    // empty size.
    if (!(l.bounds.w > 0) || !(l.bounds.h > 0)) {
      l.opacity = 0;
      continue;
    }
    if (!l.cached || !(l.opacity > 0)) continue;
    const auto found = std::find_if(L.pool.begin(), L.pool.end(), [&](const Target& t) {
      return t.cached && t.cache_key == l.identity[0] && t.signature == l.identity[1];
    });
    if (found == L.pool.end()) continue;
    const std::size_t at = static_cast<std::size_t>(found - L.pool.begin());
    Target t;
    if (retained + found->cost() <= L.retained_budget) {
      retained += found->cost();
      t = take_pooled(L, at);
      t.last_used = L.generation;
    } else if (l.first + 1 < l.end) {
      continue;
    } else {
      // A layer with no records between begin and end cannot be repainted, so it shows the held
      // texture even over budget. Clearing `cached` keeps the target from going back to the pool
      // next frame.
      t = take_pooled(L, at);
      t.cached = 0;
    }
    // Encoding skips the layer from here on, so the texture is sampled as last drawn and just the
    // composite instance is new.
    l.needs_draw = 0;
    write_composite(staging, l, t, true);
    L.targets[i] = std::move(t);
  }
}

// Pass 2: drawn layers.
void Renderer::draw_layers(gpu::Device& device, quarl_staging::Staging& staging,
                           std::uint64_t& retained) {
  auto& L = layers_;
  const std::uint64_t largest =
      std::min<std::uint64_t>(device.limits().max_texture_dimension_2d, 4096);
  // Each layer still to be drawn is dropped, flattened into its surroundings or given a target. An
  // empty slot with opacity 0 means dropped, one with opacity 1 means flattened, and
  // `draw_layer_range` tells them apart by that value.
  for (std::size_t i = 0; i < L.layers.size(); ++i) {
    Layer& l = L.layers[i];
    if (!l.needs_draw) continue;
    const bool parent_plus = l.parent && L.layers[*l.parent].plus_lighter;
    if (l.opacity == 0) {
      L.targets[i].reset();
      continue;
    }
    if (l.cached && l.first + 1 >= l.end) {
      // A bare reference whose texture is not held: nothing to draw, no signature to claim, so
      // the next build paints the contents.
      l.opacity = 0;
      L.targets[i].reset();
      continue;
    }
    std::uint32_t w = whole(l.bounds.w), h = whole(l.bounds.h);
    std::uint64_t W = step64(w), H = step64(h);
    bool fitted = false;
    if (l.cached) {
      // A cached layer too large for a texture or for the remaining budget is drawn as an ordinary
      // one: its older contents go and its bounds shrink to the visible pixels. A 1000 by 500
      // layer is charged 1024 * 512 * 8 = 4194304 bytes.
      if (W > largest || H > largest || retained + W * H * 8 > L.retained_budget) {
        const auto old = std::find_if(L.pool.begin(), L.pool.end(), [&](const Target& t) {
          return t.cached && t.cache_key == l.identity[0];
        });
        if (old != L.pool.end()) L.pool.erase(old);
        l.cached = 0;
        l.bounds = origin_and_size(l.pixels);
        w = whole(l.bounds.w);
        h = whole(l.bounds.h);
        W = step64(w);
        H = step64(h);
      } else {
        // Older contents under this key are about to be replaced, so their target is taken over,
        // and the size check below decides whether the texture stays. Without one, pool entries
        // are evicted until the new texture fits.
        const auto older = std::find_if(L.pool.begin(), L.pool.end(), [&](const Target& t) {
          return t.cached && t.cache_key == l.identity[0];
        });
        if (older != L.pool.end()) {
          L.targets[i] = take_pooled(L, static_cast<std::size_t>(older - L.pool.begin()));
        } else {
          while (!L.pool.empty() && retained + W * H * 8 + pooled_bytes(L) > L.retained_budget) {
            evict_least_recent(L);
          }
        }
        retained += W * H * 8;
        fitted = true;
      }
    }
    if (!fitted) {
      // Such a layer needs no texture of its own and its records are drawn inline. A
      // `plus_lighter` parent rules this out, because its nested layers have to go through the
      // additive composite pipeline.
      const bool trivial = l.opacity == 1 && !l.plus_lighter && !parent_plus && l.blur == 0 &&
                           l.fade[3] == 0 && l.clip == kUnclippedBox && !l.turned && l.hole[3] == 0;
      if (trivial) {
        L.targets[i].reset();
        continue;
      }
    }
    auto& slot = L.targets[i];
    bool keep = false;
    if (slot) {
      const gpu::Extent3d s = slot->texture->size();
      // A texture is kept at the exact rounded size, or when it has at most twice the texels
      // needed. One of 192 by 128 (24576 texels) serves 120 by 120, where the limit is 28800, but
      // not 100 by 100, where it is 20000.
      keep = s.width >= w && s.height >= h &&
             ((s.width == W && s.height == H) ||
              std::uint64_t{s.width} * s.height <= 2 * std::uint64_t{w} * h);
    }
    if (!keep) {
      slot = make_target(device, static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H));
    }
    Target& t = *slot;
    // Set on reused targets too, since they still carry the identity and size of what they held
    // before.
    t.cached = l.cached;
    t.cache_key = l.identity[0];
    t.signature = l.cached ? l.identity[1] : 0;
    t.last_used = L.generation;
    t.content_size = {l.bounds.w, l.bounds.h};
    // Places the bounds' origin at the texture's corner. Nested composites drawn into this target
    // bind the same buffer.
    const float projection[4] = {l.bounds.x, l.bounds.y, l.bounds.w, l.bounds.h};
    staging.write_buffer(t.projection, 0, std::as_bytes(std::span(projection)));
    write_composite(staging, l, t, false);
    if (l.blur > 0) {
      if (!L.blur_pipeline) L.blur_pipeline.emplace(device);
      // The scratch is sized for and bound to this one texture, so it lives in the target and is
      // replaced along with it.
      if (!t.scratch) {
        t.scratch = L.blur_pipeline->scratch(device, t.texture);
        ++L.allocations;
      }
      if (t.scratch->prepare(device, *L.blur_pipeline, staging, t.content_size, l.plus_lighter != 0,
                             l.blur)) {
        ++L.allocations;
      }
    } else {
      // Releases the target's work textures once its layer is no longer blurred.
      t.scratch.reset();
    }
  }
}

// Pass 3: destinations.
void Renderer::route_layers(gpu::Device& device) {
  auto& L = layers_;
  for (std::size_t i = 0; i < L.layers.size(); ++i) {
    if (!L.targets[i]) continue;
    Target& t = *L.targets[i];
    // A parent without a target has no texture to draw into, so the search goes on to the nearest
    // ancestor that has one.
    std::optional<std::uint64_t> up = L.layers[i].parent;
    while (up && !L.targets[*up]) up = L.layers[*up].parent;
    if (up) {
      const Target& d = *L.targets[*up];
      // Compares serials, not slots, because the same slot can hold a different target this frame.
      // An equal serial means the group already binds the right projection.
      if (t.destination == d.serial) continue;
      t.composite_bind_group = bind_group(device, group0_, uniforms_, projection_offset_,
                                          glyph_atlas_, t.texture, d.projection);
      t.destination = d.serial;
    } else if (t.destination) {
      t.composite_bind_group = bind_group(device, group0_, uniforms_, projection_offset_,
                                          glyph_atlas_, t.texture, nullptr);
      t.destination.reset();
    }
  }
}

void Renderer::finish_layer_pipelines(gpu::Device& device) {
  auto& L = layers_;
  const bool any_target =
      std::any_of(L.targets.begin(), L.targets.end(), [](const auto& t) { return t.has_value(); });
  if (any_target) {
    add_format(device, layers::kFormat);
    add_layer_format(device, format_);
    for (std::size_t k = 0; k < format_pipelines_.size(); ++k) {
      add_layer_format(device, format_pipelines_[k].first);
    }
  }
  const bool plus = std::any_of(L.layers.begin(), L.layers.end(),
                                [](const Layer& l) { return l.plus_lighter != 0; });
  // Made on first use and then kept. Factors of one add source and destination in full, so shares
  // of 0.3 and 0.7 sum to 1. The second pipeline, with the plain vertex entry, draws nested
  // composites.
  if (plus && !L.plus_lighter_pipelines) {
    const gpu::BlendComponent add{gpu::BlendFactor::one, gpu::BlendFactor::one,
                                  gpu::BlendOperation::add};
    auto main =
        make_pipeline(device, module_, layers::kFormat, vertex_entry_, gpu::BlendState{add, add});
    auto plain = make_pipeline(device, module_, layers::kFormat, "vs", gpu::BlendState{add, add});
    L.plus_lighter_pipelines.emplace(std::move(main), std::move(plain));
  }
  refresh_layer_bindings(device);
}

// Rebuilds a target's page groups when they were made for another epoch. Pooled targets are passed
// over and catch up once they are back in a slot.
void Renderer::refresh_layer_bindings(gpu::Device& device) {
  for (auto& slot : layers_.targets) {
    if (!slot || slot->binding_epoch == binding_epoch_) continue;
    Target& t = *slot;
    t.page_bind_groups.images.clear();
    for (const auto& page : image_pages_) {
      // A missing page keeps a null entry, so group and page indices stay equal.
      t.page_bind_groups.images.push_back(page ? bind_group(device, group0_, uniforms_,
                                                            projection_offset_, glyph_atlas_,
                                                            page->texture, t.projection)
                                               : nullptr);
    }
    t.page_bind_groups.glyphs.clear();
    for (const auto& page : glyph_pages_) {
      t.page_bind_groups.glyphs.push_back(bind_group(device, group0_, uniforms_, projection_offset_,
                                                     page.texture, page.texture, t.projection));
    }
    t.binding_epoch = binding_epoch_;
  }
}

// Records which signature is held for each key. The pool is written second, so its entry wins if a
// key is in both.
void Renderer::write_cache_signatures(text::atlas::Atlas& atlas) const {
  atlas.cache_signatures.clear();
  for (const auto& t : layers_.targets) {
    if (t && t->cached) atlas.cache_signatures[t->cache_key] = t->signature;
  }
  for (const auto& t : layers_.pool) {
    if (t.cached) atlas.cache_signatures[t.cache_key] = t.signature;
  }
}

// Flattened and dropped layers have empty slots and add nothing, while pooled targets still count
// for memory.
layers::Stats Renderer::layer_stats() const {
  layers::Stats s;
  for (std::size_t i = 0; i < layers_.targets.size(); ++i) {
    const auto& t = layers_.targets[i];
    if (!t) continue;
    ++s.targets;
    s.bytes += t->cost();
    if (i < layers_.layers.size() && layers_.layers[i].needs_draw) ++s.passes;
    if (t->scratch) s.passes += t->scratch->reduces() ? 4 : 2;
  }
  for (const auto& t : layers_.pool) {
    ++s.targets;
    s.bytes += t.cost();
  }
  s.allocations = layers_.allocations;
  return s;
}

bool Renderer::encode_layers_timed(gpu::CommandEncoder& encoder,
                                   const std::optional<gpu::PassTimestampWrites>& timestamps) {
  EffectHook none;
  return encode_layers_timed(encoder, timestamps, none);
}

// Returns true when no beginning timestamp was written, either because no target was drawn or
// because none was asked for, so the caller can still place it on a later pass.
bool Renderer::encode_layers_timed(gpu::CommandEncoder& encoder,
                                   const std::optional<gpu::PassTimestampWrites>& timestamps,
                                   EffectHook& hook) {
  // Projections, composite instances and blur blocks were staged while preparing. Their copies
  // must be recorded before the first pass that reads them, and a copy cannot be recorded inside a
  // render pass.
  if (uploads_.staging) uploads_.staging->flush(encoder);
  bool took = false;
  // Goes backwards because children follow their parent in the list: a child's texture is finished
  // before the parent's pass samples it.
  for (std::size_t i = layers_.layers.size(); i-- > 0;) {
    const Layer& l = layers_.layers[i];
    if (!l.needs_draw || i >= layers_.targets.size() || !layers_.targets[i]) continue;
    const Target& t = *layers_.targets[i];
    gpu::RenderPassDescriptor d;
    d.label = "isolated group";
    d.color_attachments.push_back(gpu::RenderPassColorAttachment{
        .view = t.view, .load = gpu::LoadOp::clear, .clear_value = {0, 0, 0, 0}});
    if (timestamps && !took) {
      // The end stays unset because more passes may follow this one.
      d.timestamp_writes = gpu::PassTimestampWrites{.query_set = timestamps->query_set,
                                                    .beginning = timestamps->beginning,
                                                    .end = std::nullopt};
      took = true;
    }
    auto begun = encoder.begin_render_pass(d);
    // Texture sizes are rounded up, so the viewport holds the drawing to the bounds, for example
    // 100 pixels in a texture 128 wide.
    begun->set_viewport(0, 0, l.bounds.w, l.bounds.h, 0, 1);
    pass::ActivePass pass(encoder, std::move(begun),
                          {t.texture,
                           t.view,
                           {whole(l.bounds.w), whole(l.bounds.h)},
                           (t.texture->usage() & gpu::texture_usage::copy_src) != 0},
                          d.timestamp_writes, true);
    // Leaves out both scope records: the range starts after the begin record and stops before the
    // end record.
    draw_layer_range(pass, layers::kFormat, l.first + 1, l.end, i, hook);
    pass.end();
    // The blur opens render passes of its own on this encoder, so the group's pass has to be ended
    // first.
    if (t.scratch) {
      if (!layers_.blur_pipeline) quarl::fatal("a blurred layer without the blur pipeline");
      layers_.blur_pipeline->encode(encoder, *t.scratch, t.view);
    }
  }
  return !took;
}

// Alternates runs of plain records with nested layers until b. Moving `a` past a layer's end also
// steps over its descendants, whose `first` is then below `a`.
void Renderer::draw_layer_range(pass::ActivePass& active, gpu::TextureFormat format,
                                std::uint32_t a, std::uint32_t b, std::optional<std::size_t> layer,
                                EffectHook& hook) {
  const auto& ls = layers_.layers;
  for (;;) {
    // The binary search needs ascending `first` values, which `walk_layers` provides by appending
    // layers in record order.
    auto next =
        std::partition_point(ls.begin(), ls.end(), [&](const Layer& l) { return l.first < a; });
    if (next == ls.end() || next->first >= b) {
      // True when b is the end of all records or of a scope, false when the range was cut
      // somewhere else.
      const bool closes =
          b == instance_count_ ||
          std::any_of(ls.begin(), ls.end(), [&](const Layer& l) { return l.end == b; });
      draw_plain(active, format, a, b, layer, closes, hook);
      return;
    }
    // b is exclusive, so the layer's end record has to lie before it.
    if (next->end >= b) quarl::fatal("draw_range must not split a layer scope");
    // A surface at the layer's begin index is drawn before the layer.
    draw_plain(active, format, a, next->first, layer, true, hook);
    const std::size_t i = static_cast<std::size_t>(next - ls.begin());
    if (i >= layers_.targets.size() || !layers_.targets[i]) {
      // The recursion keeps `layer`, since flattened records land in the same target as their
      // surroundings. Dropped layers have opacity 0 and are skipped with everything inside them.
      if (next->opacity == 1) {
        draw_layer_range(active, format, next->first + 1, next->end, layer, hook);
      }
    } else {
      gpu::RenderPass& pass = active.pass();
      const Target& t = *layers_.targets[i];
      // The pipeline follows the enclosing layer's flag; the drawn layer's own flag travels in its
      // composite instance.
      if (layer && ls[*layer].plus_lighter) {
        if (!layers_.plus_lighter_pipelines) quarl::fatal("prepared dissolve");
        pass.set_pipeline(layers_.plus_lighter_pipelines->second);
      } else {
        const auto p = std::find_if(layers_.group_pipelines.begin(), layers_.group_pipelines.end(),
                                    [&](const auto& e) { return e.first == format; });
        if (p == layers_.group_pipelines.end()) quarl::fatal("Renderer::add_format first");
        pass.set_pipeline(p->second);
      }
      if (springs_) pass.set_bind_group(1, springs_->group);
      pass.set_bind_group(0, t.composite_bind_group);
      pass.set_vertex_buffer(0, t.composite_buffer);
      pass.draw(4, 1, 0, 0);
    }
    a = next->end + 1;
  }
}

}  // namespace quarl::render
