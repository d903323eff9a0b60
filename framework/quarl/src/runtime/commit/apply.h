// Installing a measured pass as the window's current frame.
#pragma once

#include "el/tx_fwd.h"
#include "runtime/commit/measured.h"

namespace quarl::runtime {
struct Runtime;
}

namespace quarl::runtime::commit {

// Installs the pass: its nodes become the runtime's, its store and memo bookkeeping go back to
// the runtime, and the runtime records what the pass was made for. The pass is settled.
void apply(Runtime& runtime, Measured&& measured, el::tx::Tx& tx);

}  // namespace quarl::runtime::commit
