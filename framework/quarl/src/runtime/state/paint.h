// Paint: the draw list the paint build makes and what it recorded of each node, the layers, the
// image atlas and the colours the window paints with.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "color/color.h"
#include "quarl_base/fx.h"
#include "quarl_base/geometry.h"
#include "quarl_motion/value.h"
#include "runtime/state/regions.h"
#include "runtime/state/types_fwd.h"
#include "text/atlas.h"

namespace quarl::native_surface {
struct SurfaceDraw;
}
namespace quarl::pixels {
class ImageAtlas;
}
namespace quarl::render {
struct Instance;
}
namespace quarl::runtime::cache_layer {
struct NodeCache;
struct OpenCache;
}  // namespace quarl::runtime::cache_layer
namespace quarl::runtime::paint_tracks {
class LastBuild;
}
namespace quarl::runtime::pixel_snap {
struct Glides;
}
namespace quarl::runtime::paint {
struct Inherited;
}  // namespace quarl::runtime::paint
namespace quarl::system_material {
struct Request;
}
namespace quarl::text::atlas {
struct GlyphQuad;
}
namespace quarl::text::decorations {
struct PaintedDeco;
}
namespace quarl::text::pill_chips {
struct IconPlacement;
struct ImagePlacement;
}  // namespace quarl::text::pill_chips
namespace quarl::runtime::turn {
struct Turn;
struct Scope;
}  // namespace quarl::runtime::turn

namespace quarl::runtime {

struct PaintRecord;
class PaintRecords;

struct PaintState {
  PaintState();
  ~PaintState();
  PaintState(const PaintState&) = delete;
  PaintState& operator=(const PaintState&) = delete;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;

 public:
  bool dark = true;
  bool transparent = false;
  // Accent light and dark, then the selection highlight light and dark (linear).
  std::array<color::Color, 4> system_colours{
      color::Color{0, 0.194618f, 1, 1}, color::Color{0.003035f, 0.23074f, 1, 1},
      color::Color{0, 0.194618f, 1, 0.5f}, color::Color{0.003035f, 0.23074f, 1, 0.5f}};
  color::Color text_color{0, 0, 0, 1};

  std::vector<render::Instance> instances;  // the frame's draw list
  // The shown tooltip's card, window points x, y, w, h.
  std::optional<std::array<float, 4>> tip_card;
  std::vector<std::uint32_t> layer_marks;
  std::vector<std::uint64_t> layer_order;
  std::vector<std::pair<types::NodeId, quarl_motion::value::Rect>> travelling;
  bool sticky_layering = false;
  bool own_layers = false;
  std::vector<quarl_motion::value::Rect> drawn_boxes;  // per node, window points
  std::vector<std::uint8_t> painted;                   // per node: it drew something
  std::unordered_map<std::uint64_t, std::pair<quarl_motion::value::Rect, quarl_motion::value::Rect>,
                     quarl::FxHash>
      drawn_reported;
  std::unordered_map<std::uint64_t, bool, quarl::FxHash> visible_reported;
  std::unordered_map<std::uint64_t, cache_layer::NodeCache, quarl::FxHash>& layer_caches;
  std::vector<PaintRecord> drawn;  // per node, of the last build
  pixel_snap::Glides& glides;
  // Set by painting when a quarter-octave scale motion was used; the motion step reads and clears
  // it, asking for a settle frame.
  bool scale_settle = false;
  std::vector<native_surface::SurfaceDraw> surface_draws;
  // The frame's fold of every shown video's newest frame and pull, and whether one advanced.
  std::uint64_t video_hash = 0;
  bool video_advanced = false;
  std::uint64_t video_serial = 0;  // the last build's hash: a change asks for another frame
  pixels::ImageAtlas& images;
  // The last paint build's records by node id (nodes it did not draw have none).
  PaintRecords& records;
  const PaintRecord* paint_record(types::NodeId id) const;
  bool painted_since_commit = false;
  paint_tracks::LastBuild& last_build;
  // Nodes that entered without their effect because they were out of sight; the next build
  // presents those that came into view and forgets them all.
  std::vector<types::NodeId> unseen_held;
  std::vector<types::NodeId> pending_paint;  // nodes whose paint channels await their commit
  std::uint64_t paint_only_count = 0;
  bool repaint = false;

