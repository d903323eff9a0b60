// The request sink every handler fills instead of touching the runtime.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "el/closure.h"
#include "quarl_motion/curve.h"
#include "quarl_motion/spring.h"
#include "popup_menu/popup_menu.h"
#include "runtime/reveal.h"
#include "runtime/scroll_offset.h"
#include "states/states.h"

namespace quarl::el::tx {

// Ordered: none < Close < Stronger. Only Close closes the window.
enum class WindowRequest : std::uint8_t { Close = 0, Stronger = 1 };

// A wake delay: whole seconds and nanoseconds.
struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;

  static Duration from(std::chrono::nanoseconds d) {
    const auto n = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
    return {n / 1'000'000'000u, static_cast<std::uint32_t>(n % 1'000'000'000u)};
  }
  // A delay in seconds: none for NaN, +infinity or more seconds than fit; a negative one is 0.
  static std::optional<Duration> checked(double s) {
    if (std::isnan(s)) return std::nullopt;
    if (!(s > 0)) return Duration{};
    if (s >= 18446744073709551616.0) return std::nullopt;  // 2^64, also +infinity
    double whole = std::floor(s);
    auto nanos = static_cast<std::uint64_t>(std::llround((s - whole) * 1e9));
    auto secs = static_cast<std::uint64_t>(whole);
    if (nanos >= 1'000'000'000u) {
      if (secs == UINT64_MAX) return std::nullopt;
      ++secs;
      nanos -= 1'000'000'000u;
    }
    return Duration{secs, static_cast<std::uint32_t>(nanos)};
  }
  double as_seconds() const { return static_cast<double>(seconds) + nanos / 1e9; }
  friend bool operator==(const Duration&, const Duration&) = default;
};

// The larger of two window requests, absent being least.
inline std::optional<WindowRequest> larger(std::optional<WindowRequest> a,
                                           std::optional<WindowRequest> b) {
  if (!a) return b;
  if (!b) return a;
  return *a < *b ? b : a;
}

class Tx {
 public:
  std::vector<std::pair<std::string, std::int32_t>> page_scrolls;
  std::vector<runtime::reveal::ScrollReveal> reveals;
  std::vector<runtime::scroll_offset::ScrollRequest> scrolls;
  std::vector<popup_menu::Call> popups;
  std::vector<Duration> wakes;
  std::optional<WindowRequest> window;
  // Everything shown at once: the commit takes no fast path.
  bool instant = false;
  // The next apply sets every value at once.
  bool snap = false;
  // A content-fitted window takes its new height at once.
  bool immediate_resize = false;
  // Motion of the whole transaction: the layout spring, the spring of sizes, or a full curve.
  std::optional<quarl_motion::spring::Spring> spring;
  std::optional<quarl_motion::spring::Spring> secondary_spring;
  std::optional<quarl_motion::curve::Anim> curve;

  void scroll_page(std::string_view key, std::int32_t pages) {
    page_scrolls.emplace_back(std::string(key), pages);
  }
  void scroll_into_view(std::string_view key) {
    reveals.push_back(runtime::reveal::ScrollReveal{std::string(key), std::nullopt, false, false});
  }
  void scroll_to_instant(std::string_view key, float x, float y) {
    scrolls.push_back(runtime::scroll_offset::ScrollRequest{std::string(key), x, y, std::nullopt,
                                                            false});
  }
  // `choice` takes (S&, optional chosen id, Tx&).
  template <class S = void, class F>
  void popup_menu(popup_menu::PopupMenu menu, std::string_view anchor, F choice) {
    using State = state_of<S, F>;
    popup_menu::Request request{
        std::move(menu), popup_menu::PopupAnchor(anchor),
        std::make_unique<popup_menu::Choice>(
            [f = std::move(choice)](states::States& states, std::optional<std::string> id,
                                    Tx& tx) mutable { f(states::downcast<State>(states), std::move(id), tx); }),
        0};
    popups.push_back(make_rc<std::optional<popup_menu::Request>>(std::move(request)));
  }
  void wake_after(std::chrono::nanoseconds delay) { wakes.push_back(Duration::from(delay)); }
  // A delay that names no time (NaN, +infinity) asks for nothing.
  void wake_after(double seconds) {
    if (auto d = Duration::checked(seconds)) wakes.push_back(*d);
  }
  void close_window() { window = larger(window, WindowRequest::Close); }
};

}  // namespace quarl::el::tx
