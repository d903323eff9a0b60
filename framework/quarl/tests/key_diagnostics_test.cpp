/*
 * Checks how repeated keys among siblings are found, renamed and reported. The tree tests build
 * elements with the small helpers below, pass the root to `repair`, which edits it in place and
 * returns one record per renamed element, then read the keys back. The records carry the full
 * message text, and `warn_once` or `deliver` turns such records into stderr lines or collected
 * strings. `warn_once` remembers keys per thread, so a key expected to print must not have been
 * warned about earlier on the same thread.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "el/el.h"
#include "el/key_diagnostics.h"
#include "runtime/state/memo.h"

namespace {

namespace kd = quarl::el::key_diagnostics;
using quarl::el::El;

El keyed(std::string_view key) { return El().key(key); }

// Without a key the element shows up as "#0" in message paths when it is the root; with one, the
// key itself is the path segment.
El parent(std::vector<El> children, std::optional<std::string> key = std::nullopt) {
  El e;
  if (key) e = std::move(e).key(*key);
  for (El& c : children) e.children_mut().push_back(std::move(c));
  return e;
}

// An unkeyed child yields "-", so indexes in the result still match sibling positions.
std::vector<std::string> keys_of(const El& e) {
  std::vector<std::string> out;
  for (const auto& [position, child] : e.all_children())
    out.push_back(child->get_key().value_or("-"));
  return out;
}

// Appears twice in each repair message, for the first and for the repeated sibling, as no element
// here has a recorded source location.
const std::string kUnknown = "unknown (build with debug assertions for source locations)";

TEST(KeyDiagnostics, RenameDuplicates) {
  const struct {
    const char* name;
    // A number already in use is skipped: for a, a#dup1, a, a the entry at position 2 finds #dup1
    // taken and gets #dup2, and position 3 gets #dup3.
    std::vector<std::string> keys, renamed;
    std::vector<std::size_t> positions;
  } cases[] = {
      {"three rows", {"row", "row", "row"}, {"row", "row#dup1", "row#dup2"}, {1, 2}},
      {"a sibling already named row#dup1",
       {"row", "row#dup1", "row"},
       {"row", "row#dup1", "row#dup2"},
       {2}},
      {"taken names skipped",
       {"a", "a#dup1", "a", "a"},
       {"a", "a#dup1", "a#dup2", "a#dup3"},
       {2, 3}},
      {"numbers restart per key", {"a", "b", "a", "b"}, {"a", "b", "a#dup1", "b#dup1"}, {2, 3}},
      {"unique", {"a", "b"}, {"a", "b"}, {}},
  };
  for (const auto& c : cases) {
    // Renaming works in place, so it gets a copy; the original list is needed below to check the
    // old keys.
    std::vector<std::string> keys = c.keys;
    const auto renamed = kd::rename_duplicates(keys);
    EXPECT_EQ(keys, c.renamed) << c.name;
    std::vector<std::size_t> positions;
    for (const auto& [position, before] : renamed) {
      positions.push_back(position);
      EXPECT_EQ(before, c.keys[position]) << c.name;
    }
    EXPECT_EQ(positions, c.positions) << c.name;
  }
}

TEST(KeyDiagnostics, OneKeyOnTwentyThousandSiblings) {
  // Renaming restarted its numbers at 1 for every repeat: minutes at this size.
  std::vector<El> children;
  children.reserve(20'000);
  for (int i = 0; i < 20'000; ++i) children.push_back(keyed(i == 3 ? "x#dup2" : "x"));
  El root = parent(std::move(children));
  const auto found = kd::repair(root);
  // 20,000 less the first "x", which keeps its key, and the one sibling already named "x#dup2".
  EXPECT_EQ(found.size(), 19'998u);
  const auto keys = keys_of(root);
  EXPECT_EQ(keys[0], "x");
  EXPECT_EQ(keys[1], "x#dup1");
  EXPECT_EQ(keys[2], "x#dup3") << "a taken name is skipped";
  EXPECT_EQ(keys[3], "x#dup2");
  EXPECT_EQ(keys[4], "x#dup4");
  // Index 2 skips the taken #dup2 and gets #dup3; index 3 needs no rename, so from index 4 on the
  // number equals the index again.
  EXPECT_EQ(keys[19'999], "x#dup19999");
  EXPECT_TRUE(kd::clean(root));
}

TEST(KeyDiagnostics, RepairRenamesLaterSiblingsAndSaysWhere) {
  // Under 9 keyed siblings the keys are compared directly, from 9 on through sorted hashes: the
  // same renaming either way.
  for (const std::size_t extra : {0u, 8u}) {
    // Three keyed rows plus `extra` gives 3 or 11 keyed siblings, one count on each side of the
    // switch at nine.
    std::vector<El> children;
    children.push_back(keyed("row"));
    children.push_back(El());  // unkeyed siblings are never duplicates
    children.push_back(El());
    children.push_back(keyed("row"));
    children.push_back(keyed("row"));
    for (std::size_t i = 0; i < extra; ++i) children.push_back(keyed("k" + std::to_string(i)));
    El root = parent(std::move(children));
    EXPECT_FALSE(kd::clean(root));
    const auto found = kd::repair(root);
    ASSERT_EQ(found.size(), 2u) << extra;
    const std::string message = "duplicate sibling key \"row\" under \"#0\": first at " + kUnknown +
                                ", again at " + kUnknown + "; give siblings unique keys";
    EXPECT_EQ(found[0].key, "row");
    EXPECT_EQ(found[0].message, message);
    std::vector<std::string> expected{"row", "-", "-", "row#dup1", "row#dup2"};
    for (std::size_t i = 0; i < extra; ++i) expected.push_back("k" + std::to_string(i));
    EXPECT_EQ(keys_of(root), expected) << extra;
    EXPECT_TRUE(kd::clean(root));
    // Repairing is idempotent: the new names collide with nothing, so a second pass reports
    // nothing.
    EXPECT_TRUE(kd::repair(root).empty());
  }
}

TEST(KeyDiagnostics, NestedPathsAndEscapes) {
  std::vector<El> inner;
  // The control character and the quote are escaped only in the message; the renamed key keeps the
  // raw characters.
  inner.push_back(keyed("a\x01\"b"));
  inner.push_back(keyed("a\x01\"b"));
  std::vector<El> children;
  for (int i = 0; i < 3; ++i) children.push_back(El());
  children.push_back(parent(std::move(inner)));  // unkeyed, position 3
  El root = parent(std::move(children), "list");
  const auto found = kd::repair(root);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message,
            "duplicate sibling key \"a\\u{1}\\\"b\" under \"list/#3\": first at " + kUnknown +
                ", again at " + kUnknown + "; give siblings unique keys");
  EXPECT_EQ(keys_of(root.get_children()[3]),
            (std::vector<std::string>{"a\x01\"b", "a\x01\"b#dup1"}));
}

TEST(KeyDiagnostics, SharedChildrenAreRenamedInACopy) {
  std::vector<El> shared_children;
  shared_children.push_back(keyed("x"));
  shared_children.push_back(keyed("x"));
  auto shared = quarl::make_rc<quarl::memo::Shared>();
  shared->children = std::move(shared_children);
  El root;
  root.set_memo(shared);
  ASSERT_EQ(kd::repair(root).size(), 1u);
  EXPECT_EQ(keys_of(root), (std::vector<std::string>{"x", "x#dup1"}));
  // The memo's own list must stay as it was, since other holders of the shared pointer would
  // otherwise see the rename.
  EXPECT_EQ(*shared->children[1].get_key(), "x");
}

TEST(KeyDiagnostics, WarnsOncePerKeyPerThread) {
  // Same key under two parents: only the first record prints, so the expected line names "#0" and
  // not "p".
  const std::vector<kd::Duplicate> dups{{"k\ty", "duplicate sibling key \"k\\ty\" under \"#0\""},
                                        {"k\ty", "duplicate sibling key \"k\\ty\" under \"p\""}};
  const std::string line =
      "quarl: duplicate sibling key \"k\\ty\" under \"#0\"; the later one is renamed "
      "\"k\\ty#dupN\"\n";
  testing::internal::CaptureStderr();
  kd::warn_once(dups);
  kd::warn_once(dups);
  kd::warn_once({});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);

  testing::internal::CaptureStderr();
  // A new thread starts with no remembered keys and prints the line again; joining first ensures
  // the output is complete before it is read.
  std::thread([&] { kd::warn_once(dups); }).join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);

  std::optional<std::vector<std::string>> collector = std::vector<std::string>{"old"};
  // Keys not warned about before, so the empty stderr below comes from the collector being present
  // and not from an earlier warning.
  const std::vector<kd::Duplicate> fresh{{"never-warned", "m1"}, {"never-warned-2", "m2"}};
  testing::internal::CaptureStderr();
  kd::deliver(fresh, collector);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The collector's previous content is replaced, not appended to: "old" is gone.
  EXPECT_EQ(*collector, (std::vector<std::string>{"m1", "m2"}));
}

TEST(KeyDiagnostics, VirtualRowMessage) {
  EXPECT_EQ(kd::virtual_row("r", "list/stack").message,
            "duplicate virtual row key \"r\" under \"list/stack\"; give rows unique keys");
}

}  // namespace
