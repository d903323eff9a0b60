// Neutral until the virtual lists keep windows of mounted rows: no list replaces its rows and
// rows sit where the layout put them.
#include "runtime/commit/apply/virtual_rows.h"

#include "runtime/runtime.h"

namespace quarl::runtime::apply_virtual {

void refresh_mounted_rows(Runtime&) {}

bool rows_replaced(const Runtime&, const types::Node&) { return false; }

std::optional<float> space_above(const Runtime&, const types::Node&) { return std::nullopt; }

bool readmit_row(Runtime&, const types::Node&, const types::Node&) { return false; }

}  // namespace quarl::runtime::apply_virtual
