// The application's Dock icon and icon image, and work posted to the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/native.h"

namespace quarl::platform::macos {

// Main thread, else nothing: the regular activation policy with an icon, the accessory one
// without.
void set_dock_icon(bool show);

}  // namespace quarl::platform::macos

namespace quarl::platform::app_icon {

// Icon bytes waiting for the application to exist; filled from any thread.
struct Pending {
  std::mutex mutex;
  std::optional<std::vector<std::uint8_t>> bytes;
};
inline Pending PENDING;

// The image the bytes hold; none when they do not decode or give no pixels.
std::optional<native::Image> decode(std::span<const std::uint8_t> bytes);
// Main thread: takes the pending bytes and, when they decode, makes them the application's icon.
void apply();

}  // namespace quarl::platform::app_icon

namespace quarl::platform::main_queue {

using Work = std::function<void()>;
using Poster = std::function<void(Work)>;

// Posts the work to the main thread and returns at once: through the running event loop's queue
// while one is installed, else the platform's main queue.
void on_main(Work work);
// The event loop's queue (none when it ends).
void set_poster(Poster poster);

}  // namespace quarl::platform::main_queue
