#include "runtime/state/paint.h"

#include "native_surface/surface.h"
#include "pixels/image_atlas.h"
#include "render/instance.h"
#include "runtime/state/cache_layer.h"
#include "runtime/state/inherit.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/paint_records.h"
#include "runtime/state/paint_tracks.h"
#include "runtime/state/pixel_snap.h"
#include "runtime/state/turn.h"
#include "system_material/material.h"
#include "text/atlas.h"
#include "text/decorations.h"
#include "text/pill_chips.h"

namespace quarl::runtime {

struct PaintState::Parts {
  std::unordered_map<std::uint64_t, cache_layer::NodeCache, quarl::FxHash> layer_caches;
  pixel_snap::Glides glides;
  pixels::ImageAtlas images;
  PaintRecords paint;
  paint_tracks::LastBuild last_build;
};

PaintState::PaintState()
    : parts_(std::make_unique<Parts>()),
      layer_caches(parts_->layer_caches),
      glides(parts_->glides),
      images(parts_->images),
      records(parts_->paint),
      last_build(parts_->last_build) {}

PaintState::~PaintState() = default;

const PaintRecord* PaintState::paint_record(types::NodeId id) const {
  return records.find(id.value);
}

}  // namespace quarl::runtime
