/*
 * Keeps two channels per traced element, scale and blur, under the element's current name. names_
 * remembers the pair sampled last, so a rename or a departure can remove exactly those channels.
 */
#include "tooling/trace.h"

namespace quarl::tooling::trace {

void ElementChannels::element_channels(std::uint32_t id, std::string_view name, float scale,
                                       float blur) {
  std::pair<std::string, std::string> wanted{std::string(name) + ".scale",
                                             std::string(name) + ".blur"};
  const auto it = names_.find(id);
  // A rename, say "card" to "tile", removes both old channels before the new ones are sampled; an
  // unchanged name keeps its channels running.
  if (it != names_.end() && it->second != wanted) {
    channels_.remove(it->second.first);
    channels_.remove(it->second.second);
  }
  channels_.sample(wanted.first, "position", scale);
  channels_.owner(wanted.first, id, "ratio");
  channels_.sample(wanted.second, "position", blur);
  channels_.owner(wanted.second, id, "pt");
  names_[id] = std::move(wanted);
}

void ElementChannels::element_gone(std::uint32_t id) {
  const auto it = names_.find(id);
  if (it == names_.end()) return;
  channels_.remove(it->second.first);
  channels_.remove(it->second.second);
  names_.erase(it);
}

SceneQuality ElementChannels::quality(const quarl_motion::scene::Scene& scene) {
  const auto [count, error] = scene.sampling_error();
  return {count, error};
}

}  // namespace quarl::tooling::trace
