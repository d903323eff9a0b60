/*
 * Brings the parts of an edit that refer to its text back in line with that text: selection, line
 * blocks, soft breaks, marks and pending marks. sync_invariants_with runs the steps in a fixed
 * order, since each one relies on what the earlier ones settled. normalize_marks first asks normal
 * whether there is work to do, and only then rebuilds the mark list kind by kind. Offsets are byte
 * positions in UTF-8 text, and ranges are half-open. A secure edit stops early with its formatting
 * cleared.
 */
#include "edit/text_edit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>

#include "quarl_base/fatal.h"

namespace quarl::edit {
namespace {

using model::Block;
using model::Mark;
using model::MarkRange;

// UTF-8 bytes after the first of a character have the form 10xxxxxx, so an offset on such a byte
// would split a character.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Empty text counts as one line, and a trailing line feed opens one more: "a\n" has two.
std::uint32_t count_lines(std::string_view s) { return count_newlines(s) + 1; }

bool mask_allows(std::uint32_t mask, std::uint8_t kind) { return (mask >> kind) & 1u; }

bool by_range(const MarkRange& a, const MarkRange& b) {
  return std::pair(a.start, a.end) < std::pair(b.start, b.end);
}

// Sorted by range, then ranges that touch or overlap merged when `same` says they may be.
template <class Same>
std::vector<MarkRange> merge_sorted(std::vector<MarkRange> ranges, Same same) {
  std::stable_sort(ranges.begin(), ranges.end(), by_range);
  std::vector<MarkRange> out;
  for (MarkRange& r : ranges) {
    // The `<=` joins touching ranges as well as overlapping ones: [0,3) and [3,5) become [0,5).
    // Comparing with the last output range alone is enough because the input is sorted by start.
    if (!out.empty() && r.start <= out.back().end && same(out.back(), r)) {
      out.back().end = std::max(out.back().end, r.end);
    } else {
      out.push_back(std::move(r));
    }
  }
  return out;
}

// Makes links disjoint, the one later in the list winning where two overlap. With A [0,10)
// followed by B [4,6), the result is A [0,4), B [4,6), A [6,10).
std::vector<MarkRange> resolve_links(std::vector<MarkRange> links) {
  std::vector<Range> pairs;
  for (const MarkRange& l : links) pairs.emplace_back(l.start, l.end);
  std::sort(pairs.begin(), pairs.end());
  bool overlap = false;
  // Neighbours suffice: if a range reaches past the start of any later one, it also reaches past
  // the start of the next.
  for (std::size_t i = 1; i < pairs.size(); ++i)
    overlap = overlap || pairs[i].first < pairs[i - 1].second;
  if (overlap) {
    std::vector<MarkRange> kept;
    // Walks `links` in stored order, not in the sorted order of `pairs`, because stored order
    // decides which link wins.
    for (MarkRange& link : links) {
      std::vector<MarkRange> next;
      for (MarkRange& k : kept) {
        if (k.start < link.end && link.start < k.end) {
          if (k.start < link.start) next.push_back({k.mark, k.start, link.start});
          if (link.end < k.end) next.push_back({k.mark, link.end, k.end});
        } else {
          next.push_back(std::move(k));
        }
      }
      next.push_back(std::move(link));
      kept = std::move(next);
    }
    links = std::move(kept);
  }
  // Touching pieces join only when their targets are equal, so adjacent links to different targets
  // stay separate.
  return merge_sorted(std::move(links), [](const MarkRange& a, const MarkRange& b) {
    return a.mark.text == b.mark.text;
  });
}

bool any_code(const std::vector<Block>& blocks) {
  // Asked on every key: most documents hold no byte of the code kind at all, which one search
  // of the bytes finds.
  static_assert(sizeof(Block) == 2);
  if (blocks.empty() || !std::memchr(blocks.data(), Block::kCode, blocks.size() * sizeof(Block)))
    return false;
  // The byte search may have hit a block's other byte, so the kinds themselves are checked before
  // answering yes.
  return std::any_of(blocks.begin(), blocks.end(),
                     [](const Block& b) { return b.kind == Block::kCode; });
}

// One span per code line, from its start through its line feed; none without code blocks.
std::vector<Range> code_spans(std::string_view t, const std::vector<Block>& blocks) {
  std::vector<Range> spans;
  if (!any_code(blocks)) return spans;
  std::uint32_t line_start = 0;
  // The `<=` lets the empty line after a final line feed have its turn; a code block there gives
  // an empty span.
  for (std::size_t line = 0; line_start <= t.size(); ++line) {
    const std::size_t lf = t.find('\n', line_start);
    const auto line_end =
        static_cast<std::uint32_t>(lf == std::string_view::npos ? t.size() : lf + 1);
    if (line < blocks.size() && blocks[line].kind == Block::kCode) {
      spans.emplace_back(line_start, line_end);
    }
    if (lf == std::string_view::npos) break;
    line_start = line_end;
  }
  return spans;
}

// Whether normalising would leave the marks as they are: allowed, on characters, out of code,
// in strict (start, end, kind) order, and kind by kind neither touching nor overlapping, but
// links to different targets, which may touch; pills hold no line feed. Checked without
// allocating, so that an edit that keeps its marks normal pays no sort.
bool normal(const TextEdit& e) {
  const std::string_view t = e.text.view();
  const std::vector<Range> code = code_spans(t, e.blocks);
  constexpr int kKinds = 7;
  // The latest range of each kind. Starts only ascend here, so comparing with that one finds any
  // overlap within the kind.
  const MarkRange* last[kKinds] = {};
  const MarkRange* prev = nullptr;
  for (const MarkRange& r : e.marks) {
    const auto kind = static_cast<std::uint8_t>(r.mark.kind);
    if (kind >= kKinds || (e.allowed_marks && !mask_allows(*e.allowed_marks, kind))) return false;
    // The order of the tests matters: a non-empty range ending within the text makes `t[r.start]`
    // a valid read, and `t[r.end]` is read only short of the text's end.
    if (r.start >= r.end || r.end > t.size() || continuation(t[r.start]) ||
        (r.end < t.size() && continuation(t[r.end])))
      return false;
    if (prev && std::tuple(prev->start, prev->end, prev->mark.kind) >=
                    std::tuple(r.start, r.end, r.mark.kind))
      return false;
    if (const MarkRange* before = last[kind]) {
      if (r.mark.kind == Mark::Kind::Link) {
        if (r.start < before->end || (r.start == before->end && r.mark.text == before->mark.text))
          return false;
      } else if (r.mark.kind == Mark::Kind::Pill ? r.start < before->end : r.start <= before->end) {
        return false;
      }
    }
    if (r.mark.kind == Mark::Kind::Pill &&
        t.substr(r.start, r.end - r.start).find('\n') != std::string_view::npos)
      return false;
    // Spans ascend without overlapping, so the first one ending after the mark's start is the only
    // one that needs testing: if it begins at or past the mark's end, so do the rest.
    const auto span =
        std::upper_bound(code.begin(), code.end(), r.start,
                         [](std::uint32_t p, const Range& s) { return p < s.second; });
    if (span != code.end() && span->first < r.end) return false;
    last[kind] = prev = &r;
  }
  return true;
}

}  // namespace

TextEdit::TextEdit() = default;
TextEdit::TextEdit(std::string_view initial) : text(initial) {}
TextEdit::TextEdit(const TextEdit&) = default;
TextEdit::TextEdit(TextEdit&&) noexcept = default;
TextEdit& TextEdit::operator=(const TextEdit&) = default;
TextEdit& TextEdit::operator=(TextEdit&&) noexcept = default;
TextEdit::~TextEdit() = default;

// Clamps to the length, then steps back to a character start. Inside a two-byte character at 0,
// offset 1 gives 0; the text's end is left as it is.
std::uint32_t TextEdit::floor(std::uint32_t offset) const {
  const std::string_view t = text.view();
  std::uint32_t o = std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(t.size()));
  while (o > 0 && o < t.size() && continuation(t[o])) --o;
  return o;
}

