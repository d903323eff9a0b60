// A window's root element follows a new window size at once, while what it holds moves by its
// springs: a window that grows shows its new area in the first frame after.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "el/el.h"
#include "quarl_test/drive.h"
#include "runtime/host_input.h"
#include "runtime/runtime.h"
#include "runtime/runtime_for.h"
#include "runtime/state/types.h"

namespace root_resize_test {

namespace drive = quarl_test::drive;
using quarl::Rect;

struct Growing {};

quarl::el::El grown_view(Growing&, const quarl::runtime::ViewContext&) {
  using quarl::el::El;
  return El()
      .key("root")
      .fill({0.2f, 0.3f, 0.4f, 1})
      .padding(10)
      .child(El().key("inner").fill({0.9f, 0.5f, 0.1f, 1}).grow(1));
}

TEST(RootResize, TheRootTakesANewWindowSizeInTheNextFrameItsChildrenSpring) {
  std::unique_ptr<quarl::runtime::Runtime> rt = quarl::runtime::runtime_for(
      Growing{}, grown_view, quarl::runtime::WindowFor{std::nullopt, "grow", 400, 300, 1, {}},
      [] {});
  rt->set({.clock_start = std::chrono::steady_clock::now()});
  rt->set_visible(true);
  for (int i = 0; i < 600 && rt->frame(1.0 / 60); ++i) {
  }
  ASSERT_TRUE(rt->set_viewport(600, 450, 1));
  rt->frame(1.0 / 60);
  const auto& state = drive::of(*rt);
  const auto& nodes = drive::nodes(state);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(*drive::scene_frame(state, nodes[0].id.value), Rect(0, 0, 600, 450));
  // The child is on its way from 380 x 280 to 580 x 430, not there yet.
  const Rect inner = *drive::scene_frame(state, nodes[1].id.value);
  EXPECT_GT(inner.w, 380);
  EXPECT_LT(inner.w, 580);
}

}  // namespace root_resize_test
