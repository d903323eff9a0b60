// The server's base64 module is the codec it shares with the harness.
#pragma once

#include "common/base64.h"

namespace oculet_mcp {
namespace b64 = oculet::base64;
}  // namespace oculet_mcp
