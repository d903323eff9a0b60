#include "runtime/state/motion.h"

#include <algorithm>

#include "flight/text_flight.h"
#include "growth/group.h"
#include "growth/track.h"
#include "live/source.h"
#include "platform/accent.h"
#include "quarl_motion/looping.h"
#include "quarl_motion/scene/scene.h"
#include "runtime/state/content_slide.h"
#include "runtime/state/flights.h"
#include "runtime/state/node_motion.h"
#include "runtime/state/types.h"
#include "runtime/state/word_reveal.h"

namespace quarl::runtime {

struct MotionState::Parts {
  quarl_motion::scene::Scene scene;
  std::unordered_map<std::uint64_t, quarl_motion::looping::LoopTrack, quarl::FxHash> loops;
  std::unordered_map<std::uint64_t, growth::GrowthGroup, quarl::FxHash> growth_groups;
  std::unordered_map<std::uint64_t, growth::GrowTrack, quarl::FxHash> growths;
  content_slide::ContentSlides content_slides;
  flights::Launches launches;
  std::unordered_map<std::uint64_t, types::RevealState, quarl::FxHash> reveal_states;
};

MotionState::MotionState()
    : parts_(std::make_unique<Parts>()),
      scene(parts_->scene),
      loops(parts_->loops),
      growth_groups(parts_->growth_groups),
      growths(parts_->growths),
      content_slides(parts_->content_slides),
      launches(parts_->launches),
      reveal_states(parts_->reveal_states) {
  // Until a host reads the system's (a headless run never does), the platform's default colours.
  const platform::accent::SystemAccent& d = platform::accent::DEFAULT;
  const platform::accent::Rgba* colours[] = {&d.accent_light, &d.accent_dark, &d.focus_light,
                                             &d.focus_dark};
  for (std::size_t i = 0; i < 4; ++i)
    std::copy_n(colours[i]->begin(), 4, system_accent.begin() + 4 * i);
}

MotionState::~MotionState() = default;

bool MotionState::subtree_exiting(std::span<const types::Node> nodes, std::uint32_t i) const {
  if (i >= nodes.size()) quarl_motion::value::index_out_of_bounds(i, nodes.size());
  for (std::optional<std::uint32_t> at = i; at; at = nodes[*at].parent) {
    const auto phase = scene.phase(nodes[*at].id);
    if (phase && phase->is_exiting()) return true;
  }
  return false;
}

bool MotionState::present(types::NodeId id) const {
  const auto phase = scene.phase(id);
  return phase && !phase->is_exiting();
}

}  // namespace quarl::runtime
