// The Simulator deliverable's distribution guard: an app in the Simulator is never a
// distribution build, so the harness always starts.
#include "core/distribution_check.h"

namespace Oculet::DistributionCheck {

std::optional<std::string> refusal() { return std::nullopt; }

}  // namespace Oculet::DistributionCheck
