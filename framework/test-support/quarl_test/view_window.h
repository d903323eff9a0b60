// A window's runtime over a view rebuilt from a function at every commit, driven through real
// frames in virtual time. Header only.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "el/el.h"
#include "quarl_test/drive.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/runtime.h"
#include "runtime/state/route.h"
#include "runtime/state/window.h"
#include "text/text_system.h"

namespace drive = quarl_test::drive;

namespace quarl_test {

struct ViewWindow {
  struct State {
    std::function<quarl::el::El()> build;
  };
  explicit ViewWindow(std::function<quarl::el::El()> build, float scale = 1, float width = 400,
                      float height = 300)
      : runtime(quarl::runtime::Runtime::with_text(
            State{std::move(build)},
            [](State& s, quarl::runtime::ViewContext&) { return s.build(); }, true,
            quarl::text::TextSystem{{}, {"Inter", "monospace"}}, width, height, scale)),
        rt(quarl::runtime::state_of(runtime)) {
    settle();
  }
  quarl::runtime::Runtime runtime;
  // Its record, as the driver takes it.
  quarl::runtime::WindowState& rt;

  // A second of frames: entrances land and the frame's actions run.
  void settle() {
    for (int k = 0; k < 4; ++k) quarl::runtime::frame(rt, 0.25);
  }
  // The view runs again.
  void rebuild() {
    drive::mark_dirty(rt);
    settle();
  }
  // The node the key names; fails the test's precondition when there is none.
  std::uint32_t at(std::string_view key) const {
    return quarl::runtime::routing::node(rt.layout, rt.motion, key).value();
  }
};

}  // namespace quarl_test
