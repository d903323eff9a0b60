/*
 * Prepares a relayout pass over a node list whose indices stay the same. A node's text comes from
 * its shared run when that run has a stop at the node's offset, and is laid out afresh otherwise.
 * The span builder first marks the paths that need a visit, then cuts unmarked reused subtrees
 * into whole spans, so marking must be complete before cutting starts.
 */
#include "runtime/commit/relayout.h"

#include <cstring>

#include "runtime/commit/system_text.h"

namespace quarl::runtime::relayout {

namespace {

// Marks `i` and its ancestors up to the first already marked one.
void mark_path(std::span<const types::Node> nodes, std::vector<std::uint8_t>& marks,
               std::size_t i) {
  // A marked node has marked ancestors, so the climb can stop there; the bounds test ends it on an
  // index outside the list.
  while (i < nodes.size() && marks[i] == 0) {
    marks[i] = 1;
    if (!nodes[i].parent) break;
    i = *nodes[i].parent;
  }
}

bool at_depth_two_or_less(std::span<const types::Node> nodes, std::size_t i) {
  if (i == 0) return true;
  const std::optional<std::uint32_t> parent = nodes[i].parent;
  if (!parent) return false;
  if (*parent == 0) return true;
  const std::optional<std::uint32_t> grandparent =
      *parent < nodes.size() ? nodes[*parent].parent : std::nullopt;
  return grandparent && *grandparent == 0;
}

}  // namespace

void lay_out_text(text_layout::SystemText& text, types::Node& node, float width, float scale) {
  if (!node.text) return;
  const TextInput input = text.input_of(node);
  if (input.run && input.font) {
    Rc<quarl::text::run::RunLayout> run =
        text.system().run_layout({input.run, input.run_key}, *input.font, scale);
    if (run && run->stop(input.run_offset) != nullptr) {
      node.text_layout = run->layout;
      node.cold.make_mut().run_layout = std::move(run);
      return;
    }
  }
  // The run's own path is taken above, with the slot kept.
  TextInput general = input;
  // A run gets this far when it gave no layout or has no stop at this offset; clearing it keeps
  // the general path from trying it again.
  general.run = {};
  LaidText<text_layout::SystemText> laid = lay_out_text(text, general, width, scale);
  node.text_layout = std::move(laid.layout);
  node.elision = laid.elision;
}

void lay_out_text_in_place(text_layout::SystemText& text, types::Node& node, float scale) {
  // A width of 20 with insets of 12 and 12 gives 0, not -4.
  lay_out_text(text, node, std::max(0.0f, node.rect.w - node.padding.left - node.padding.right),
               scale);
}

void build_relayout_spans(std::span<const types::Node> previous, std::span<const types::Node> now,
                          std::span<const std::uint32_t> inputs, std::vector<std::uint8_t>& marks,
                          std::vector<memo_reuse::MovedSpan>& spans) {
  const std::size_t n = now.size();
  marks.assign(n, 0);
  spans.clear();
  for (std::uint32_t input : inputs) {
    if (input < n) mark_path(now, marks, input);
  }
  auto reused = [&](std::size_t i) { return i < previous.size() && previous[i].reused != 0; };
  for (std::size_t i = 0; i < n; ++i) {
    if (!reused(i)) {
      mark_path(now, marks, i);
    } else if (i + 1 < n &&
               now[i + 1].parent == std::optional<std::uint32_t>(static_cast<std::uint32_t>(i)) &&
               at_depth_two_or_less(now, i)) {
      // A reused parent this near the root is marked by itself, so its children are considered for
      // spans of their own.
      marks[i] = 1;
    }
  }
  for (std::size_t k = 0; k < n;) {
    if (!reused(k)) {
      ++k;
      continue;
    }
    // With node 5 reused and unmarked, nodes 6 and 7 below it and node 8 under the root, the span
    // starts at 5 with length 3. A marked node gets length 1.
    std::size_t length = 1;
    if (marks[k] == 0) {
      while (k + length < n && now[k + length].parent && *now[k + length].parent >= k) ++length;
    }
    spans.push_back({k, k, length, true, false});
    k += length;
  }
}

namespace {

// The bytes `a` and `b` share at their starts (`from_end`: at their ends), at most `limit`;
// compared a block at a time, since texts run to many megabytes.
std::size_t shared(std::string_view a, std::string_view b, std::size_t limit, bool from_end) {
  constexpr std::size_t kBlock = 4096;
  auto at = [&](std::string_view s, std::size_t i, std::size_t n) {
    return from_end ? s.data() + s.size() - i - n : s.data() + i;
  };
  std::size_t n = 0;
  while (n + kBlock <= limit && std::memcmp(at(a, n, kBlock), at(b, n, kBlock), kBlock) == 0)
    n += kBlock;
  while (n < limit && *at(a, n, 1) == *at(b, n, 1)) ++n;
  return n;
}

}  // namespace

bool superseding_edit(std::string_view before, std::string_view after) {
  if (before == after) return false;
  const std::size_t shorter = std::min(before.size(), after.size());
  const std::size_t prefix = shared(before, after, shorter, false);
  // The limit leaves out bytes the prefix has counted. From "hello" to "help" the prefix is 3 and
  // the suffix 0, and 6 >= 5 makes the edit small.
  const std::size_t suffix = shared(before, after, shorter - prefix, true);
  return 2 * (prefix + suffix) >= std::max(before.size(), after.size());
}

}  // namespace quarl::runtime::relayout
