// The change signature's view of a layer tree, for the platforms whose windows draw in layers.
#pragma once

#include "core/change_monitor.h"
#include "platform/quartz/layer.h"

namespace Oculet {

// Folds a layer tree into `hasher`: visible layers at least 4 points wide feed their geometry,
// opacity, contents identity and plain text. Every visible layer costs one unit of `budget`.
// Main thread.
void hashLayerTree(const platform::quartz::Layer& layer, Hasher& hasher, int depth, int& budget);

}  // namespace Oculet
