#include "runtime/selectable/rebind.h"

#include <algorithm>
#include <string>
#include <vector>

#include "el/el.h"
#include "el/input.h"
#include "quarl_base/fx.h"
#include "runtime/selectable/selection.h"
#include "runtime/state/input.h"
#include "runtime/state/layout.h"
#include "runtime/state/motion.h"
#include "runtime/types.h"
#include "text/text_system.h"

namespace quarl::runtime::selectable {

bool selectable(const types::Node& n) { return n.text && !n.input && !(*n.text)->concealed; }

namespace {

bool boundary(std::string_view text, std::size_t i) {
  return i == text.size() ||
         (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80);
}

std::string_view content_of(const types::Node& n) {
  return n.text ? (*n.text)->content.view() : std::string_view{};
}

// The first node of that key path not in an exiting subtree.
std::optional<std::uint32_t> live(const Rebinding& rt, std::string_view path) {
  for (std::uint32_t i = 0; i < rt.nodes.size(); ++i) {
    if (rt.nodes[i].path == path && !rt.subtree_exiting(i)) return i;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> resolve(const Rebinding& rt, std::string_view path) {
  const std::optional<std::uint32_t> at = live(rt, path);
  if (at && selectable(rt.nodes[*at])) return at;
  return std::nullopt;
}

// The nearest ancestor marked as a selection group: no element carries that mark yet.
std::optional<std::uint32_t> group_of(const Rebinding&, std::uint32_t) { return std::nullopt; }

bool member(const Rebinding& rt, std::uint32_t i, std::uint32_t group) {
  return selectable(rt.nodes[i]) && group_of(rt, i) == group && !rt.subtree_exiting(i);
}

// The one selectable node the saved end could have become; none when none or several qualify.
std::optional<std::uint32_t> candidate(const Rebinding& rt, std::string_view path,
                                       std::string_view saved, std::size_t index) {
  std::optional<std::uint32_t> found;
  for (std::uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const types::Node& n = rt.nodes[i];
    if (!selectable(n) || !same_keyed_path(path, n.path) || !kept(saved, content_of(n), index) ||
        rt.subtree_exiting(i)) {
      continue;
    }
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

// What handlers last heard under the old anchor path and its prefixes moves to the new node and
// its ancestors, pair by pair.
void move_heard(const Rebinding& rt, std::string_view old_path, std::uint32_t to) {
  auto& ranges = rt.heard.ranges;
  std::optional<std::uint32_t> at = to;
  for (std::string_view from = old_path; at; at = rt.nodes[*at].parent) {
    const auto it =
        std::ranges::find(ranges, from, [](const auto& r) { return std::string_view(r.first); });
    if (it != ranges.end()) {
      auto range = it->second;
      ranges.erase(it);
      const std::string& path = rt.nodes[*at].path;
      std::erase_if(ranges, [&](const auto& r) { return r.first == path; });
      ranges.emplace_back(path, range);
    }
    const std::size_t slash = from.rfind('/');
    if (slash == std::string_view::npos) break;
    from = from.substr(0, slash);
  }
}

}  // namespace

bool Rebinding::subtree_exiting(std::uint32_t i) const { return motion.subtree_exiting(nodes, i); }

bool kept(std::string_view saved, std::string_view current, std::size_t i) {
  if (i == 0) return current.starts_with(saved);
  if (!boundary(saved, i) || !boundary(current, i)) return false;
  return saved.substr(0, i) == current.substr(0, i);
}

bool same_keyed_path(std::string_view a, std::string_view b) {
  // (head up to and with the last keyed segment, positional tail); none when nothing is keyed.
  auto split =
      [](std::string_view p) -> std::optional<std::pair<std::string_view, std::string_view>> {
    for (std::size_t end = p.size(); end > 0;) {
      const std::size_t slash = p.substr(0, end).rfind('/');
      const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
      if (!p.substr(start, end - start).starts_with('#'))
        return std::pair(p.substr(0, end), p.substr(end));
      if (slash == std::string_view::npos) break;
      end = slash;
    }
    return std::nullopt;
  };
  auto keyed = [](std::string_view head) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at <= head.size();) {
      std::size_t slash = head.find('/', at);
      if (slash == std::string_view::npos) slash = head.size();
      const std::string_view seg = head.substr(at, slash - at);
      if (!seg.starts_with('#')) out.push_back(seg);
      at = slash + 1;
    }
    return out;
  };
  const auto sa = split(a), sb = split(b);
  if (!sa || !sb || sa->second != sb->second) return false;
  return keyed(sa->first) == keyed(sb->first);
}

std::optional<std::uint32_t> selection_holder_end(const Rebinding& rt) {
  const Held& h = rt.held;
  if (!h.anchor) return std::nullopt;
  const std::optional<std::uint32_t> a = resolve(rt, *h.anchor);
  if (!a) return std::nullopt;
  std::size_t index = std::max({h.anchor_index, h.focus_index, h.unit_end});
  if (h.focus) {
    const std::optional<std::uint32_t> f = resolve(rt, h.focus->first);
    index = f && *f > *a ? h.anchor_text.size() : std::max(h.anchor_index, h.unit_end);
  }
  if (!kept(h.anchor_text, content_of(rt.nodes[*a]), index)) return std::nullopt;
  return a;
}

std::optional<std::uint32_t> focus_holder_end(const Rebinding& rt, std::uint32_t anchor) {
  const Held& h = rt.held;
  if (!h.focus) return anchor;
  const std::optional<std::uint32_t> f = resolve(rt, h.focus->first);
  if (!f) return std::nullopt;
  const std::size_t index = *f > anchor ? h.focus_index : h.focus->second.size();
  const std::optional<std::uint32_t> group = group_of(rt, anchor);
  if (!group || group_of(rt, *f) != group) return std::nullopt;
  if (!kept(h.focus->second, content_of(rt.nodes[*f]), index)) return std::nullopt;
  return f;
}

std::uint64_t between_hash_ends(const Rebinding& rt, std::uint32_t a, std::uint32_t b) {
  const std::optional<std::uint32_t> group = group_of(rt, a);
  if (!group || a == b) return 0;
  Fx fx;
  for (std::uint32_t i = std::min(a, b) + 1; i < std::max(a, b); ++i) {
    if (!member(rt, i, *group)) continue;
    fx.write_str(rt.nodes[i].path);
    fx.write_str(content_of(rt.nodes[i]));
  }
  return fx.finish();
}

void clear_held(Held& held) {
  held.anchor.reset();
  held.focus.reset();
  held.selecting = false;
}

void prune_text_selection(InputState& input, const LayoutState& layout, const MotionState& motion) {
  const Rebinding rt{layout.nodes, motion, input.held, input.heard};
  Held& h = rt.held;
  if (!h.anchor) {
    clear_held(h);
    return;
  }
  // 1-3. Re-bind ends whose element was re-keyed.
  bool rebound = false;
  if (!selection_holder_end(rt)) {
    const std::size_t index = std::max({h.anchor_index, h.focus_index, h.unit_end});
    if (const std::optional<std::uint32_t> c = candidate(rt, *h.anchor, h.anchor_text, index)) {
      move_heard(rt, *h.anchor, *c);
      h.anchor = rt.nodes[*c].path;
      rebound = true;
    }
  }
  if (const std::optional<std::uint32_t> a = selection_holder_end(rt);
      a && h.focus && !focus_holder_end(rt, *a)) {
    if (const std::optional<std::uint32_t> c =
            candidate(rt, h.focus->first, h.focus->second, h.focus_index)) {
      h.focus->first = rt.nodes[*c].path;
      rebound = true;
    }
  }
  const std::optional<std::uint32_t> a = selection_holder_end(rt);
  const std::optional<std::uint32_t> f = a ? focus_holder_end(rt, *a) : std::nullopt;
  if (rebound && a && f) h.between_hash = between_hash_ends(rt, *a, *f);
  // 4-5. Both ends resolve and nothing between them changed.
  if (!a || !f || (h.focus && between_hash_ends(rt, *a, *f) != h.between_hash)) {
    clear_held(h);
    return;
  }
  // 6. The held ends follow the current tree.
  if (rt.nodes[*a].path != *h.anchor) h.anchor = rt.nodes[*a].path;
  if (content_of(rt.nodes[*a]) != h.anchor_text)
    h.anchor_text = std::string(content_of(rt.nodes[*a]));
  if (*f != *a && h.focus) {
    if (rt.nodes[*f].path != h.focus->first) h.focus->first = rt.nodes[*f].path;
    if (content_of(rt.nodes[*f]) != h.focus->second)
      h.focus->second = std::string(content_of(rt.nodes[*f]));
  }
}

}  // namespace quarl::runtime::selectable
