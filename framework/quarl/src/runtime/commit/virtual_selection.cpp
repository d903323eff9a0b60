/*
 * Turns the elements of rows that are not mounted into flat text records, then cuts and joins
 * pieces of them for a copy. The capture is a depth-first walk that shares two path buffers, one
 * order counter and the output vectors over the whole row. Offsets into a text and the copy cap
 * are byte counts. A piece counts as a whole text when only spans not copied were left off its
 * ends.
 */
#include "runtime/commit/virtual_selection.h"

#include <algorithm>

#include "el/el.h"
#include "quarl_layout/full_style.h"
#include "runtime/commit/flatten.h"

namespace quarl::runtime::selectable::virtual_selection {

std::string VirtualEnd::full_path() const {
  std::string out = list + "/" + row_key;
  if (!path.empty()) out += "/" + path;
  return out;
}

void collect_virtual_row_selection(const el::El& row, std::string_view list_path,
                                   std::string_view row_key, std::size_t index,
                                   std::optional<std::string_view> group_path, bool hidden,
                                   std::vector<OffscreenText>& texts, CopyHandlers& handlers) {
  // Rows are captured one after another, thousands per copy: the path buffers are kept.
  thread_local std::string path, relative;
  path.assign(list_path).append("/").append(row_key);
  relative.clear();
  std::uint32_t order = 0;
  walk_row_el(row, list_path, row_key, index, path, relative, group_path, hidden, order, texts,
              handlers);
}

void walk_row_el(const el::El& e, std::string_view list_path, std::string_view row_key,
                 std::size_t index, std::string& path, std::string& relative,
                 std::optional<std::string_view> group_path, bool hidden, std::uint32_t& order,
                 std::vector<OffscreenText>& texts, CopyHandlers& handlers) {
  const bool h = hidden;  // elements carry no hidden flag of their own yet
  // Recorded before the children are walked, so an outer element's handler precedes those inside
  // it.
  if (!h && e.handlers()->on_copy) handlers.emplace_back(path, e.handlers()->on_copy);
  using quarl_layout::style::FlexDirection;
  const FlexDirection direction = e.style().flex_direction();
  const bool across = e.style().is_flex_container() &&
                      (direction == FlexDirection::Row || direction == FlexDirection::RowReverse);
  std::string own_group;  // the path buffer grows below: the group keeps a copy
  // The nearest group wins: it replaces the inherited one for this element and its descendants.
  if (e.extras().selection_group) group_path = own_group = path;
  bool produced = false;
  // Inputs and concealed texts are passed over without using up an order number; their children
  // are still walked.
  if (!h && !e.input() && e.text() && !(*e.text())->concealed) {
    OffscreenText& r = texts.emplace_back(OffscreenText{
        *e.text(), std::string(list_path), std::string(row_key), relative, path, e.get_key(),
        group_path ? std::optional<std::string>(*group_path) : std::nullopt, index, order++,
        false});
    if ((*e.text())->case_ && !(*e.text())->source) r.spec.make_mut().apply_case();
    produced = true;
  }
  // The children's paths grow the two buffers in place and are cut back after each child; the
  // children shared with a memo come first.
  const std::size_t path_len = path.size(), relative_len = relative.size();
  const auto visit = [&](const el::El& child, std::size_t number) {
    const std::size_t before = texts.size();
    flatten::push_segment(path, child.get_key(), number);
    flatten::push_segment(relative, child.get_key(), number);
    walk_row_el(child, list_path, row_key, index, path, relative, group_path, h, order, texts,
                handlers);
    path.resize(path_len);
    relative.resize(relative_len);
    // A child without texts leaves `produced` alone, so it cannot put its next sibling on a shared
    // line.
    if (texts.size() == before) return;
    // Only the child's first text is marked, at the level where another text came before it. In a
    // flex row holding A and B, A stays false and B becomes true; in a column both stay false.
    if (produced) texts[before].same_line = across;
    produced = true;
  };
  if (e.memo()) {
    for (const auto& [number, child] : e.all_children()) visit(*child, number);
    return;
  }
  for (std::size_t number = 0; number < e.get_children().size(); ++number)
    visit(e.get_children()[number], number);
}

el::selection::text_selection::SelectedText offscreen_piece(
    const OffscreenText& r, std::uint32_t start, std::uint32_t end,
    std::optional<std::string_view> prefix) {
  el::selection::text_selection::SelectedText out;
  const std::string_view path = r.key_path;
  if (!prefix) {
    out.path = path;
  } else if (path != *prefix) {
    // The slash test keeps to whole segments: below prefix `a/b`, `a/b/c` becomes `c`, while
    // `a/bc` keeps its full path.
    const bool below =
        path.size() > prefix->size() && path.starts_with(*prefix) && path[prefix->size()] == '/';
    out.path = below ? path.substr(prefix->size() + 1) : path;
  }
  out.text = r.spec->copy_slice(start, end).value_or(std::string());
  out.len = static_cast<std::uint32_t>(r.text().size());
  // With 0..2 of a 10 byte text not copied, a piece 2..10 is still whole.
  const auto [m, o] = trim_uncopied(r.spec->ranges_a, 0, out.len);
  out.whole = start <= m && end >= o && start < end && out.len > 0;
  out.key = r.key;
  out.start = start;
  out.end = end;
  return out;
}

// `text` must not be longer than `cap` on entry, as the room left is an unsigned difference.
bool push_capped(std::string& text, std::string_view piece, std::optional<char> separator,
                 std::size_t cap) {
  if (separator) {
    if (text.size() + 1 > cap) return true;
    text += *separator;
  }
  if (text.size() + piece.size() <= cap) {
    text.append(piece);
    return false;
  }
  // The piece is longer than the room here, so `piece[fits]` exists. With one byte left and a
  // two-byte character first, `fits` drops from 1 to 0 and nothing is added.
  std::size_t fits = cap - text.size();
  while (fits > 0 && (static_cast<unsigned char>(piece[fits]) & 0xC0) == 0x80) --fits;
  text.append(piece.substr(0, fits));
  return true;
}

}  // namespace quarl::runtime::selectable::virtual_selection

namespace quarl::runtime::selectable {

std::pair<std::uint32_t, std::uint32_t> trim_uncopied(
    std::span<const el::text_spec::ByteRange> uncopied, std::uint32_t start, std::uint32_t end) {
  std::uint32_t a = start, b = end;
  // The spans may come in any order, so the search restarts after each move: 0..10 with {2,4} and
  // {0,2} moves the start to 2, then to 4.
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& [s, e] : uncopied) {
      if (s <= a && a < e) {
        a = std::min(e, b);
        moved = a < b;
        break;
      }
    }
  }
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& [s, e] : uncopied) {
      if (s < b && b <= e) {
        b = std::max(s, a);
        moved = a < b;
        break;
      }
    }
  }
  // Spans that cover everything bring the ends together; the caller then gets its own range back,
  // not an empty one.
  if (a >= b) return {start, end};
  return {a, b};
}

}  // namespace quarl::runtime::selectable
