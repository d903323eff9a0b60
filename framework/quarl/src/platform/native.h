// The system operations the platform layer asks for, shaped as the desktop's application kit
// offers them: user defaults, system colours under an appearance, notifications, the application
// object and its delegate, the main queue. This build's own form answers as that kit does when a
// feature is unavailable (nothing read, nothing observed); tests install a form of their own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarl::platform::native {

using Rgba = std::array<float, 4>;

// An image the kit read from encoded bytes.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const void> pixels;  // the kit's own representation
};

// The method added to the application delegate for a Dock click: given whether windows are
// visible, the answer for the kit.
using ReopenMethod = std::function<bool(bool has_visible)>;

class Native {
 public:
  virtual ~Native() = default;

  // The process's first thread, where every kit call below is made.
  virtual bool main_thread();

  // ---- Preferences ----
  // standardUserDefaults stringForKey: / boolForKey:
  virtual std::optional<std::string> default_string(std::string_view key);
  virtual bool default_bool(std::string_view key);
  // NSScroller preferredScrollerStyle (1: overlay); none when unavailable.
  virtual std::optional<std::int64_t> preferred_scroller_style();
  virtual bool reduce_motion();
  virtual bool full_keyboard_access();
  // NSEvent doubleClickInterval, seconds.
  virtual double double_click_interval();
  // An NSColor class colour (by selector) under a named appearance, in sRGB; none when either
  // does not resolve.
  virtual std::optional<Rgba> system_colour(std::string_view selector, std::string_view appearance);

  // ---- Notifications ----
  // addObserverForName: name object: nil queue: nil usingBlock: block
  virtual void observe(std::string_view name, std::function<void()> block);
  // setNeedsDisplay: YES on the content view of every window of the application.
  virtual void redisplay_windows();

  // ---- The application object ----
  virtual bool app_hidden();
  virtual void unhide();
  // setActivationPolicy: 0 regular, 1 accessory
  virtual void set_activation_policy(int policy);
  // initWithData: over the bytes; none when the kit cannot read them.
  virtual std::optional<Image> image_from_data(std::span<const std::uint8_t> bytes);
  virtual void set_application_icon(const Image& image);

  // ---- The application delegate ----
  // The delegate's class name; none without a delegate.
  virtual std::optional<std::string> delegate_class();
  virtual bool delegate_responds(std::string_view selector);
  // class_addMethod on the delegate's class; false when the runtime refused.
  virtual bool add_delegate_method(std::string_view selector, std::string_view types,
                                   ReopenMethod method);
  // setDelegate: with the same object, so that the kit notices an added method.
  virtual void reset_delegate();

  // ---- The main queue ----
  // dispatch_async_f on the main queue; returns at once.
  virtual void post_main(std::function<void()> work);
};

// The process's form: this build's own until a test installs another.
Native& current();
// Installs `form` (none: this build's own again); returns the one it replaced.
std::shared_ptr<Native> install(std::shared_ptr<Native> form);

}  // namespace quarl::platform::native
