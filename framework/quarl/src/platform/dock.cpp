#include "platform/dock.h"

#include <utility>

namespace quarl::platform::macos {

void set_dock_icon(bool show) {
  native::Native& kit = native::current();
  if (!kit.main_thread()) return;
  kit.set_activation_policy(show ? 0 : 1);
}

}  // namespace quarl::platform::macos

namespace quarl::platform::app_icon {

std::optional<native::Image> decode(std::span<const std::uint8_t> bytes) {
  std::optional<native::Image> image = native::current().image_from_data(bytes);
  if (!image || image->width == 0 || image->height == 0) return std::nullopt;
  return image;
}

void apply() {
  native::Native& kit = native::current();
  if (!kit.main_thread()) return;
  std::optional<std::vector<std::uint8_t>> bytes;
  {
    // A lock poisoned by a stopped thread does not exist here: a mutex is released on unwind.
    const std::lock_guard held(PENDING.mutex);
    bytes = std::exchange(PENDING.bytes, std::nullopt);
  }
  if (!bytes) return;
  if (std::optional<native::Image> image = decode(*bytes)) kit.set_application_icon(*image);
}

}  // namespace quarl::platform::app_icon

namespace quarl::platform::main_queue {
namespace {
std::mutex poster_mutex;
Poster& poster() {
  static Poster p;
  return p;
}
}  // namespace

void set_poster(Poster p) {
  const std::lock_guard held(poster_mutex);
  poster() = std::move(p);
}

void on_main(Work work) {
  Poster post;
  {
    const std::lock_guard held(poster_mutex);
    post = poster();
  }
  if (post)
    post(std::move(work));
  else
    native::current().post_main(std::move(work));
}

}  // namespace quarl::platform::main_queue
