// Making a window's runtime the way the window host and the headless runner do.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "live/source.h"
#include "runtime/runtime.h"
#include "runtime/setup.h"
#include "text/families.h"
#include "text/text_system.h"

namespace quarl::runtime {

struct WindowFor {
  std::optional<std::string> theme;  // "light" makes a light window; none or anything else dark
  std::string title;
  float width = 0;
  float height = 0;
  float scale = 1;
  std::span<const std::span<const std::uint8_t>> fonts;  // none: the built-in faces
  // The text and monospace family lists, unless the thread has chosen others.
  text::families::Pair families{"Inter", "monospace"};
};

inline bool dark_for(const std::optional<std::string>& theme) { return theme != "light"; }

// The window's text system, `with_text`, the title started, the window's waker installed.
template <class A, class V>
std::unique_ptr<Runtime> runtime_for(A state, V view, const WindowFor& window,
                                     std::function<void()> waker) {
  auto rt = std::make_unique<Runtime>(
      Runtime::with_text(std::move(state), std::move(view), dark_for(window.theme),
                         text::TextSystem::for_window(window.fonts, window.families), window.width,
                         window.height, window.scale));
  rt->set_up({.title = window.title, .live_waker = std::move(waker)});
  return rt;
}

}  // namespace quarl::runtime
