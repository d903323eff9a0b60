#include "platform/native.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <png.h>

#include <mutex>
#include <utility>
#include <vector>

namespace quarl::platform::native {

bool Native::main_thread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }
std::optional<std::string> Native::default_string(std::string_view) { return std::nullopt; }
bool Native::default_bool(std::string_view) { return false; }
std::optional<std::int64_t> Native::preferred_scroller_style() { return std::nullopt; }
bool Native::reduce_motion() { return false; }
// Linux desktops move Tab through every control, not only through text and lists.
bool Native::full_keyboard_access() { return true; }
// The kit's documented default; no system setting is read here.
double Native::double_click_interval() { return 0.5; }
std::optional<Rgba> Native::system_colour(std::string_view, std::string_view) {
  return std::nullopt;
}
void Native::observe(std::string_view, std::function<void()>) {}
void Native::redisplay_windows() {}
bool Native::app_hidden() { return false; }
void Native::unhide() {}
void Native::set_activation_policy(int) {}
std::optional<Image> Native::image_from_data(std::span<const std::uint8_t> bytes) {
  // This build reads PNG, through libpng.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (bytes.empty() || !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return Image{image.width, image.height, std::move(pixels)};
}
void Native::set_application_icon(const Image&) {}
std::optional<std::string> Native::delegate_class() { return std::nullopt; }
bool Native::delegate_responds(std::string_view) { return false; }
bool Native::add_delegate_method(std::string_view, std::string_view, ReopenMethod) { return false; }
void Native::reset_delegate() {}
// No main queue of its own: the work runs where it is posted from, as on the main thread.
void Native::post_main(std::function<void()> work) { work(); }

namespace {

std::mutex form_mutex;
std::shared_ptr<Native>& form() {
  static std::shared_ptr<Native> f = std::make_shared<Native>();
  return f;
}

}  // namespace

Native& current() {
  const std::lock_guard held(form_mutex);
  // The installed form stays alive while it is current; tests replace it only between uses.
  return *form();
}

std::shared_ptr<Native> install(std::shared_ptr<Native> next) {
  const std::lock_guard held(form_mutex);
  if (!next) next = std::make_shared<Native>();
  return std::exchange(form(), std::move(next));
}

}  // namespace quarl::platform::native
