// Key paths that share their bytes read as the texts they stand for, whatever order their
// relatives were made and dropped in.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/state/key_path.h"

namespace key_path_test {

using quarl::runtime::types::KeyPath;

// Each path next to the text it must read as.
struct KeyPathPair {
  KeyPath path;
  std::string text;
};

void expect_reads(const std::vector<KeyPathPair>& made) {
  for (const KeyPathPair& m : made) {
    EXPECT_EQ(m.path.view(), m.text);
    EXPECT_EQ(m.path.size(), m.text.size());
    EXPECT_EQ(m.path.hash(), KeyPath::hash_text(m.text)) << m.text;
    EXPECT_TRUE(m.path == KeyPath(m.text)) << m.text;
  }
}

TEST(KeyPathSharing, ChildrenSiblingsAndCousinsReadAsTheirTexts) {
  // Three children at every level, the next level under a different one each time: a sibling
  // must not overwrite bytes its elder siblings' descendants read, in a buffer shared or not.
  std::vector<KeyPathPair> made;
  made.push_back({KeyPath("#0"), "#0"});
  std::size_t spine = 0;
  for (std::size_t level = 0; level < 40; ++level) {
    const KeyPath parent = made[spine].path;  // a copy: `made` grows below
    const std::string at = made[spine].text;
    for (const char* segment : {"/#1", "/wide-key-of-a-row", "/#0"})
      made.push_back({KeyPath::extend(parent, at + segment), at + segment});
    spine = made.size() - 1 - level % 3;
  }
  expect_reads(made);
  // Made again from its parent, a path shares the bytes already there.
  const std::size_t last = made.size() - 1;
  const KeyPath again = KeyPath::extend(made[spine].path, made[spine].text + "/#0");
  const KeyPath first = KeyPath::extend(made[spine].path, made[spine].text + "/#0");
  EXPECT_EQ(again.data(), first.data());
  EXPECT_EQ(again.view(), made[spine].text + "/#0");
  // Dropping half of them leaves the others intact.
  std::vector<KeyPathPair> kept;
  for (std::size_t i = 0; i <= last; ++i)
    if (i % 2 == 0) kept.push_back(std::move(made[i]));
  made.clear();
  expect_reads(kept);
}

TEST(KeyPathSharing, CopiesMovesAndComparisons) {
  const KeyPath parent("#0/#0/#0/#0/#0/#0/#0");
  const KeyPath a = KeyPath::extend(parent, "#0/#0/#0/#0/#0/#0/#0/x");
  const KeyPath b = KeyPath::extend(parent, "#0/#0/#0/#0/#0/#0/#0/y");
  KeyPath c = a;
  EXPECT_EQ(c, a);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, "#0/#0/#0/#0/#0/#0/#0/x");
  EXPECT_NE(a, "#0/#0/#0/#0/#0/#0/#0/");
  KeyPath moved = std::move(c);
  EXPECT_TRUE(c.empty());  // NOLINT(bugprone-use-after-move): moved-from paths are empty
  EXPECT_EQ(moved, a);
  moved = b;
  EXPECT_EQ(moved, b);
  moved.clear();
  EXPECT_EQ(moved, "");
  EXPECT_EQ(moved.hash(), KeyPath::hash_text(""));
  EXPECT_EQ("at " + a, "at #0/#0/#0/#0/#0/#0/#0/x");
  EXPECT_EQ(std::string(KeyPath("short")), "short");

  // A map keyed by paths answers lookups by text.
  quarl::runtime::types::KeyPathMap<int> ids;
  ids.emplace(a, 1);
  ids.emplace(KeyPath("k"), 2);
  EXPECT_EQ(ids.find(std::string_view("#0/#0/#0/#0/#0/#0/#0/x"))->second, 1);
  EXPECT_EQ(ids.find(std::string("k"))->second, 2);
  EXPECT_EQ(ids.find(b), ids.end());
}

}  // namespace key_path_test
