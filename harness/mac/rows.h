// Pressing a row, or a cell in one, selects the row: through accessibility, else through the
// table view under it, then with a click like a user's; the detail says whether it took.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "core/error.h"
#include "core/geometry.h"
#include "core/model.h"
#include "mac/actions.h"

namespace platform::appkit {
class TableView;
class Window;
}  // namespace platform::appkit

namespace Oculet::Mac {

// The node or one of its four nearest ancestors with the role "row", unless a list or the window
// comes first.
Node* enclosingRow(Node& node);
// Main thread. Always settles; the detail is read back after the wait, once the click is in.
std::expected<PressOutcome, HarnessError> selectRow(Node& row, Node& pressed,
                                                    platform::appkit::Window& window);
// The index of a table's row element in the table's data, or none for any other element.
std::optional<std::int64_t> rowIndex(const platform::foundation::Id& element);
// The table view under a point in window coordinates, or none.
std::shared_ptr<platform::appkit::TableView> tableView(CGPoint point,
                                                       platform::appkit::Window& window);

}  // namespace Oculet::Mac