void TextEdit::sync_invariants() { sync_invariants_with(std::nullopt); }

// Blocks are settled before marks, because marks are cut out of code lines. Marks come before
// snapping, because normalising may drop a pill. Pending marks come last, because they are
// compared with the final selection.
void TextEdit::sync_invariants_with(std::optional<std::uint32_t> lines_known) {
  anchor = floor(anchor);
  caret = floor(caret);
  if (secure) {
    marks.clear();
    blocks.clear();
    soft_breaks.clear();
    pending_marks.reset();
    return;
  }
  const std::uint32_t lines = lines_known ? *lines_known : count_lines(text.view());
#ifndef NDEBUG
  // A count kept by the edit is checked; one just made is not made twice.
  if (lines_known && lines != count_lines(text.view()))
    quarl::fatal("an edit's line count was kept wrong");
#endif
  // Added lines get a default block, and blocks beyond the last line are dropped.
  blocks.resize(lines);
  if (allowed_blocks) {
    for (Block& b : blocks) {
      if (!mask_allows(*allowed_blocks, b.kind)) b = Block{};
    }
  }
  std::sort(soft_breaks.begin(), soft_breaks.end());
  soft_breaks.erase(std::unique(soft_breaks.begin(), soft_breaks.end()), soft_breaks.end());
  std::erase_if(soft_breaks, [&](std::uint32_t l) { return l == 0 || l >= lines; });
  normalize_marks();
  snap_to_pills();
  if (pending_marks) {
    // Pending marks hold only for the exact selection they were made at, and a code line takes no
    // marks.
    if (pending_marks->anchor != anchor || pending_marks->caret != caret || code_line_at(anchor)) {
      pending_marks.reset();
    } else {
      pending_marks->marks = allowed_only(std::move(pending_marks->marks));
    }
  }
}

