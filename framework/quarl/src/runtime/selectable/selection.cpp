// The held selection resolved on the node list, handlers' selection requests, and the
// selection-change notifications of the elements that watch the selection.
#include "runtime/selectable/selection.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "el/el.h"
#include "el/handler_set.h"
#include "el/input.h"
#include "el/tx.h"
#include "runtime/action.h"
#include "runtime/state/input.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/types.h"
#include "text/text_system.h"

namespace quarl::runtime {
namespace {

std::string_view text_of(const types::Node& n) {
  return n.text ? (**n.text).content.view() : std::string_view();
}

// A selectable text: shown text, not an editable input.
bool selectable_text(const types::Node& n) { return n.text.has_value() && !n.input; }

// `at` limited to the text and moved back to the start of its character.
std::uint32_t char_start(std::string_view text, std::uint32_t at) {
  std::size_t i = std::min<std::size_t>(at, text.size());
  while (i > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return static_cast<std::uint32_t>(i);
}

std::optional<std::uint32_t> node_at_path(const LayoutState& layout, const MotionState& motion,
                                          std::string_view path) {
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i)
    if (layout.nodes[i].path == path && !motion.subtree_exiting(layout.nodes, i)) return i;
  return std::nullopt;
}

bool same_selection(const std::optional<selectable::Snapshot>& a,
                    const std::optional<selectable::Snapshot>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->ranges == b->ranges && a->text == b->text);
}

bool ancestor_or_self(const std::vector<types::Node>& nodes, std::uint32_t above, std::uint32_t i) {
  for (std::optional<std::uint32_t> at = i; at; at = nodes[*at].parent)
    if (*at == above) return true;
  return false;
}

}  // namespace

namespace selectable {

std::vector<std::array<std::uint32_t, 3>> selection_ranges(const InputState& input,
                                                           const LayoutState& layout,
                                                           const MotionState& motion) {
  const Held& held = input.held;
  const std::vector<types::Node>& nodes = layout.nodes;
  if (!held.anchor) return {};
  const std::optional<std::uint32_t> anchor = node_at_path(layout, motion, *held.anchor);
  if (!anchor) return {};
  if (!held.focus) {
    const auto [a, b] = std::minmax(held.anchor_index, held.focus_index);
    return {{*anchor, a, b}};
  }
  const std::optional<std::uint32_t> focused = node_at_path(layout, motion, held.focus->first);
  if (!focused) return {};
  // Ends in tree order: the first from its index on, the texts between whole, the last up to its
  // index.
  const bool forward = *anchor <= *focused;
  const std::uint32_t first = forward ? *anchor : *focused, last = forward ? *focused : *anchor;
  const std::uint32_t from = forward ? held.anchor_index : held.focus_index;
  const std::uint32_t to = forward ? held.focus_index : held.anchor_index;
  std::vector<std::array<std::uint32_t, 3>> out;
  for (std::uint32_t i = first; i <= last; ++i) {
    if (!selectable_text(nodes[i]) || motion.subtree_exiting(nodes, i)) continue;
    const auto len = static_cast<std::uint32_t>(text_of(nodes[i]).size());
    out.push_back({i, i == first ? std::min(from, len) : 0, i == last ? std::min(to, len) : len});
  }
  return out;
}

void apply_select_request(InputState& input, const LayoutState& layout, const MotionState& motion,
                          const el::tx::SelectRequest& request, bool quiet) {
  Held& held = input.held;
  const std::vector<types::Node>& nodes = layout.nodes;
  if (request.ranges.empty()) {
    held = {};
  } else {
    const auto find = [&](std::string_view key) -> std::optional<std::uint32_t> {
      for (std::uint32_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].named(key) && !motion.subtree_exiting(nodes, i)) return i;
      return std::nullopt;
    };
    const auto& [first_key, first_range] = request.ranges.front();
    const auto& [last_key, last_range] = request.ranges.back();
    const std::optional<std::uint32_t> start = find(first_key);
    const std::optional<std::uint32_t> finish = request.ranges.size() > 1 ? find(last_key) : start;
    if (start && finish && selectable_text(nodes[*start]) && selectable_text(nodes[*finish])) {
      const std::string_view content = text_of(nodes[*start]);
      const std::uint32_t a = char_start(content, first_range.first);
      const std::uint32_t b =
          *finish == *start ? char_start(content, std::max(first_range.first, first_range.second))
                            : char_start(text_of(nodes[*finish]), last_range.second);
      Held next;
      next.anchor = nodes[*start].path;
      next.anchor_text = std::string(content);
      next.anchor_index = next.unit_start = a;
      next.focus_index = next.unit_end = b;
      if (*finish != *start)
        next.focus.emplace(nodes[*finish].path, std::string(text_of(nodes[*finish])));
      held = std::move(next);
    }
  }
  if (quiet) selection_changes(input, layout, motion);
}

std::vector<action::Action> selection_changes(InputState& input, const LayoutState& layout,
                                              const MotionState& motion) {
  const std::vector<types::Node>& nodes = layout.nodes;
  Heard& heard = input.heard;
  auto& selection_snapshot = input.selection_snapshot;
  const std::vector<std::array<std::uint32_t, 3>> ranges = selection_ranges(input, layout, motion);
  std::vector<std::uint32_t> touched;
  std::optional<selectable::Snapshot> when;
  for (const auto& [i, a, b] : ranges) {
    if (a >= b) continue;
    if (!when)
      when.emplace();
    else
      when->text += '\n';
    touched.push_back(i);
    when->ranges.emplace_back(nodes[i].path, std::pair{a, b});
    when->text += text_of(nodes[i]).substr(a, b - a);
  }
  // The cell handlers read holds the selection last examined: unchanged, nobody is told.
  if (same_selection(*selection_snapshot, when)) return {};
  selection_snapshot = make_rc<std::optional<selectable::Snapshot>>(when);

  std::vector<std::uint32_t> watchers;
  for (std::uint32_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].handlers->on_selection_change && !motion.subtree_exiting(nodes, i))
      watchers.push_back(i);
  const auto sees = [&](std::uint32_t w) {
    return std::any_of(touched.begin(), touched.end(),
                       [&](std::uint32_t t) { return ancestor_or_self(nodes, w, t); });
  };
  if (heard.ranges.empty() && std::none_of(watchers.begin(), watchers.end(), sees)) return {};

  std::shared_ptr<const selectable::Snapshot> shared;
  if (when) shared = std::make_shared<const selectable::Snapshot>(*when);
  decltype(heard.ranges) told;
  std::vector<action::Action> out;
  for (const std::uint32_t w : watchers) {
    const std::string& path = nodes[w].path;
    const bool shown = shared && sees(w);
    const auto previous = std::find_if(heard.ranges.begin(), heard.ranges.end(),
                                       [&](const auto& entry) { return entry.first == path; });
    const bool had = previous != heard.ranges.end();
    if (had) heard.ranges.erase(previous);
    if (!shown && !had) continue;
    action::kind::SelectionChange change{path, std::nullopt, 0};
    if (shown) {
      change.selection = shared;
      told.emplace_back(path, when->ranges.front().second);
    }
    out.emplace_back(std::move(change));
  }
  heard.ranges = std::move(told);
  return out;
}

}  // namespace selectable

}  // namespace quarl::runtime
