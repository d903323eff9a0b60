#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "runtime/state/node_motion.h"
#include "runtime/state/paint_records.h"
#include "runtime/state/types.h"

namespace {

using quarl::runtime::PaintRecord;
using quarl::runtime::PaintRecords;
using quarl::runtime::types::Node;

std::vector<Node> nodes_with(const std::vector<std::uint64_t>& ids) {
  std::vector<Node> out(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) out[i].id = quarl::runtime::types::NodeId{ids[i]};
  return out;
}

// Each record tells its node by its scale.
std::vector<PaintRecord> drawn_for(std::size_t n, float base) {
  std::vector<PaintRecord> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i].scale = base + static_cast<float>(i);
  return out;
}

float scale_of(const PaintRecords& r, std::uint64_t id) {
  const PaintRecord* p = r.find(id);
  return p ? p->scale : -1;
}

// Builds of the same nodes, of nodes re-indexed by a commit, of nodes sharing an id, with records
// written and erased between builds: what each finds is what a map by id of the last build holds.
TEST(PaintRecords, HoldTheLastBuildsRecordsById) {
  PaintRecords r;
  const std::vector<Node> first = nodes_with({10, 20, 30});
  r.take(first, drawn_for(3, 1), {1, 0, 1});
  EXPECT_EQ(r.size(), 2u);
  EXPECT_EQ(scale_of(r, 10), 1);
  EXPECT_EQ(scale_of(r, 20), -1);  // not reached
  EXPECT_EQ(scale_of(r, 30), 3);
  EXPECT_EQ(r.find_at(2, 30)->scale, 3);
  EXPECT_EQ(r.find_at(1, 20), nullptr);
  EXPECT_EQ(r.find_at(0, 30)->scale, 3);  // a node now elsewhere is found by its id

  r.take(first, drawn_for(3, 11), {1, 1, 1});
  EXPECT_EQ(scale_of(r, 20), 12);
  EXPECT_EQ(r.find_at(1, 20)->scale, 12);

  // Re-indexed: 30 moved to the front, 10 left, 40 came.
  r.take(nodes_with({30, 20, 40}), drawn_for(3, 21), {1, 1, 1});
  EXPECT_EQ(scale_of(r, 10), -1);
  EXPECT_EQ(scale_of(r, 30), 21);
  EXPECT_EQ(scale_of(r, 40), 23);

  r.erase(20);
  EXPECT_EQ(scale_of(r, 20), -1);
  EXPECT_EQ(r.find_at(1, 20), nullptr);
  EXPECT_EQ(r.size(), 2u);
  r[20].scale = 7;
  EXPECT_EQ(r.find_at(1, 20)->scale, 7);
  r[50].scale = 8;
  EXPECT_EQ(r.at(50).scale, 8);
  EXPECT_THROW(r.at(60), std::out_of_range);

  // Two nodes with one id: the later one's record holds, wherever it is looked for.
  r.take(nodes_with({30, 70, 70}), drawn_for(3, 31), {1, 1, 1});
  EXPECT_EQ(r.size(), 2u);
  EXPECT_EQ(r.find_at(1, 70)->scale, 33);
  EXPECT_EQ(r.find_at(2, 70)->scale, 33);
  EXPECT_EQ(scale_of(r, 20), -1);
  EXPECT_EQ(scale_of(r, 50), -1);

  // One id on a node the build did not reach and on one it drew: the drawn one's, at either index.
  r.take(nodes_with({80, 80}), drawn_for(2, 51), {0, 1});
  EXPECT_EQ(r.find_at(0, 80)->scale, 52);
  EXPECT_EQ(r.find_at(1, 80)->scale, 52);

  r.clear();
  EXPECT_EQ(r.find_at(0, 30), nullptr);
  r.take(first, drawn_for(3, 41), {1, 1, 1});
  EXPECT_EQ(r.find_at(0, 10)->scale, 41);
  r.take({}, {}, {});
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.find_at(0, 30), nullptr);
}

}  // namespace
