// Trees of sizes no real window has, as an application or a script can still make them: every
// pass completes, in time proportional to the tree.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "a11y/bridge.h"
#include "el/el.h"
#include "el/key_diagnostics.h"
#include "quarl_test/headless.h"
#include "quarl_test/small_stack.h"
#include "runtime/elements.h"
#include "runtime/types.h"

namespace hostile_sizes_test {

using quarl::el::El;

// Each element the only child of the next, `levels` deep, the leaf keyed.
El chain(std::size_t levels) {
  El e = El().key("leaf");
  for (std::size_t i = 0; i < levels; ++i) e = El().child(std::move(e));
  return e;
}

// Far deeper than the passes' frames fit into the thread's 512 KiB: each pass that recursed on
// the thread's own stack would overflow it.
TEST(DeepTrees, CommitFramesIntrospectionAndDropOnASmallStack) {
  constexpr std::size_t kLevels = 1500;
  quarl_test::on_small_stack(512 << 10, [] {
    {
      quarl_test::Headless h([](quarl::runtime::ViewContext&) { return chain(kLevels); }, 400, 300);
      h.commit(true);
      EXPECT_EQ(h.rt.nodes.size(), kLevels + 1);
      h.rt.frame(1.0 / 60);
      h.rt.frame(1.0 / 60);
      EXPECT_EQ(h.rt.elements().size(), kLevels + 1);
      const auto leaf = h.rt.node("leaf");
      ASSERT_TRUE(leaf.has_value());
      (void)h.rt.accessibility_tree();
      // Committed again, the nodes keep their ids and their paths.
      std::vector<quarl::runtime::types::NodeId> ids;
      for (const auto& n : h.rt.nodes) ids.push_back(n.id);
      const std::string leaf_path = h.rt.nodes[*leaf].path;
      h.commit(true);
      ASSERT_EQ(h.rt.nodes.size(), kLevels + 1);
      for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(h.rt.nodes[i].id, ids[i]) << i;
      EXPECT_EQ(h.rt.nodes[*leaf].path, leaf_path);
    }
    // A built tree dropped without a commit.
    { El deep = chain(20'000); }
  });
}

// A hundred thousand levels on the test's own thread: each node's path is 300,000 bytes long
// at the bottom, so paths copied per node would need about 15 GB.
TEST(DeepTrees, AHundredThousandLevelsCommitDrawListAndDrop) {
  constexpr std::size_t kLevels = 100'000;
  {
    quarl_test::Headless h([](quarl::runtime::ViewContext&) { return chain(kLevels); }, 400, 300);
    h.commit(true);
    ASSERT_EQ(h.rt.nodes.size(), kLevels + 1);
    h.rt.frame(1.0 / 60);
    const auto listed = h.rt.elements();
    ASSERT_EQ(listed.size(), kLevels + 1);
    const auto leaf = h.rt.node("leaf");
    ASSERT_TRUE(leaf.has_value());
    std::string leaf_path;
    for (std::size_t i = 0; i < kLevels; ++i) leaf_path += "#0/";
    leaf_path += "leaf";
    EXPECT_EQ(h.rt.nodes[*leaf].path, leaf_path);
    EXPECT_EQ(listed[*leaf].path, leaf_path);
    EXPECT_EQ(h.rt.nodes[kLevels / 2].path,
              std::string_view(leaf_path).substr(0, 3 * (kLevels / 2) + 2));
  }
  { El deep = chain(kLevels); }
}

TEST(DuplicateKeys, AHundredThousandSiblingsWithOneKeyAreRenamedAndWarnedOnce) {
  constexpr std::size_t kSiblings = 100'000;
  std::vector<El> children;
  children.reserve(kSiblings);
  for (std::size_t i = 0; i < kSiblings; ++i) children.push_back(El().key("hostile"));
  El column = El().children(std::move(children));

  const auto duplicates = quarl::el::key_diagnostics::repair(column);
  EXPECT_EQ(duplicates.size(), kSiblings - 1);
  const auto& kids = column.get_children();
  ASSERT_EQ(kids.size(), kSiblings);
  EXPECT_EQ(*kids[0].get_key(), "hostile");
  EXPECT_EQ(*kids[1].get_key(), "hostile#dup1");
  EXPECT_EQ(*kids[2].get_key(), "hostile#dup2");
  EXPECT_EQ(*kids[kSiblings - 1].get_key(), "hostile#dup" + std::to_string(kSiblings - 1));
  EXPECT_TRUE(quarl::el::key_diagnostics::clean(column));

  testing::internal::CaptureStderr();
  quarl::el::key_diagnostics::warn_once(duplicates);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "quarl: duplicate sibling key \"hostile\" under \"#0\": first at unknown (build with "
            "debug assertions for source locations), again at unknown (build with debug "
            "assertions for source locations); give siblings unique keys; the later one is "
            "renamed \"hostile#dupN\"\n");
}

}  // namespace hostile_sizes_test
