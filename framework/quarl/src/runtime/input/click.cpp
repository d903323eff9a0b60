#include "runtime/state/input_click.h"

#include <algorithm>

#include "runtime/selection/units.h"
#include "text/cursor.h"

namespace quarl::runtime::input_click {

std::pair<std::uint32_t, std::uint32_t> hit(const edit::TextEdit& edit,
                                            const text::engine::Layout& layout, float x, float y,
                                            float scale, bool single_line) {
  const double px = static_cast<double>(x) * scale;
  double py = std::max(static_cast<double>(y) * scale, 0.0);
  if (single_line || x < 0)
    py = std::max(std::min(py, static_cast<double>(layout.height()) - 0.001), 0.0);
  const text::cursor::Caret at = text::cursor::cursor_from_point(layout, px, py);
  const auto display = static_cast<std::uint32_t>(at.index);
  const std::uint32_t caret = edit.model_index(display);
  std::uint32_t unit = caret;
  if (at.affinity == text::engine::Affinity::Upstream && display != 0) {
    for (const text::engine::Cluster& c : layout.clusters()) {
      if (c.end == at.index && c.start < c.end) {
        if (c.box == text::engine::Cluster::kNone)
          unit = edit.model_index(static_cast<std::uint32_t>(c.start));
        break;
      }
    }
  }
  return {caret, unit};
}

std::pair<std::uint32_t, std::uint32_t> unit_at(const edit::TextEdit& edit,
                                                std::pair<std::uint32_t, std::uint32_t> at,
                                                std::uint8_t unit) {
  const std::string_view t = edit.text.view();
  const auto length = static_cast<std::uint32_t>(t.size());
  std::vector<edit::Range> pills;
  for (const auto& [range, id] : edit.pills()) pills.push_back(range);
  auto inside = [&](std::uint32_t p) -> const edit::Range* {
    for (const edit::Range& r : pills) {
      if (r.first < p && p < r.second) return &r;
    }
    return nullptr;
  };
  const auto [c, u] = at;
  if (unit == 0) {
    std::uint32_t p = std::min(c, length);
    if (const edit::Range* r = inside(p)) p = p - r->first < r->second - p ? r->first : r->second;
    return {p, p};
  }
  if (edit.secure || (unit == 2 && edit.line_mode == edit::model::LineMode::Single))
    return {0, length};
  const std::uint32_t from = std::min(u, length);
  const edit::Range* pill = nullptr;
  for (const edit::Range& r : pills) {
    if (r.first <= from && from < r.second) pill = &r;
  }
  const auto [s0, e0] = selectable::unit_at(t, from, unit);
  auto s = static_cast<std::uint32_t>(s0), e = static_cast<std::uint32_t>(e0);
  if (pill) {
    if (unit == 1) return *pill;
    return {std::min(s, pill->first), std::max(e, pill->second)};
  }
  if (const edit::Range* r = inside(e)) e = r->second;
  if (const edit::Range* r = inside(s)) s = r->first;
  return {s, e};
}

}  // namespace quarl::runtime::input_click
