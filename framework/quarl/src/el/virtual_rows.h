// Rows of a virtual stack built on demand.
#pragma once

#include <cstddef>
#include <string>

#include "el/closure.h"
#include "el/el.h"
#include "erased_state/states.h"

namespace quarl::el::virtual_rows {

// Never changed after it is made; shared by the element and the list state.
struct RowSource {
  std::size_t count = 0;
  Closure<std::string(states::States&, std::size_t)> key;
  Closure<El(states::States&, std::size_t)> build;
};

}  // namespace quarl::el::virtual_rows