  // The build's per-node inherited entries (what each node hands its children), its turned
  // layers and the window's system-material regions of the frame (at most 4).
  std::vector<paint::Inherited> inherited;
  std::vector<turn::Turn> turns;
  std::vector<system_material::Request> material_regions;
  // The window host's material views are attached to the window.
  bool materials_attached = false;
  // One spring id per draw record while GPU springs are on.
  std::vector<std::uint32_t> spring_ids;
  bool gpu_springs = false;
  // The window blends in sRGB, and it can show system materials (no window layer here offers
  // them; tests turn it on).
  bool srgb_blend = true;
  bool materials_available = false;
  // The build's scratch, kept so that a steady frame allocates nothing: the walk order, the
  // open layer scopes and the ancestors of a node painted out of tree order.
  std::vector<std::uint32_t> walk_order;
  std::vector<turn::Scope> scopes;
  std::vector<std::uint32_t> reopen;
  // Per node: the walk reached it with a presented state (the records by id hold only those).
  std::vector<std::uint8_t> reached;
  // What the frame left for input: hit regions in paint order, help targets and drop targets.
  std::vector<paint::HitEntry> hit_list;
  std::vector<paint::HelpTarget> help_targets;
  std::vector<paint::DropRegion> drop_targets;
  // The on-screen rectangles (device pixels, through their turned layers) of the nodes that are
  // always hit-tested.
  std::vector<quarl::Edges> hit_target_rects;
  // While sticky nodes are present: per node the stick shift the build applied (points, along
  // its edge's axis) and the range its children may stick within (left, top, right, bottom in
  // window points; unbounded where nothing narrows it).
  std::vector<float> sticky_shifts;
  std::vector<Edges> sticky_ranges;
  // The stuck nodes of the frame whose edges fade, in paint order.
  std::vector<paint::StickyEdge> sticky_edges;
  // While lists grow, per node: how far a growing row is drawn from its place (points, down),
  // its drawn height (-1 for other nodes) and its row flags (1: its height still moves); and the
  // build's scratch for one list's placed rows.
  std::vector<float> growth_shifts;
  std::vector<float> growth_heights;
  std::vector<std::uint32_t> growth_flags;
  std::vector<std::pair<float, float>> growth_placed;
  std::vector<std::uint64_t> growth_seen;
  // The last build saw a visible stepped loop, and the shortest step among them, seconds.
  bool loop_stepped = false;
  double loop_step = 0;
  // While some node asks for a cached layer, per node: it or an ancestor asks; it or a
  // descendant must be painted anew every frame; it or a descendant shows what a layer's
  // signature cannot capture; and the sum of its subtree's interaction-state hashes.
  std::vector<std::uint8_t> cache_in;
  std::vector<std::uint8_t> cache_live;
  std::vector<std::uint8_t> cache_volatile;
  std::vector<std::uint64_t> cache_state;
  // While some node composes its children as a group, per node: it is partly transparent in its
  // group; the factor its group's rest and hover opacities give it; and the hover progress of
  // the nearest node that tracks hover, which it hands down.
  std::vector<std::uint8_t> group_translucent;
  std::vector<float> group_factors;
  std::vector<float> hover_progress;
  // The cached layers the build opened this frame, and how many builds ran (a layer's entry
  // remembers the build it was last used in).
  std::vector<cache_layer::OpenCache> open_caches;
  std::uint64_t build_count = 0;
  // The window's cached-layer textures when it has no text system to hold them.
  std::unordered_map<std::uint64_t, std::uint64_t> no_cache_signatures;

  // Content painting's scratch, reused frame to frame: glyph quads, decorations and the inline
  // icons and images of pills.
  std::vector<text::atlas::GlyphQuad> glyph_quads;
  std::vector<text::decorations::PaintedDeco> decos;
  std::vector<text::pill_chips::IconPlacement> pill_icons;
  std::vector<text::pill_chips::ImagePlacement> pill_images;
  // The glyphs the last build drew: those inside their clips that had begun to show.
  std::uint64_t glyphs_drawn = 0;
  // While the paint probe records: the bit patterns of each filtered icon record's texel x, row
  // and page.
  bool record_icon_cells = false;
  std::vector<std::array<std::uint32_t, 3>> filtered_icons;
};

}  // namespace quarl::runtime
