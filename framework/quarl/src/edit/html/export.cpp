// The editor's HTML writer: lines grouped into paragraphs, quotes, code and lists, each segment of
// text with its own complete set of mark tags.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "edit/html/html.h"
#include "edit/text_edit.h"

namespace quarl::edit::html {
namespace {

using model::Block;
using model::Mark;
using model::MarkRange;

// A written line: its part [a, b), its block and whether it continues the line before.
struct Line {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  Block block;
  bool soft = false;
};

bool is_list(const Block& b) { return b.kind == Block::kBullet || b.kind == Block::kNumbered; }

// Sorting by rank puts a link outermost and the other kinds inside it in enum order: a link gets
// 0, bold 1, italic 2.
int rank(Mark::Kind k) { return k == Mark::Kind::Link ? 0 : static_cast<int>(k) + 1; }

void open_tag(const Mark& m, std::string& out) {
  switch (m.kind) {
    case Mark::Kind::Bold:
      out += "<strong>";
      break;
    case Mark::Kind::Italic:
      out += "<em>";
      break;
    case Mark::Kind::Underline:
      out += "<u>";
      break;
    case Mark::Kind::Strike:
      out += "<s>";
      break;
    case Mark::Kind::Code:
      out += "<code>";
      break;
    case Mark::Kind::Link:
      out += "<a href=\"";
      escape_html(m.text, out);
      out += "\">";
      break;
    case Mark::Kind::Pill:
      break;
  }
}

void close_tag(const Mark& m, std::string& out) {
  // Indexed by the mark's kind, so the entries must stay in the order of Mark::Kind. The pill's
  // entry is empty because open_tag writes nothing for one either: serialize_inline writes its
  // span.
  static constexpr std::string_view kClose[] = {"</strong>", "</em>", "</u>", "</s>",
                                                "</code>",   "</a>",  ""};
  out += kClose[static_cast<int>(m.kind)];
}

// The lines that [s, e) writes; `empty_range` keeps only the line holding s.
std::vector<Line> written_lines(const TextEdit& edit, std::uint32_t s, std::uint32_t e,
                                bool empty_range) {
  const std::string_view t = edit.text.view();
  std::vector<Line> out;
  std::uint32_t ls = 0;
  for (std::uint32_t index = 0;; ++index) {
    const std::size_t lf = t.find('\n', ls);
    const auto le = static_cast<std::uint32_t>(lf == std::string_view::npos ? t.size() : lf);
    // For a line outside the range a can exceed b: with s = 10, a line at [0, 4) gives a = 10 and
    // b = 4, which the test on a < b turns away.
    Line line{std::max(s, ls), std::min(le, e),
              index < edit.blocks.size() ? edit.blocks[index] : Block{}, false};
    const bool soft = std::find(edit.soft_breaks.begin(), edit.soft_breaks.end(), index) !=
                      edit.soft_breaks.end();
    // Soft only when the line feed before the line lies in the range; a line at which the range
    // starts has nothing to continue.
    line.soft = soft && ls > s;
    // An empty line counts only if the range reaches past its start. In "a\n\nb" the empty line
    // starts at 2, so [0, 3) writes it and [0, 2) does not.
    const bool write =
        empty_range ? ls <= s && s <= le : line.a < line.b || (ls == le && s <= ls && ls < e);
    if (write) out.push_back(line);
    if (lf == std::string_view::npos || (empty_range && write)) break;
    ls = le + 1;
  }
  return out;
}

}  // namespace

// The single quote needs no reference because attribute values are written here in double quotes.
void escape_html(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

// Cuts [a, b) wherever a mark starts or ends and gives each piece its full set of tags, so
// overlapping marks cannot produce crossed tags. Bold on [0, 4) and italic on [2, 6) cut [0, 6) at
// 2 and 4: strong, then strong around em, then em alone.
void serialize_marks(const TextEdit& edit, std::uint32_t a, std::uint32_t b, std::string& out) {
  if (a >= b) return;
  const std::string_view t = edit.text.view();
  const std::vector<MarkRange> ranges = edit.ranges_overlapping(a, b);
  if (ranges.empty()) return escape_html(t.substr(a, b - a), out);
  std::vector<std::uint32_t> bounds{a, b};
  for (const MarkRange& r : ranges) {
    bounds.push_back(std::clamp(r.start, a, b));
    bounds.push_back(std::clamp(r.end, a, b));
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const std::uint32_t s = bounds[i], f = bounds[i + 1];
    std::vector<const Mark*> on;
    for (const MarkRange& r : ranges) {
      if (r.start <= s && s < r.end) on.push_back(&r.mark);
    }
    std::stable_sort(on.begin(), on.end(),
                     [](const Mark* x, const Mark* y) { return rank(x->kind) < rank(y->kind); });
    for (const Mark* m : on) open_tag(*m, out);
    escape_html(t.substr(s, f - s), out);
    for (auto m = on.rbegin(); m != on.rend(); ++m) close_tag(**m, out);
  }
}

void serialize_inline(const TextEdit& edit, std::uint32_t a, std::uint32_t b, std::string& out) {
  std::uint32_t cursor = a;
  for (const MarkRange& r : edit.marks) {
    // A pill cut by the range, or starting before the cursor, gets no span; its text within the
    // range still goes out through serialize_marks.
    if (r.mark.kind != Mark::Kind::Pill || r.start < a || r.end > b || r.start < cursor) continue;
    serialize_marks(edit, cursor, r.start, out);
    out += "<span data-pill=\"";
    escape_html(r.mark.text, out);
    out += "\">";
    serialize_marks(edit, r.start, r.end, out);
    out += "</span>";
    cursor = r.end;
  }
  serialize_marks(edit, cursor, b, out);
}

std::string serialize_html(const TextEdit& edit, std::uint32_t start, std::uint32_t end) {
  const std::string_view t = edit.text.view();
  const auto length = static_cast<std::uint32_t>(t.size());
  const std::uint32_t s = std::min(start, length), b = std::min(end, length), e = std::max(s, b);
  // An end before the start also counts as empty. Paragraphs alone then give nothing; otherwise
  // the block of the line holding the position is written without text, so a caret in a top-level
  // bullet line gives a ul with one empty li.
  const bool empty_range = start >= b;
  if (empty_range && std::all_of(edit.blocks.begin(), edit.blocks.end(),
                                 [](const Block& k) { return k.kind == Block::kParagraph; }))
    return "";
  const std::vector<Line> lines = written_lines(edit, s, e, empty_range);
  std::string out;
  std::vector<ListKind> lists;
  auto close_lists = [&] {
    for (; !lists.empty(); lists.pop_back())
      out += lists.back() == ListKind::Unordered ? "</ul>" : "</ol>";
  };
  for (std::size_t i = 0; i < lines.size();) {
    const Line& line = lines[i++];
    const Block block = line.block;
    if (!is_list(block)) close_lists();
    // Soft lines of the same block joined into this one.
    auto joined = [&](bool any_code) {
      // Advances the outer loop's i past what it writes. Code takes the code lines that follow,
      // soft or not, into one pre; other blocks take only soft lines of an equal block, so two
      // paragraphs in a row stay apart.
      while (i < lines.size() && (any_code ? lines[i].block.kind == Block::kCode
                                           : lines[i].soft && lines[i].block == block)) {
        if (any_code) {
          out += '\n';
          escape_html(t.substr(lines[i].a, lines[i].b - lines[i].a), out);
        } else {
          out += "<br>";
          serialize_inline(edit, lines[i].a, lines[i].b, out);
        }
        ++i;
      }
    };
    if (block.kind == Block::kCode) {
      out += "<pre><code>";
      escape_html(t.substr(line.a, line.b - line.a), out);
      joined(true);
      out += "</code></pre>";
      continue;
    }
    if (!is_list(block)) {
      const bool quote = block.kind == Block::kQuote;
      out += quote ? "<blockquote>" : "<p>";
      serialize_inline(edit, line.a, line.b, out);
      joined(false);
      out += quote ? "</blockquote>" : "</p>";
      continue;
    }
    const ListKind want = block.kind == Block::kBullet ? ListKind::Unordered : ListKind::Ordered;
    // Level 0 needs one open list, level 2 three. Surplus lists must close before the kinds are
    // compared, since only a list at this very depth can be reused.
    const std::size_t depth = std::size_t{block.level} + 1;
    while (lists.size() > depth) {
      out += lists.back() == ListKind::Unordered ? "</ul>" : "</ol>";
      lists.pop_back();
    }
    if (lists.size() == depth && lists.back() != want) {
      out += lists.back() == ListKind::Unordered ? "</ul>" : "</ol>";
      lists.pop_back();
    }
    while (lists.size() < depth) {
      // The innermost new list takes the line's kind; those between copy their parent. A numbered
      // line of level 2 after a bullet line of level 0 goes from ul to ul, ul, ol.
      const ListKind kind = lists.size() + 1 == depth || lists.empty() ? want : lists.back();
      out += kind == ListKind::Unordered ? "<ul>" : "<ol>";
      lists.push_back(kind);
    }
    // The item closes before a deeper list opens, so a nested list stands beside the li, not in
    // it; the reader takes the level from the number of open lists.
    out += "<li>";
    serialize_inline(edit, line.a, line.b, out);
    joined(false);
    out += "</li>";
  }
  close_lists();
  return out;
}

}  // namespace quarl::edit::html
