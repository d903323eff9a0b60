// The node's id, and the node and its settings named without their definitions, for headers that
// only pass them along.
#pragma once

#include "quarl_motion/props.h"

namespace quarl::runtime::types {

using quarl_motion::props::NodeId;
struct Node;

}  // namespace quarl::runtime::types