void TextEdit::normalize_marks() {
  if (allowed_marks) {
    std::erase_if(marks, [&](const MarkRange& r) {
      return !mask_allows(*allowed_marks, static_cast<std::uint8_t>(r.mark.kind));
    });
  }
  if (marks.empty() || normal(*this)) return;
  for (MarkRange& r : marks) {
    r.start = floor(r.start);
    r.end = floor(r.end);
  }
  // Flooring can empty a range that lay within one character.
  std::erase_if(marks, [](const MarkRange& r) { return r.start >= r.end; });

  const std::string_view t = text.view();
  const std::vector<Range> code = code_spans(t, blocks);
  if (!code.empty()) {
    std::vector<MarkRange> cut;
    for (MarkRange& r : marks) {
      std::uint32_t from = r.start;
      // Keeps the parts of a mark outside code: [2,12) with a code line at [5,8) leaves [2,5) and
      // [8,12). `from` is the start of what is still to be placed.
      for (const Range& span : code) {
        if (span.second <= from || span.first >= r.end) continue;
        if (from < span.first) cut.push_back({r.mark, from, span.first});
        from = std::max(from, span.second);
      }
      if (from < r.end) cut.push_back({r.mark, from, r.end});
    }
    marks = std::move(cut);
  }

  std::vector<MarkRange> by_kind[7];
  for (MarkRange& r : marks) by_kind[static_cast<int>(r.mark.kind)].push_back(std::move(r));
  std::vector<MarkRange> out;
  for (int k = 0; k < 7; ++k) {
    std::vector<MarkRange> result;
    // Depends on the order of the enum: kinds up to Code merge whatever their mark holds, and the
    // merged range keeps the first one's mark.
    if (k <= static_cast<int>(Mark::Kind::Code)) {
      result = merge_sorted(std::move(by_kind[k]),
                            [](const MarkRange&, const MarkRange&) { return true; });
    } else if (k == static_cast<int>(Mark::Kind::Link)) {
      result = resolve_links(std::move(by_kind[k]));
    } else {
      std::stable_sort(by_kind[k].begin(), by_kind[k].end(), by_range);
      std::uint32_t last_end = 0;
      for (MarkRange& p : by_kind[k]) {
        // An overlapping pill is dropped whole, never trimmed or merged. Of [0,5), [3,8) and
        // [5,9), the first and third stay. A pill rejected for its line feed leaves `last_end`
        // alone, so it blocks no other.
        if (p.start >= last_end &&
            t.substr(p.start, p.end - p.start).find('\n') == std::string_view::npos) {
          last_end = p.end;
          result.push_back(std::move(p));
        }
      }
    }
    for (MarkRange& r : result) out.push_back(std::move(r));
  }
  // Restores the (start, end, kind) order across kinds that normal tests for, so the next pass can
  // return early.
  std::stable_sort(out.begin(), out.end(), [](const MarkRange& a, const MarkRange& b) {
    return std::tuple(a.start, a.end, a.mark.kind) < std::tuple(b.start, b.end, b.mark.kind);
  });
  marks = std::move(out);
}

