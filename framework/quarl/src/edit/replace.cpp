// Text replacement, paste, input-method events and the secure switch of the edit model.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "edit/text_edit.h"
#include "quarl_base/fatal.h"

namespace quarl::edit {
namespace {

using model::Block;
using model::Mark;
using model::MarkRange;

std::uint32_t size32(std::string_view s) { return static_cast<std::uint32_t>(s.size()); }

std::uint32_t count_newlines(std::string_view s) {
  return static_cast<std::uint32_t>(std::count(s.begin(), s.end(), '\n'));
}

std::uint32_t line_of(std::string_view text, std::uint32_t offset) {
  return count_newlines(text.substr(0, std::min<std::size_t>(offset, text.size())));
}

// The next code point at `i` and its length; invalid sequences give (none, 1).
std::pair<std::optional<char32_t>, std::size_t> decode(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t n = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return {std::nullopt, 1};
  }
  if (i + n > s.size()) return {std::nullopt, 1};
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {std::nullopt, 1};
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {std::nullopt, 1};
  return {c, n};
}

bool control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

Range TextEdit::range() const {
  const std::uint32_t a = floor(anchor), c = floor(caret);
  return {std::min(a, c), std::max(a, c)};
}

void TextEdit::set_selection(std::uint32_t a, std::uint32_t focus) {
  anchor = floor(a);
  caret = floor(focus);
  snap_to_pills();
  pending_marks.reset();
}

std::uint32_t TextEdit::model_index(std::uint32_t d) const {
  const std::string_view t = text.view();
  if (!concealed()) return std::min(d, size32(t));
  if (line_mode == model::LineMode::Multi) return size32(t);
  std::uint32_t chars = d / 3;
  for (std::uint32_t i = 0; i < t.size(); ++i) {
    if ((static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) continue;
    if (chars == 0) return i;
    --chars;
  }
  return size32(t);
}

void TextEdit::break_history_group() {
  if (history && history->merging) {
    if (history.use_count() > 1) history = std::make_shared<history::History>(*history);
    history->merging = false;
  }
}

void TextEdit::set_secure(bool on) {
  secure = on;
  if (!on) return;
  history = std::make_shared<history::History>();
  marks.clear();
  blocks.clear();
  soft_breaks.clear();
  pending_marks.reset();
  preedit.reset();  // the composition's text is wiped as it goes
}

SecretString TextEdit::sanitize(bool secure, model::LineMode mode, std::string_view in) {
  const bool single = mode == model::LineMode::Single || (mode == model::LineMode::Unset && secure);
  const bool multi = !single && secure;
  SecretString out;
  out.resize_zeroed(0);
  for (std::size_t i = 0; i < in.size();) {
    const auto [c, n] = decode(in, i);
    const std::string_view piece = in.substr(i, n);
    i += n;
    if (!c) {
      out.append("\xEF\xBF\xBD");
      continue;
    }
    if (*c == '\r') {
      const bool pair = i < in.size() && in[i] == '\n';
      if (single) continue;
      if (multi) {
        if (!pair) out.append("\n");
        continue;
      }
      if (!pair) out.append("\r");
      continue;
    }
    if (single && control(*c)) continue;
    if (multi && control(*c) && *c != '\t' && *c != '\n') continue;
    out.append(piece);
  }
  return out;
}

void TextEdit::replace_text(std::string_view fresh) {
  text.assign(fresh);
  anchor = caret = size32(text.view());
  marks.clear();
  blocks.clear();
  if (!secure) blocks.resize(count_newlines(text.view()) + 1);
  soft_breaks.clear();
  pending_marks.reset();
  preedit.reset();
  edited = false;
  history = std::make_shared<history::History>();
}

void TextEdit::replace(std::uint32_t start, std::uint32_t end, std::string_view replacement,
                       bool typing) {
  if (secure) {
    const std::string_view t = text.view();
    if (!revealed && line_mode == model::LineMode::Multi && !t.empty() && !edited)
      start = 0, end = size32(t);
    if (start > end || end > t.size()) quarl::fatal("text edit: replacement range out of the text");
    SecretString joined;
    joined.append(t.substr(0, start));
    joined.append(replacement);
    joined.append(t.substr(end));
    replace_text(joined.view());
    anchor = caret = start + size32(replacement);
    edited = true;
    return;
  }
  sync_invariants();
  for (const MarkRange& r : marks) {
    if (r.mark.kind != Mark::Kind::Pill) continue;
    if (start != end) {
      if (r.start < start && start < r.end) start = r.start;
      if (r.start < end && end < r.end) end = r.end;
    } else if (r.start < start && start < r.end) {
      start = end = r.end;
    }
  }
  if (!typing) break_history_group();
  const std::string_view t = text.view();
  if (start > end || end > t.size() || floor(start) != start || floor(end) != end) {
    quarl::fatal("text edit: replacement range out of the text");
  }
  const bool touches_pill = std::any_of(marks.begin(), marks.end(), [&](const MarkRange& r) {
    return r.mark.kind == Mark::Kind::Pill && r.start < end && start < r.end;
  });
  if (t.substr(start, end - start) == replacement && !pending_marks && !touches_pill) {
    anchor = caret = start + size32(replacement);
    preedit.reset();
    edited = true;
    return;
  }
  if (history && typing) {
    if (history.use_count() > 1) history = std::make_shared<history::History>(*history);
    history->merging = true;
  }

  // The marks the new text carries: the pending ones when still valid, else those of the first
  // replaced character outside code lines.
  std::vector<Mark> chosen;
  if (replacement.empty()) {
    pending_marks.reset();
  } else if (std::optional<PendingMarks> p = std::exchange(pending_marks, std::nullopt);
             p && p->anchor == anchor && p->caret == caret) {
    chosen = std::move(p->marks);
  } else if (start != end) {
    const std::uint32_t line = line_of(t, start);
    if (line >= blocks.size() || blocks[line].kind != Block::kCode) {
      for (const MarkRange& r : marks) {
        if (r.start <= start && start < r.end) chosen.push_back(r.mark);
      }
    }
  }

  const auto inserted = size32(replacement);
  const std::int64_t delta = static_cast<std::int64_t>(inserted) - (end - start);
  const std::uint32_t q = line_of(t, start), e = line_of(t, end), n = count_newlines(replacement);
  auto block_at = [&](std::uint32_t line) { return line < blocks.size() ? blocks[line] : Block{}; };
  const Block merged = block_at(q);
  const Block fresh_lines = merged.kind == Block::kCode ? merged : Block{};
  if (q < blocks.size()) {
    blocks.erase(blocks.begin() + q + 1,
                 blocks.begin() + std::min<std::size_t>(e + 1, blocks.size()));
    blocks[q] = merged;
    blocks.insert(blocks.begin() + q + 1, n, fresh_lines);
  }
  std::vector<std::uint32_t> breaks;
  for (std::uint32_t b : soft_breaks) {
    if (b < q || (b == q && q != 0)) {
      breaks.push_back(b);
    } else if (b > e) {
      const std::int64_t moved = static_cast<std::int64_t>(b) + n - (e - q);
      if (moved > 0) breaks.push_back(static_cast<std::uint32_t>(moved));
    }
  }
  soft_breaks = std::move(breaks);

  std::vector<MarkRange> kept;
  for (MarkRange& r : marks) {
    if (r.end <= start) {
      kept.push_back(std::move(r));
    } else if (r.start >= end) {
      r.start = static_cast<std::uint32_t>(r.start + delta);
      r.end = static_cast<std::uint32_t>(r.end + delta);
      kept.push_back(std::move(r));
    } else if (r.mark.kind != Mark::Kind::Pill) {
      if (r.start < start) kept.push_back({r.mark, r.start, start});
      if (r.end > end)
        kept.push_back({r.mark, start + inserted, static_cast<std::uint32_t>(r.end + delta)});
    }
  }
  if (inserted > 0) {
    for (Mark& m : chosen) {
      if (m.kind == Mark::Kind::Pill) continue;
      if (replacement == "\n") {
        const bool continues = std::any_of(kept.begin(), kept.end(), [&](const MarkRange& r) {
          return r.mark == m && r.start >= start + 1;
        });
        if (!continues) continue;
      }
      kept.push_back({std::move(m), start, start + inserted});
    }
  }
  marks = std::move(kept);

  SecretString joined;
  joined.append(t.substr(0, start));
  joined.append(replacement);
  joined.append(t.substr(end));
  text = std::move(joined);
  anchor = caret = start + inserted;
  preedit.reset();
  sync_invariants();
  edited = true;
}

KeyOutcome TextEdit::paste(std::string_view in) {
  if (secure && !revealed && line_mode == model::LineMode::Multi) {
    const bool collapsed = anchor == caret;
    caret = size32(text.view());
    anchor = collapsed ? caret : 0;
  }
  const SecretString clean = sanitize(secure, line_mode, in);
  const auto [start, end] = range();
  replace(start, end, clean.view(), false);
  return {};
}

KeyOutcome TextEdit::paste_html(std::string_view, std::string_view plain) { return paste(plain); }

KeyOutcome TextEdit::paste_html_with_pills(std::string_view, std::string_view plain) {
  return paste(plain);
}

KeyOutcome TextEdit::ime(const ime::Ime& event) {
  if (secure) {
    preedit.reset();
    return {};
  }
  sync_invariants();
  break_history_group();
  if (const auto* p = std::get_if<ime::Preedit>(&event)) {
    if (p->text.empty()) {
      preedit.reset();
    } else {
      Composition c{p->text, std::nullopt};
      if (p->cursor) {
        const auto clamp = [&](std::size_t v) {
          return static_cast<std::uint32_t>(std::min(v, p->text.size()));
        };
        c.cursor = std::pair(clamp(p->cursor->first), clamp(p->cursor->second));
      }
      preedit = std::move(c);
    }
  } else if (const auto* commit = std::get_if<ime::Commit>(&event)) {
    preedit.reset();
    const SecretString clean = sanitize(secure, line_mode, commit->text.view());
    const auto [start, end] = range();
    replace(start, end, clean.view(), false);
  }
  return {};
}

}  // namespace quarl::edit
