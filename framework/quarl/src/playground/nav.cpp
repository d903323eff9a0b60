/*
 * Turns one key event and a View into a single Nav value and changes no state itself: moves, folds
 * and triggers go back to the caller as requests. The region picks the handler. In the list,
 * trigger keys, the slash and Tab are tried before row movement, which hands Left and Right on to
 * the tree walk. The order of the tests is thus the priority between a key's meanings, and Nothing
 * says that none applied.
 */
#include "playground/nav.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <variant>

#include "playground_base/request.h"

namespace quarl::playground::nav {
namespace {

namespace host = runtime::playground_host;
using edit::keys::KeyEvent;
using edit::keys::Named;
using tree::Row;

bool is(const KeyEvent& e, Named key) { return e.key.name() == key; }

// A trigger key's request: the replay for 'r'.
std::optional<host::Nav> trigger_key(char32_t c, const View& view) {
  // Even 'r' needs to be listed to replay. Going through unsigned char keeps a char above 0x7F
  // from sign-extending into a huge char32_t, and a match proves that narrowing c back to char
  // loses nothing.
  if (!std::ranges::any_of(view.trigger_keys, [&](char k) {
        return static_cast<char32_t>(static_cast<unsigned char>(k)) == c;
      }))
    return std::nullopt;
  if (c == U'r') return host::nav::Ask{request::Replay{}};
  return host::nav::Ask{request::Trigger{static_cast<char>(c)}};
}

host::Nav choose(const Row& row) {
  if (const auto* entry = std::get_if<Row::Entry>(&row.row))
    return host::nav::Ask{request::Select{entry->index}};
  return host::nav::Ask{request::Header{std::string(std::get<Row::Group>(row.row).path)}};
}

bool is_story(const Row& row) { return std::holds_alternative<Row::Entry>(row.row); }

host::Nav side(const KeyEvent& e, const View& view) {
  if (is(e, Named::Left) || is(e, Named::Escape) || is(e, Named::Tab)) return host::nav::ToList{};
  if (!e.cmd && is(e, Named::Up)) return host::nav::Step{-1};
  if (!e.cmd && is(e, Named::Down)) return host::nav::Step{1};
  const std::optional<char32_t> c = character(e);
  if (!c || *c == U' ') return host::nav::Nothing{};
  // Digits come before triggers here. With 3 variants, '3' asks for the zero-based Variant 2,
  // while '4' falls through to the trigger keys.
  if (*c >= U'1' && *c <= U'9' && static_cast<std::size_t>(*c - U'0') <= view.variants)
    return host::nav::Ask{request::Variant{static_cast<std::size_t>(*c - U'1')}};
  if (auto asked = trigger_key(*c, view)) return *asked;
  return host::nav::Nothing{};
}

// Folds count only while the filter is blank; a null set means that nothing is folded.
bool folded(const View& view, std::string_view path) {
  return view.filter_blank && view.folded &&
         std::ranges::find(*view.folded, path) != view.folded->end();
}

// Left and Right walk the tree: out to a story's header and up through its parents, in to a
// header's first row.
host::Nav sideways(const KeyEvent& e, const View& view, const std::vector<Row>& all,
                   std::optional<std::size_t> selected) {
  if (is(e, Named::Left)) {
    if (!view.header) {
      if (!view.current_group) return host::nav::Nothing{};
      return host::nav::Ask{request::Header{std::string(*view.current_group)}};
    }
    // An open header is first folded, and the next Left, finding it folded, moves to its parent.
    // With filter text present folds don't count, so Left goes to the parent at once.
    if (folded(view, *view.header) || !view.filter_blank) {
      const std::optional<std::string_view> up = tree::parent(*view.header);
      if (!up) return host::nav::Nothing{};
      return host::nav::Ask{request::Header{std::string(*up)}};
    }
    return host::nav::Ask{request::Fold{std::string(*view.header), 1}};
  }
  if (e.shift) return host::nav::Nothing{};
  if (!view.header) return host::nav::FocusSide{};
  if (folded(view, *view.header))
    return host::nav::Ask{request::Fold{std::string(*view.header), 0}};
  if (!selected || *selected + 1 >= all.size()) return host::nav::Nothing{};
  const Row& below = all[*selected + 1];
  // A depth 0 header below begins another top-level group, so it is not a row of this one and
  // Right stays put.
  if (is_story(below) || std::get<Row::Group>(below.row).depth != 0) return choose(below);
  return host::nav::Nothing{};
}

host::Nav rows(const KeyEvent& e, const View& view, std::optional<char32_t> c) {
  const std::vector<Row>& all = view.rows;
  const auto first_story = std::ranges::find_if(all, is_story);
  if (first_story == all.end()) return host::nav::Nothing{};
  const auto last_story = std::ranges::find_if(all.rbegin(), all.rend(), is_story);
  // Stays empty when the selected header or story has no row in the list, so the moves below each
  // need a fallback.
  std::optional<std::size_t> selected;
  for (std::size_t i = 0; i < all.size() && !selected; ++i) {
    if (view.header) {
      const auto* g = std::get_if<Row::Group>(&all[i].row);
      if (g && g->path == *view.header) selected = i;
    } else if (const auto* entry = std::get_if<Row::Entry>(&all[i].row)) {
      if (entry->index == view.current) selected = i;
    }
  }
  const std::size_t n = all.size();
  if (e.cmd) {
    if (is(e, Named::Up)) return choose(*first_story);
    if (is(e, Named::Down)) return choose(*last_story);
    return host::nav::Nothing{};
  }
  if (is(e, Named::Up)) {
    const auto first_at = static_cast<std::size_t>(first_story - all.begin());
    if (!view.filter_blank && (!selected || *selected <= first_at)) return host::nav::FocusFilter{};
    // Adding n before subtracting keeps the unsigned index from going below zero: with 5 rows, row
    // 0 gives (0 + 5 - 1) % 5 = 4, the last row.
    return choose(all[selected ? (*selected + n - 1) % n : 0]);
  }
  if (is(e, Named::Down)) return choose(all[selected ? (*selected + 1) % n : 0]);
  if (c == U'j' || c == U'k') {
    const std::size_t from = selected.value_or(0);
    for (std::size_t step = 1; step <= n; ++step) {
      // Headers are skipped, with wrapping. For 'k', n * step is at least step, so nothing
      // underflows: n = 5, from = 1, step = 3 gives 13 % 5 = 3. The last step lands on the
      // starting row, so a lone story is chosen again.
      const std::size_t at = c == U'j' ? (from + step) % n : (from + n * step - step) % n;
      if (is_story(all[at])) return choose(all[at]);
    }
    return host::nav::Nothing{};
  }
  if (is(e, Named::Enter)) {
    if (view.header) return host::nav::Ask{request::Fold{std::string(*view.header), 2}};
    return host::nav::Nothing{};
  }
  if (is(e, Named::Left) || is(e, Named::Right)) return sideways(e, view, all, selected);
  return host::nav::Nothing{};
}

host::Nav list(const KeyEvent& e, const View& view) {
  const std::optional<char32_t> c = character(e);
  if (c) {
    if (auto asked = trigger_key(*c, view)) return *asked;
    if (*c == U'/') return host::nav::FocusFilter{};
  }
  if (is(e, Named::Tab)) {
    if (e.shift) return host::nav::FocusStage{};
    return host::nav::FocusSide{};
  }
  host::Nav out = rows(e, view, c);
  // Plain arrows and Enter that led nowhere, such as Enter on a story, become Swallow instead of
  // Nothing. With Command held they stay Nothing.
  if (std::holds_alternative<host::nav::Nothing>(out) && !e.cmd &&
      (is(e, Named::Left) || is(e, Named::Right) || is(e, Named::Up) || is(e, Named::Down) ||
       is(e, Named::Enter)))
    return host::nav::Swallow{};
  return out;
}

}  // namespace

std::optional<char32_t> character(const KeyEvent& event) {
  if (event.cmd || event.key.kind != edit::keys::Key::Kind::Character) return std::nullopt;
  const std::string_view text = event.key.text.view();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  UChar32 c = 0;
  if (length == 0) return std::nullopt;
  U8_NEXT(bytes, i, length, c);
  // U8_NEXT sets c negative for ill-formed UTF-8, and bytes left over mean more than one code
  // point, so a letter followed by a combining accent is refused.
  if (c < 0 || i != length) return std::nullopt;
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  return static_cast<char32_t>(c);
}

host::Nav answer(const KeyEvent& event, std::uint8_t region, const View& view) {
  if (region == 1 || event.ctrl || event.alt || !view.open) return host::nav::Nothing{};
  if (region == 2) return side(event, view);
  return list(event, view);
}

}  // namespace quarl::playground::nav
