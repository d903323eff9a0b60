// Maps keyed by an element's key path, looked up by string view.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "quarl_base/fx.h"

namespace quarl::runtime {

template <class V>
using PathMap = std::unordered_map<std::string, V, quarl::FxHash, std::equal_to<>>;

}  // namespace quarl::runtime
