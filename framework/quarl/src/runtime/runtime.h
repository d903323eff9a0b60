// The window's runtime as hosts and applications reach it: a window's state behind entry points
// for its frames, the events it hears, the requests it makes of its host and what hosts read of
// it. The state itself (runtime/window_state.h) stays the runtime's own.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "quarl_motion/spring.h"
#include "runtime/state/app_state.h"

namespace quarl::render {
struct Instance;
}
namespace quarl::text {
class TextSystem;
}
namespace quarl::runtime::elements {
struct ElementInfo;
}
namespace quarl::runtime::system_settings {
struct ScrollBarHost;
}
namespace quarl::frame::surface_stats {
struct Shared;
}
namespace quarl::titlebar::caption {
enum class Button : std::uint8_t;
struct State;
}  // namespace quarl::titlebar::caption

namespace quarl::runtime {

struct WindowState;

class Runtime {
 public:
  // A window's runtime: the scene at `scale`, the state and text system moved in. It runs in
  // virtual time until a frame clock starts it.
  template <class A, class V, class Text = text::TextSystem>
  static Runtime with_text(A state, V view, bool dark, Text text, float width, float height,
                           float scale) {
    return Runtime(AppState::of<A>(std::move(state)), erase<A>(std::move(view)), dark,
                   std::move(text), width, height, scale);
  }
  // A runtime without a window's theme or fonts (the key-cast overlay's): dark, a text system with
  // no extra fonts and "Inter" in both family slots, and the host's 32-bit `setting` stored.
  template <class A, class V, class Text = text::TextSystem>
  static Runtime create(A state, V view, std::uint32_t setting, float width, float height,
                        float scale) {
    return Runtime(AppState::of<A>(std::move(state)), erase<A>(std::move(view)), true,
                   Text{{}, {"Inter", "Inter"}}, width, height, scale, setting);
  }
  // The view over a state of type `A`, behind the erased state.
  template <class A, class V>
  static View erase(V view) {
    return [v = std::move(view)](AppState& s, ViewContext& cx) mutable { return v(s.as<A>(), cx); };
  }
  Runtime(AppState state, View view, bool dark, text::TextSystem text, float width, float height,
          float scale, std::uint32_t setting = 0);
  Runtime(Runtime&&) noexcept;
  Runtime& operator=(Runtime&&) noexcept;
  ~Runtime();

  // Installs the window's real waker in place of the one that does nothing.
  void set_live_waker(std::function<void()> waker);
  // The window title the runtime starts from.
  void start_title(std::string_view title);
  // The window fits its content: its height follows the content's.
  void set_fits_content(bool fits);
  // The application's hook for the window gaining or losing key focus.
  void set_focus_hook(FocusFn hook);
  // The application's hook run at each frame and timer wake; true when the view must be built
  // again.
  void set_frame_poll(std::optional<Poll> poll);
  // Collects the warnings of each frame for the tree dump.
  void collect_warnings();

  // ---- What the host tells the runtime (each marks it dirty when it changes what a frame
  // shows) ----
  // Something outside the runtime changed what the next frame shows: it commits again.
  void mark_dirty();
  // As `mark_dirty`, and the frame paints anew even where its draw list is unchanged.
  void repaint();
  void set_dark(bool dark);
  void set_reduced_motion(bool reduced);
  void set_full_keyboard_access(bool on);
  // Light and dark accent and focus colours, RGBA each; a component that is not a number never
  // counts as unchanged.
  void set_system_accent(const std::array<float, 16>& accent);
  // The scroll-bar preference; the host's id stays.
  void set_scroll_bar_host(const system_settings::ScrollBarHost& bars);
  const system_settings::ScrollBarHost& scroll_bar_host() const;
  void set_double_click_interval(double seconds);
  void set_transparent(bool transparent);
  void set_materials_attached(bool attached);
  // The window's inner position, screen pixels.
  void set_screen_origin(std::array<std::int32_t, 2> at);
  void set_pointer(std::array<float, 2> at);
  // The frame clock starts (or restarts) at `at`; its latest reading.
  void start_clock(std::chrono::steady_clock::time_point at);
  void set_frame_time(std::chrono::steady_clock::time_point at);
  void set_surface_stats(std::shared_ptr<quarl::frame::surface_stats::Shared> stats);
  // The caption bar's state.
  const quarl::titlebar::caption::State& caption() const;
  // The pointer is over (`pointer` hovered or pressed) a caption button, or over none (0).
  void point_caption(std::uint8_t pointer, quarl::titlebar::caption::Button button);
  // The window lost every key it held: none will be heard going up.
  void release_keys();
  // The content's height as a window that fits its content measures it.
  float fitted_content_height();

  // ---- What the runtime asks of the host ----
  // A minimize the handlers asked for, taken; and one asked for again (held for later).
  bool take_minimize();
  void request_minimize();
  // The size a window that fits its content asks for when its content's height changed, and how
  // the host follows it: with the spring, or at once without one.
  struct ResizeRequest {
    std::array<float, 2> size{};
    std::optional<quarl_motion::spring::Spring> spring;
  };
  std::optional<ResizeRequest> take_resize_request();

  // ---- Frames ----
  // A stand-alone frame of `dt` seconds; whether the window keeps animating.
  bool frame(double dt);
  // Runs an application hook in a transaction of its own; the next frame carries out what it
  // asked for.
  void in_transaction(const std::function<void(AppState&, el::tx::Tx&)>& hook);
  // Runs an update another thread queued; whether the window must redraw.
  bool update_if(std::move_only_function<bool(AppState&, el::tx::Tx&)> update);

  // ---- Reads ----
  std::array<float, 2> viewport() const;
  float scale() const;
  // The application's state.
  const AppState& app_state() const;
  // What the last frame drew: its draw list, in the glyph atlas of the text system.
  std::span<const render::Instance> instances() const;
  text::TextSystem& text();
  // The colour the frame is cleared to, premultiplied; encoded when the runtime blends in sRGB.
  std::array<float, 4> clear_color() const;
  bool srgb_blend() const;
  // None for a transparent window or a root fill at most half opaque.
  std::optional<bool> backdrop_dark() const;
  // Every element the last frame presented.
  std::vector<elements::ElementInfo> elements() const;

 private:
  friend WindowState& state_of(Runtime& rt);
  std::unique_ptr<WindowState> state_;
};

}  // namespace quarl::runtime
