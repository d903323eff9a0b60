/*
 * Words a pacing as a short phrase; the failed kind leaves the switch and gets its code appended,
 * as in "display link failed (7)".
 */
#include "platform/pacing.h"

#include <fmt/format.h>

namespace quarl::platform {

std::string Pacing::text() const {
  switch (kind) {
    case Kind::Idle:
      return "idle";
    case Kind::DisplayLink:
      return "display link";
    case Kind::Unpaced:
      return "unpaced";
    case Kind::Failed:
      break;
  }
  return fmt::format("display link failed ({})", code);
}

}  // namespace quarl::platform
