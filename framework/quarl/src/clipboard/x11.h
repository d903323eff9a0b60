// The system board on Linux: the X11 CLIPBOARD selection, on a connection and an unmapped window
// of the clipboard worker's own.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "clipboard/clipboard.h"

namespace quarl::clipboard::x11 {

inline constexpr std::size_t kMaxText = 67'108'864;
inline constexpr std::size_t kMaxMarkup = 4'194'304;  // HTML and RTF
// The longest any one transfer from another owner may take, INCR chunks included.
inline constexpr std::chrono::seconds kTransferLimit{1};

// None when no display can be opened. `clock` bounds the transfers.
std::unique_ptr<Backend> open(Clock clock = {});

}  // namespace quarl::clipboard::x11
