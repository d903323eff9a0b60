// Rows of a virtual stack built on demand.
#pragma once

namespace quarl::el::virtual_rows {

struct RowSource {};

}  // namespace quarl::el::virtual_rows
