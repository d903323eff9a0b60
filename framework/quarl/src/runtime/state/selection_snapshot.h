// The selection as handlers see it.
#pragma once

#include "el/selection_snapshot.h"

namespace quarl::runtime::selectable {
using el::selection::Snapshot;
using el::selection::Stamp;
namespace text_selection = el::selection::text_selection;
}  // namespace quarl::runtime::selectable
