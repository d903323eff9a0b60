// A compact text form of an edit model for tables of cases. Lines are separated by LF; each starts
// with its block (P paragraph, B<level> bullet, N<level> numbered, Q quote, C code), "~" before it
// for a soft break, then "|". In the text, "[" is the anchor and "]" the caret ("[]" a collapsed
// caret), "<b>".."</b>" (also i, u, s, c) marks, "<a=href>".."</a>" links, "<p=id>".."</p>" pills.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "edit/text_edit.h"

namespace edit_notation {

using quarl::edit::TextEdit;
using quarl::edit::model::Block;
using quarl::edit::model::Mark;
using quarl::edit::model::MarkRange;

inline Mark::Kind kind_of(char c) {
  switch (c) {
    case 'b':
      return Mark::Kind::Bold;
    case 'i':
      return Mark::Kind::Italic;
    case 'u':
      return Mark::Kind::Underline;
    case 's':
      return Mark::Kind::Strike;
    case 'c':
      return Mark::Kind::Code;
    case 'a':
      return Mark::Kind::Link;
    default:
      return Mark::Kind::Pill;
  }
}

inline char letter_of(Mark::Kind k) { return "biuscap"[static_cast<int>(k)]; }

// The model a notation describes, unsynchronised: marks in the order they open.
inline TextEdit parse(std::string_view in) {
  TextEdit e;
  std::string text;
  std::vector<std::size_t> open;  // indexes into marks of ranges not yet closed
  std::size_t line = 0;
  std::size_t i = 0;
  bool line_start = true;
  while (i <= in.size()) {
    if (line_start) {
      if (in.substr(i, 1) == "~") {
        e.soft_breaks.push_back(static_cast<std::uint32_t>(line));
        ++i;
      }
      Block b;
      b.kind = static_cast<std::uint8_t>(std::string_view("PBNQC").find(in[i]));
      ++i;
      if (in[i] != '|') b.level = static_cast<std::uint8_t>(in[i++] - '0');
      ++i;  // '|'
      e.blocks.push_back(b);
      line_start = false;
      continue;
    }
    if (i == in.size()) break;
    const char c = in[i];
    const auto at = static_cast<std::uint32_t>(text.size());
    if (c == '[') {
      e.anchor = at;
      ++i;
    } else if (c == ']') {
      e.caret = at;
      ++i;
    } else if (c == '<' && in[i + 1] == '/') {
      const Mark::Kind k = kind_of(in[i + 2]);
      for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (e.marks[*it].mark.kind == k) {
          e.marks[*it].end = at;
          open.erase(std::next(it).base());
          break;
        }
      }
      i = in.find('>', i) + 1;
    } else if (c == '<') {
      const std::size_t close = in.find('>', i);
      Mark m{kind_of(in[i + 1]), ""};
      if (in[i + 2] == '=') m.text = std::string(in.substr(i + 3, close - i - 3));
      open.push_back(e.marks.size());
      e.marks.push_back({m, at, at});
      i = close + 1;
    } else {
      text.push_back(c);
      ++i;
      if (c == '\n') {
        ++line;
        line_start = true;
      }
    }
  }
  e.text.assign(text);
  return e;
}

// The notation of a model; marks close before the selection is shown and open after it.
inline std::string print(const TextEdit& e) {
  const std::string_view t = e.text.view();
  std::string out;
  std::size_t line = 0;
  auto prefix = [&] {
    if (std::find(e.soft_breaks.begin(), e.soft_breaks.end(), line) != e.soft_breaks.end())
      out += '~';
    const Block b = line < e.blocks.size() ? e.blocks[line] : Block{};
    out += "PBNQC?????"[std::min<int>(b.kind, 5)];
    if (b.kind == Block::kBullet || b.kind == Block::kNumbered) out += char('0' + b.level);
    out += '|';
  };
  prefix();
  for (std::size_t p = 0; p <= t.size(); ++p) {
    for (std::size_t k = e.marks.size(); k-- > 0;) {
      const MarkRange& r = e.marks[k];
      if (r.end == p && r.start < r.end) out += std::string("</") + letter_of(r.mark.kind) + ">";
    }
    if (e.anchor == p) out += '[';
    if (e.caret == p) out += ']';
    for (const MarkRange& r : e.marks) {
      if (r.start != p || r.start >= r.end) continue;
      out += std::string("<") + letter_of(r.mark.kind);
      if (r.mark.kind == Mark::Kind::Link || r.mark.kind == Mark::Kind::Pill)
        out += "=" + r.mark.text;
      out += ">";
    }
    if (p == t.size()) break;
    out += t[p];
    if (t[p] == '\n') {
      ++line;
      prefix();
    }
  }
  return out;
}

}  // namespace edit_notation
