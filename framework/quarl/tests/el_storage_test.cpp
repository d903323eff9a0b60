#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "color/color.h"
#include "el/el.h"
#include "quarl_base/pool.h"
#include "quarl_test/alloc.h"
#include "quarl_test/drive.h"
#include "runtime/state/types.h"
#include "text/icon.h"

namespace {

using quarl::el::El;

const quarl::text::icon::IconSource kStorageDot{"dot", "<circle cx=\"12\" cy=\"12\" r=\"4\"/>", 24};

// Rows of a label, an icon with a hover look and a group of cells: 1 + rows * 9 elements.
El storage_tree(int rows) {
  std::vector<El> list;
  list.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    std::vector<El> cells;
    cells.reserve(6);
    for (int c = 0; c < 6; ++c) cells.push_back(El().size(4, 4).fill({0.2f, 0.3f, 0.8f, 1}));
    list.push_back(El().key("row-" + std::to_string(r))
                       .hover({1, 1, 1, 0.1f})
                       .child(quarl::el::icon(kStorageDot, 12))
                       .child(El().gap(2).children(std::move(cells))));
  }
  return El().key("list").children(std::move(list));
}

std::string keys_of(const El& e) {
  std::string out = e.get_key().value_or("-");
  for (const El& c : e.get_children()) out += "(" + keys_of(c) + ")";
  return out;
}

TEST(ElStorage, ABuildTakesTheBlocksTheLastOneGaveBack) {
  { El warm = storage_tree(100); }
  const std::size_t held = quarl::pool::held();
  ASSERT_GE(held, 900u);
  quarl_test::AllocationCounter allocs;
  El tree = storage_tree(100);
  // Every element and its boxes came from the lists; what the heap gave are the child lists.
  EXPECT_GE(allocs.blocks() - allocs.count(), 901u + 2 * 100u);
  EXPECT_LE(allocs.count(), 3u * 100u + 2u);
  EXPECT_LE(quarl::pool::held(), held - 901u);
  tree = El();
  EXPECT_GE(quarl::pool::held(), held);
}

// What outlives the tree it was built in: a subtree taken out, a clone sharing the counted parts,
// an element given its own descendant. ASan runs see any read of storage given back.
TEST(ElStorage, WhatOutlivesItsTreeKeepsItsStorage) {
  El tree = storage_tree(3);
  El row = std::move(tree.children_mut()[1]);
  const El copy = tree.clone();
  tree = El();
  EXPECT_EQ(keys_of(row), "row-1(-)(-(-)(-)(-)(-)(-)(-))");
  EXPECT_EQ(row.get_children()[0].paint().visual->icon, &kStorageDot);
  EXPECT_EQ(copy.get_children()[2].paint().hover_color.a, 0.1f);
  EXPECT_EQ(copy.get_children()[0].get_children()[0].paint().visual->icon, &kStorageDot);

  El nested = storage_tree(2);
  nested = std::move(nested.children_mut()[0]);
  EXPECT_EQ(keys_of(nested), "row-0(-)(-(-)(-)(-)(-)(-)(-))");
  nested = std::move(nested).key("again");
  EXPECT_EQ(*nested.get_key(), "again");
}

// A child taken out leaves an empty element in its place, as any moved-from element reads: the
// tree still builds on, commits and lays out, and a moved-from element built on again is a new one.
TEST(ElStorage, ATreeWithAChildTakenOutStillCommits) {
  quarl_test::Headless h(
      [](const quarl::runtime::ViewContext&) {
        El tree = El().key("root").child(El().key("a").size(10, 10)).child(El().key("b"));
        const El taken = std::move(tree.children_mut()[0]);
        El emptied = El().key("c");
        El moved = std::move(emptied);
        El built_on = El().key("d");
        El away = std::move(built_on);
        // The moved-from elements themselves are the case.
        // NOLINTBEGIN(bugprone-use-after-move)
        built_on = std::move(built_on).key("e").size(8, 8).child(El().key("f"));
        return std::move(tree).child(std::move(emptied)).child(std::move(built_on));
        // NOLINTEND(bugprone-use-after-move)
      },
      100, 100, 1);
  h.commit();
  std::string keys;
  for (const quarl::runtime::types::Node& n : quarl_test::drive::nodes(h.rt))
    keys += n.key.value_or("-") + " ";
  EXPECT_EQ(keys, "root - b - e f ");
}

// Built on one thread, dropped on another that then ends: its blocks go back to the heap there.
TEST(ElStorage, ATreeDroppedOnAnotherThreadLeavesNothingHeld) {
  El tree = storage_tree(20);
  std::size_t held_there = 1;
  std::thread([&] {
    { El taken = std::move(tree); }
    EXPECT_GE(quarl::pool::held(), 181u);
    { El again = storage_tree(20); }
    held_there = quarl::pool::held();
  }).join();
  EXPECT_GE(held_there, 181u);
  EXPECT_EQ(keys_of(tree), "-");
}

}  // namespace
