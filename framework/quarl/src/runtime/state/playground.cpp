#include "runtime/state/playground.h"

#include "runtime/state/playground_host.h"

namespace quarl::runtime {

PlaygroundState::PlaygroundState() = default;
PlaygroundState::~PlaygroundState() = default;

}  // namespace quarl::runtime
