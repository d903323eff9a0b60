// Trees of sizes no real window has, as an application or a script can still make them: every
// pass completes, in time proportional to the tree.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "a11y/bridge.h"
#include "el/el.h"
#include "el/key_diagnostics.h"
#include "quarl_test/drive.h"
#include "quarl_test/headless.h"
#include "quarl_test/small_stack.h"
#include "runtime/a11y/walk.h"
#include "runtime/commit/relayout.h"
#include "runtime/commit/system_text.h"
#include "runtime/focus/elements.h"
#include "runtime/pipeline/frame_step.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "text/text_system.h"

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
      EXPECT_EQ(quarl_test::drive::nodes(h.rt).size(), kLevels + 1);
      quarl::runtime::frame(h.rt, 1.0 / 60);
      quarl::runtime::frame(h.rt, 1.0 / 60);
      EXPECT_EQ(quarl::runtime::elements::all(h.rt).size(), kLevels + 1);
      const auto leaf = quarl_test::drive::node(h.rt, "leaf");
      ASSERT_TRUE(leaf.has_value());
      (void)quarl::runtime::accessibility_tree(h.rt);
      // Committed again, the nodes keep their ids and their paths.
      std::vector<quarl::runtime::types::NodeId> ids;
      for (const auto& n : quarl_test::drive::nodes(h.rt)) ids.push_back(n.id);
      const std::string leaf_path = quarl_test::drive::nodes(h.rt)[*leaf].path;
      h.commit(true);
      ASSERT_EQ(quarl_test::drive::nodes(h.rt).size(), kLevels + 1);
      for (std::size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(quarl_test::drive::nodes(h.rt)[i].id, ids[i]) << i;
      EXPECT_EQ(quarl_test::drive::nodes(h.rt)[*leaf].path, leaf_path);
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
    ASSERT_EQ(quarl_test::drive::nodes(h.rt).size(), kLevels + 1);
    quarl::runtime::frame(h.rt, 1.0 / 60);
    const auto listed = quarl::runtime::elements::all(h.rt);
    ASSERT_EQ(listed.size(), kLevels + 1);
    const auto leaf = quarl_test::drive::node(h.rt, "leaf");
    ASSERT_TRUE(leaf.has_value());
    std::string leaf_path;
    for (std::size_t i = 0; i < kLevels; ++i) leaf_path += "#0/";
    leaf_path += "leaf";
    EXPECT_EQ(quarl_test::drive::nodes(h.rt)[*leaf].path, leaf_path);
    EXPECT_EQ(listed[*leaf].path, leaf_path);
    EXPECT_EQ(quarl_test::drive::nodes(h.rt)[kLevels / 2].path,
              std::string_view(leaf_path).substr(0, 3 * (kLevels / 2) + 2));
  }
  // (A built tree dropped without a commit is the small stack's case above.)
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

// The siblings committed: the repair runs inside the commit and says so once (the hundred
// thousand are the case above; a thousand show the commit's part).
TEST(DuplicateKeys, AThousandSiblingsWithOneKeyCommitWarningOnce) {
  constexpr std::size_t kSiblings = 1'000;
  quarl_test::Headless h(
      [](quarl::runtime::ViewContext&) {
        std::vector<El> children;
        children.reserve(kSiblings);
        for (std::size_t i = 0; i < kSiblings; ++i) children.push_back(El().key("x"));
        return El().children(std::move(children));
      },
      400, 300);
  testing::internal::CaptureStderr();
  h.commit(true);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(quarl_test::drive::nodes(h.rt).size(), kSiblings + 1);
  EXPECT_EQ(quarl_test::drive::nodes(h.rt)[1].path, "#0/x");
  EXPECT_EQ(quarl_test::drive::nodes(h.rt)[2].path, "#0/x#dup1");
  EXPECT_EQ(quarl_test::drive::nodes(h.rt)[kSiblings].path,
            "#0/x#dup" + std::to_string(kSiblings - 1));
  std::size_t warnings = 0;
  for (std::size_t at = said.find("duplicate sibling key"); at != std::string::npos;
       at = said.find("duplicate sibling key", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 1u) << said;
}

std::string long_words(std::size_t chars) {
  static const std::string kWords = "the quick brown fox jumps over the lazy dog ";
  std::string s;
  s.reserve(chars + kWords.size());
  while (s.size() < chars) s += kWords;
  s.resize(chars);
  return s;
}

// A text laid out in a box `width` points wide, as a node's text is.
quarl::runtime::types::Node laid_text(quarl::runtime::text_layout::SystemText& system,
                                      std::string text, bool elide, bool wrap, std::uint64_t clamp,
                                      float width) {
  quarl::runtime::types::Node node;
  quarl::el::text_spec::TextSpec spec(std::move(text));
  spec.elide = elide;
  spec.wrap = wrap;
  spec.elision = clamp;
  node.text.emplace(std::move(spec));
  node.rect = {0, 0, width, 20};
  quarl::runtime::relayout::lay_out_text_in_place(system, node, 1);
  return node;
}

// Long texts cut and wrapped show what their first few thousand bytes show: those are laid
// out the slow way, as any text is, and the cut or the lines before the last must agree. The
// texts are thirty times their prefix and more.
TEST(LongTexts, TruncatedClampedAndWrappedAsTheirPrefixes) {
  quarl::text::TextSystem system{{}, {"Inter", "monospace"}};
  quarl::runtime::text_layout::SystemText text(system);
  struct Case {
    const char* name;
    std::string text;
    bool elide;
    bool wrap;
    std::uint64_t clamp;
    float width;
  };
  const std::string paragraph = long_words(100'000);
  const Case cases[] = {
      {"a paragraph truncated", paragraph, true, false, 0, 100},
      {"a paragraph clamped to two lines", paragraph, false, true, 2, 100},
      {"a word wrapped", std::string(100'000, 'w'), false, true, 0, 300},
  };
  for (const Case& c : cases) {
    const auto whole = laid_text(text, c.text, c.elide, c.wrap, c.clamp, c.width);
    const auto prefix = laid_text(text, c.text.substr(0, 3'000), c.elide, c.wrap, c.clamp, c.width);
    ASSERT_TRUE(whole.text_layout && prefix.text_layout) << c.name;
    const auto& lines = whole.text_layout->lines();
    const auto& prefix_lines = prefix.text_layout->lines();
    if (c.elide || c.clamp > 0) {
      // Cut at the same byte, the rest of each text left out.
      ASSERT_TRUE(whole.elision && prefix.elision) << c.name;
      EXPECT_EQ(whole.elision->start, prefix.elision->start) << c.name;
      EXPECT_EQ(whole.elision->end, c.text.size()) << c.name;
      EXPECT_EQ(whole.text_layout->text(), prefix.text_layout->text()) << c.name;
      EXPECT_EQ(lines.size(), prefix_lines.size()) << c.name;
      continue;
    }
    EXPECT_FALSE(whole.elision.has_value()) << c.name;
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back().end, c.text.size()) << c.name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].start, i ? lines[i - 1].end : 0) << c.name << " " << i;
      ASSERT_LE(lines[i].advance, c.width) << c.name << " " << i;
    }
    ASSERT_GT(prefix_lines.size(), 2u) << c.name;
    for (std::size_t i = 0; i + 1 < prefix_lines.size(); ++i) {
      EXPECT_EQ(lines[i].start, prefix_lines[i].start) << c.name << " " << i;
      EXPECT_EQ(lines[i].end, prefix_lines[i].end) << c.name << " " << i;
    }
  }
}

}  // namespace hostile_sizes_test