std::optional<std::uint32_t> TextEdit::sync_invariants_at_start() {
  if (secure) {
    sync_invariants_with(std::nullopt);
    return std::nullopt;
  }
  // Moving the selection out of a pill keeps it on its line: pills hold no line feed.
  const std::string_view t = text.view();
  // The offsets are floored here because the pass that stores floored ones has not run yet.
  const std::uint32_t lo = std::min(floor(anchor), floor(caret));
  const std::uint32_t line = count_newlines(t.substr(0, lo));
  sync_invariants_with(line + count_newlines(t.substr(lo)) + 1);
  return line;
}

bool TextEdit::code_line_at(std::uint32_t p) const {
  if (!any_code(blocks)) return false;
  const std::string_view t = text.view();
  // An offset on a line feed belongs to the line that feed ends.
  const std::size_t line = count_newlines(t.substr(0, std::min<std::size_t>(p, t.size())));
  return line < blocks.size() && blocks[line].kind == Block::kCode;
}

void TextEdit::snap_to_pills() {
  std::vector<Range> pill_ranges;
  for (const MarkRange& r : marks) {
    if (r.mark.kind == Mark::Kind::Pill) pill_ranges.emplace_back(r.start, r.end);
  }
  if (pill_ranges.empty()) return;
  auto inside = [&](std::uint32_t p) -> const Range* {
    for (const Range& r : pill_ranges) {
      // Strict on both sides: a caret at either edge of a pill is already outside it.
      if (r.first < p && p < r.second) return &r;
    }
    return nullptr;
  };
  if (anchor == caret) {
    if (const Range* r = inside(caret)) {
      // A collapsed caret goes to the nearer edge, and to the end on a tie. In a pill at [4,10), 6
      // moves to 4 and 7 moves to 10.
      const std::uint32_t p = caret - r->first < r->second - caret ? r->first : r->second;
      anchor = caret = p;
    }
    return;
  }
  // Both ends are copied first, so moving the anchor cannot change the direction read for the
  // caret. The selection grows outward to take in the whole pill: with a pill at [4,10), anchor 6
  // and caret 20 give anchor 4, while anchor 6 and caret 0 give anchor 10.
  const std::uint32_t a = anchor, c = caret;
  if (const Range* r = inside(a)) anchor = a < c ? r->first : r->second;
  if (const Range* r = inside(c)) caret = a < c ? r->second : r->first;
}

// Checks each range again, as `marks` is a public field that may have changed since the last
// invariant pass; a malformed pill is skipped, not repaired.
std::vector<std::pair<Range, std::string>> TextEdit::pills() const {
  std::vector<std::pair<Range, std::string>> out;
  const std::string_view t = text.view();
  for (const MarkRange& r : marks) {
    if (r.mark.kind != Mark::Kind::Pill || !(r.start < r.end) || r.end > t.size()) continue;
    if (floor(r.start) != r.start || floor(r.end) != r.end) continue;
    if (t.substr(r.start, r.end - r.start).find('\n') != std::string_view::npos) continue;
    out.emplace_back(Range(r.start, r.end), r.mark.text);
  }
  return out;
}

}  // namespace quarl::edit
