/*
 * Checks that an element's channels are announced once, sent again only on a change and ended when
 * the element is renamed or goes, and that a scene's quality counts its edges. The channel test
 * keeps one trace throughout, so each expected string depends on the calls before it.
 */
#include <gtest/gtest.h>

#include <string>

#include "tooling/trace.h"

namespace {

using Trace = quarl::tooling::trace::ElementChannels;

TEST(ToolingTrace, ElementChannelsFollowTheElement) {
  Trace trace;
  std::string line;
  trace.element_channels(3, "card", 0.95f, 0);
  trace.write_channels(line);
  EXPECT_EQ(line,
            ",\"cm\":[{\"id\":1,\"name\":\"card.scale\",\"kind\":\"position\", \"owner\":3,"
            "\"unit\":\"ratio\"},{\"id\":2,\"name\":\"card.blur\",\"kind\":\"position\", "
            "\"owner\":3,\"unit\":\"pt\"}],\"c\":[[1,0.95],[2,0]]");
  line.clear();
  trace.element_channels(3, "card", 0.95f, 0);
  trace.write_channels(line);
  EXPECT_EQ(line, "");
  // Renamed: the old channels stop, the new ones are announced.
  trace.element_channels(3, "list/card", 1, 0);
  trace.write_channels(line);
  EXPECT_EQ(line,
            ",\"cm\":[{\"id\":3,\"name\":\"list/card.scale\",\"kind\":\"position\", "
            "\"owner\":3,\"unit\":\"ratio\"},{\"id\":4,\"name\":\"list/card.blur\",\"kind\":"
            "\"position\", \"owner\":3,\"unit\":\"pt\"}],\"c\":[[3,1],[4,0]],\"cg\":[1,2]");
  line.clear();
  trace.element_gone(3);
  // The repeat must add nothing: ids 3 and 4 are listed once, and 1 and 2 already ended with the
  // rename.
  trace.element_gone(3);
  trace.write_channels(line);
  EXPECT_EQ(line, ",\"cg\":[3,4]");
}

TEST(ToolingTrace, QualityFromTheScene) {
  quarl_motion::scene::Scene scene;
  EXPECT_EQ(Trace::quality(scene).scene_edges, 0u);
  quarl_motion::scene::Insertion in;
  in.frame = {10.3f, 2, 30, 30};
  scene.insert(quarl_motion::props::NodeId{1}, in, false);
  scene.frame();
  const auto q = Trace::quality(scene);
  // One box has four edges.
  EXPECT_EQ(q.scene_edges, 4u);
  EXPECT_LT(q.position_error_px, 1.0f / 64);
}

}  // namespace
