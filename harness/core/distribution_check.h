// Keeps the harness out of apps signed for distribution: a development team's signature without
// the debugging entitlement. Unsigned, ad hoc and development builds are let through.
#pragma once

#include <optional>
#include <string>

namespace Oculet::DistributionCheck {

// The refusal text when the app must not be driven, else none. Asks the signing interfaces
// afresh each time.
std::optional<std::string> refusal();

}  // namespace Oculet::DistributionCheck
