/*
 * Works out where a font's hidden axes should stand at a given weight by reading its named
 * instances as samples. The instances become a table sorted by weight, with one row of hidden-axis
 * values per weight. The requested weight is clamped to the ends of that table or interpolated
 * between two rows, and only values away from the axis defaults are returned.
 */
#include "text/hidden_axes.h"

#include <algorithm>
#include <cmath>

namespace quarl::text::hidden_axes {

std::optional<std::vector<Variation>> hidden_axes(const platform::FontRef& font, float weight) {
  const auto axes = platform::axes(font);
  const platform::Tag wght = platform::tag("wght");
  std::optional<std::size_t> w;
  std::vector<std::size_t> hidden;
  for (std::size_t i = 0; i < axes.size(); ++i) {
    if (axes[i].tag == wght) {
      if (!w) w = i;
    } else if (axes[i].hidden) {
      hidden.push_back(i);
    }
  }
  if (!w || hidden.empty()) return std::nullopt;

  std::vector<platform::NamedInstance> instances;
  for (auto& instance : platform::named_instances(font)) {
    // Coordinates are indexed by axis below, so an instance with another count is left out.
    if (instance.coords.size() == axes.size()) instances.push_back(std::move(instance));
  }
  // True when the visible axes other than weight stand at their defaults; this keeps, say, a
  // condensed instance from supplying the values for a normal width.
  auto plain = [&](const platform::NamedInstance& instance) {
    for (std::size_t i = 0; i < axes.size(); ++i) {
      if (i == *w || axes[i].hidden) continue;
      if (std::fabs(instance.coords[i] - axes[i].def) > 0.001f) return false;
    }
    return true;
  };
  std::vector<const platform::NamedInstance*> kept;
  for (const auto& instance : instances) {
    if (plain(instance)) kept.push_back(&instance);
  }
  if (kept.empty()) {
    for (const auto& instance : instances) kept.push_back(&instance);
  }
  std::vector<std::pair<float, std::vector<float>>> entries;
  for (const auto* instance : kept) {
    std::vector<float> values;
    for (std::size_t h : hidden) values.push_back(instance->coords[h]);
    entries.emplace_back(instance->coords[*w], std::move(values));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The sort is stable, so of several instances with one weight the first in font order stays.
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                entries.end());
  if (entries.empty()) return std::nullopt;

  std::vector<float> values;
  if (weight <= entries.front().first) {
    values = entries.front().second;
  } else if (weight >= entries.back().first) {
    values = entries.back().second;
  } else {
    std::size_t i = 0;
    while (entries[i].first < weight) ++i;
    const auto& [w0, v0] = entries[i - 1];
    const auto& [w1, v1] = entries[i];
    // With rows 400 -> 10 and 700 -> 40, weight 500 gives t = 1/3 and the value 20.
    const float t = (weight - w0) / (w1 - w0);
    for (std::size_t k = 0; k < std::min(v0.size(), v1.size()); ++k) {
      values.push_back(v0[k] + (v1[k] - v0[k]) * t);
    }
  }
  // May stay empty, which means that all hidden axes rest at their defaults.
  std::vector<Variation> out;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const auto& axis = axes[hidden[k]];
    if (std::fabs(values[k] - axis.def) >= 0.001f) out.push_back({axis.tag, values[k]});
  }
  return out;
}

}  // namespace quarl::text::hidden_axes
