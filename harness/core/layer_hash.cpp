/*
 * Walks a layer tree depth first, parents before sublayers, feeding the hasher until the shared
 * budget or the depth limit of 64 stops it.
 */
#include "core/layer_hash.h"

#include <string>
#include <variant>

namespace Oculet {

void hashLayerTree(const platform::quartz::Layer& layer, Hasher& hasher, int depth, int& budget) {
  if (budget < 1 || depth >= 64) return;
  if (layer.isHidden()) return;
  const float opacity = layer.opacity();
  // Written as a negation so that a NaN opacity is rejected too; returning here drops the whole
  // subtree.
  if (!(opacity > 0.01f)) return;
  --budget;
  const auto bounds = layer.bounds();
  // A narrower layer feeds nothing itself, but it has already cost budget and its sublayers are
  // still visited.
  if (bounds.size.width >= 4) {
    hasher.feedRounded(bounds.size.width);
    hasher.feedRounded(bounds.size.height);
    hasher.feedRounded(layer.position().x);
    hasher.feedRounded(layer.position().y);
    hasher.feedRounded(static_cast<double>(opacity) * 10);
    if (auto contents = layer.contents()) hasher.feed(static_cast<const void*>(contents.get()));
    if (const auto* text = dynamic_cast<const platform::quartz::TextLayer*>(&layer)) {
      if (const auto* plain = std::get_if<std::string>(&text->string())) hasher.feed(*plain);
    }
  }
  for (const auto& sublayer : layer.sublayers()) {
    hashLayerTree(*sublayer, hasher, depth + 1, budget);
  }
}

}  // namespace Oculet
