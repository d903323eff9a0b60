// A headless window of a view, run until nothing animates and then built once more: the frame's
// draw records as the paint tests read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "el/el.h"
#include "quarl_test/headless.h"
#include "render/instance.h"
#include "runtime/paint/build.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/route.h"
#include "runtime/state/window.h"

namespace quarl_test {

struct Settled {
  Headless h;
  Settled(std::function<quarl::el::El()> view, float width, float height, float scale)
      : h([view = std::move(view)](const quarl::runtime::ViewContext&) { return view(); }, width,
          height, scale) {
    settle();
  }
  quarl::runtime::WindowState& rt() { return h.rt; }
  void settle() {
    for (int k = 0; k < 240 && quarl::runtime::frame_split(rt(), 0, 1.0 / 60); ++k) {
    }
    quarl::runtime::build(rt());
  }
  std::uint32_t index(std::string_view key) {
    const std::optional<std::uint32_t> i =
        quarl::runtime::routing::node(rt().layout, rt().motion, key);
    EXPECT_TRUE(i.has_value()) << key;
    return i.value_or(0);
  }
  // The frame's records of one kind, in paint order.
  std::vector<quarl::render::Instance> of(float kind) const {
    std::vector<quarl::render::Instance> out;
    for (const quarl::render::Instance& r : h.rt.paint.instances) {
      if (r.is(kind)) out.push_back(r);
    }
    return out;
  }
  std::size_t count(float kind) const {
    std::size_t n = 0;
    for (const quarl::render::Instance& r : h.rt.paint.instances) n += r.is(kind);
    return n;
  }
};

}  // namespace quarl_test
