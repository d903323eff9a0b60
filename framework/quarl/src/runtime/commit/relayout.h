// The text of one node laid out once the layout engine fixed its width (the run's shared layout,
// else a fresh one, elided or clamped as its specification asks), the spans a relayout pass takes
// over whole, and the release of the layouts the previous node list still holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarl_layout/store.h"
#include "runtime/commit/text_layout.h"
#include "runtime/state/memo_reuse.h"
#include "runtime/state/types.h"

namespace quarl::runtime::relayout {

using text_layout::Elision;
using text_layout::TextInput;

template <class T>
struct LaidText {
  typename T::Layout layout;
  std::optional<Elision> elision;
  bool from_run = false;  // the run's shared layout: the element's elision stays as it was
};

// The text laid out `width` points wide at `scale`.
template <class T>
LaidText<T> lay_out_text(T& text, const TextInput& input, float width, float scale) {
  using Ops = text_layout::Ops<T>;
  LaidText<T> out;
  if (std::optional<typename T::Layout> run = text.run_full_layout(input, scale)) {
    out.layout = std::move(*run);
    out.from_run = true;
    return out;
  }
  const float px = width * scale;
  const text_layout::Align alignment = text_layout::alignment_code(input);
  text_layout::Request r;
  r.key = input.cached_key(scale);
  r.text = input.text;
  r.spans = input.spans;
  r.input = &input;
  r.scale = scale;
  if (input.wrap) r.wrap_width = px;
  r.alignment = alignment;
  r.cacheable = !input.concealed;
  out.layout = text.layout(r);
  if (input.elide && !Ops::fits(T::metrics(out.layout).full_width, px)) {
    auto [layout, cut] = Ops::truncated(text, input, scale, px);
    out.layout = std::move(layout);
    out.elision = cut;
  } else if (input.max_lines > 0 && Ops::needs_clamp(out.layout, input.max_lines, px)) {
    auto [layout, cut] =
        Ops::clamped(text, input, out.layout, input.max_lines, scale, px, alignment);
    out.layout = std::move(layout);
    out.elision = cut;
  }
  return out;
}

// The same at the node's laid-out width less its left and right insets (never below 0).
template <class T>
LaidText<T> lay_out_text_in_place(T& text, const TextInput& input, float node_width,
                                  float left_inset, float right_inset, float scale) {
  return lay_out_text(text, input, std::max(0.0f, node_width - left_inset - right_inset), scale);
}

}  // namespace quarl::runtime::relayout

namespace quarl::runtime::text_layout {
class SystemText;
}

namespace quarl::runtime::relayout {

// A node's text laid out `width` points wide: its layout and elision stored, the previous layout
// released; a grapheme of a shared run shows the run's layout, kept in the node's run-layout slot.
// Nodes without text are left alone.
void lay_out_text(text_layout::SystemText& text, types::Node& node, float width, float scale);
// The same at the node's laid-out width less its left and right content insets.
void lay_out_text_in_place(text_layout::SystemText& text, types::Node& node, float scale);

// One mark per new node and the spans of reused nodes a relayout pass takes over, for lists
// whose nodes keep their indices. `inputs`: new indices of the registered text inputs.
void build_relayout_spans(std::span<const types::Node> previous, std::span<const types::Node> now,
                          std::span<const std::uint32_t> inputs, std::vector<std::uint8_t>& marks,
                          std::vector<memo_reuse::MovedSpan>& spans);

// Whether the edit from `before` to `after` is small (their common prefix and suffix cover at
// least half of the longer one): the old shape will not come back.
bool superseding_edit(std::string_view before, std::string_view after);

// Releases the text layouts of the previous node list between flattening and solving: reused
// spans lose theirs; every other previous text node still in the pass releases its own, and a
// small edit of its text puts its old shape key into the text system's superseded set.
template <class T>
void release_kept_layouts(std::vector<types::Node>& previous, std::span<const types::Node> now,
                          const quarl_layout::store::LayoutStore& store, T& text,
                          std::span<const memo_reuse::MovedSpan> reuse) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // (old start, length)
  spans.reserve(reuse.size());
  for (const memo_reuse::MovedSpan& s : reuse) spans.emplace_back(s.old_start, s.len);
  std::sort(spans.begin(), spans.end());
  std::size_t next = 0;
  for (std::size_t p = 0; p < previous.size();) {
    while (next < spans.size() && spans[next].first + spans[next].second <= p) ++next;
    if (next < spans.size() && spans[next].first <= p) {
      const std::size_t end = std::min(previous.size(), spans[next].first + spans[next].second);
      for (; p < end; ++p) previous[p].text_layout = {};
      continue;
    }
    types::Node& old = previous[p++];
    if (!old.text) continue;
    const std::optional<quarl_layout::store::SlotId> slot = store.slot_of(old.id);
    if (!slot) continue;  // gone from this pass: keeps its layout
    const std::uint32_t index = store.owner(*slot);
    if (index == quarl_layout::store::kUnclaimed) continue;
    old.text_layout = {};
    if (index >= now.size()) continue;
    const types::Node& fresh = now[index];
    if (!(fresh.id == old.id) || !fresh.text) continue;
    const auto& a = (*old.text)->shape_cache;
    const auto& b = (*fresh.text)->shape_cache;
    if (b.validity == 0) continue;
    const bool differs =
        a.validity != b.validity ||
        std::bit_cast<std::uint32_t>(a.scale) != std::bit_cast<std::uint32_t>(b.scale) ||
        a.key != b.key;
    if (!differs || a.validity == 0) continue;
    if (superseding_edit((*old.text)->content.view(), (*fresh.text)->content.view()))
      text.supersede(a.key);
  }
}

}  // namespace quarl::runtime::relayout
