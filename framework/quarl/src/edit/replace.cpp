// Text replacement and paste of the edit model.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include "common/text.h"
#include "edit/text_edit.h"
#include "quarl_base/fatal.h"

namespace quarl::edit {
namespace {

using model::Block;
using model::Mark;
using model::MarkRange;

std::uint32_t size32(std::string_view s) { return static_cast<std::uint32_t>(s.size()); }

// Lines count from 0, and an offset past the end gives the last line.
std::uint32_t line_of(std::string_view text, std::uint32_t offset) {
  return count_newlines(text.substr(0, std::min<std::size_t>(offset, text.size())));
}

// The next code point at `i` and its length; invalid sequences give (none, 1).
std::pair<std::optional<char32_t>, std::size_t> decode(std::string_view s, std::size_t i) {
  // Checks UTF-8 strictly. E2 82 AC starts with 2 from the lead byte, becomes 0x82 and then
  // 0x20AC. A failure reports length 1, so the caller tries again at the very next byte and loses
  // no good character after a bad one.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t n = 0;
  char32_t c = 0;
  char32_t min = 0;
  // C0 and C1 are refused as lead bytes because they could start only overlong forms; F5 and above
  // would pass 0x10FFFF.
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
  // `min` catches overlong forms that have a permitted lead byte: E0 80 80 decodes to 0, below
  // 0x800. Surrogates are refused as well.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {std::nullopt, 1};
  return {c, n};
}

bool control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::uint32_t TextEdit::model_index(std::uint32_t d) const {
  const std::string_view t = text.view();
  if (!concealed()) return std::min(d, size32(t));
  if (line_mode == model::LineMode::Multi) return size32(t);
  // Concealed text is shown with three bytes for each character, so d / 3 is the number of
  // characters to step over. For "éab" and d = 7 that is 2, and the loop stops at "b", byte 3.
  // Continuation bytes are not counted.
  std::uint32_t chars = d / 3;
  for (std::uint32_t i = 0; i < t.size(); ++i) {
    if ((static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) continue;
    if (chars == 0) return i;
    --chars;
  }
  return size32(t);
}

SecretString TextEdit::sanitize(bool secure, model::LineMode mode, std::string_view in) {
  // There are three ways to clean. Single drops all controls, line breaks included; multi, for
  // secure text of several lines, keeps tabs and line feeds; with neither, controls stay and just
  // the CR of a CR LF goes. An unset mode counts as single when the edit is secure.
  const bool single = mode == model::LineMode::Single || (mode == model::LineMode::Unset && secure);
  const bool multi = !single && secure;
  SecretString out;
  out.resize_zeroed(0);
  // What is kept as it came is copied a stretch at a time: pastes run to millions of characters.
  std::size_t kept = 0;
  // Copies the stretch from `kept` up to `upto`. It does not move `kept`, so each caller sets that
  // past the bytes it drops or replaces; otherwise they would be copied by the next flush.
  auto flush = [&](std::size_t upto) {
    if (upto > kept) out.append(in.substr(kept, upto - kept));
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  for (std::size_t i = 0, size = in.size(); i < size;) {
    i = oculet::text::ascii_steps_within(in, i, 0x20, 0x7F);  // printable ASCII is kept
    if (i >= size) break;
    const unsigned char byte = bytes[i];
    if (byte >= 0x20 && byte < 0x7F) {
      ++i;
      continue;
    }
    const std::size_t at = i;
    const auto [c, n] = decode(in, i);
    i += n;
    // Each invalid byte becomes one replacement character.
    if (!c) {
      flush(at);
      out.append("\xEF\xBF\xBD");
      kept = i;
      continue;
    }
    // In a CR LF the CR is dropped and the LF left for the next round. "a\r\nb\rc" becomes "abc"
    // in single, "a\nb\nc" in multi and "a\nb\rc" otherwise.
    if (*c == '\r') {
      const bool pair = i < in.size() && in[i] == '\n';
      flush(at);
      kept = i;
      if (single) continue;
      if (multi) {
        if (!pair) out.append("\n");
        continue;
      }
      if (!pair) out.append("\r");
      continue;
    }
    if ((single && control(*c)) || (multi && control(*c) && *c != '\t' && *c != '\n')) {
      flush(at);
      kept = i;
    }
  }
  flush(in.size());
  return out;
}

std::uint32_t count_newlines(std::string_view bytes) {
  // Every key counts lines: 64 bytes a step in 16-byte lanes, each lane counting into bytes for at
  // most 255 steps. The compilers lower the vectors to the target's own.
  using Lanes = std::uint8_t __attribute__((vector_size(16)));
  const Lanes lf = Lanes{} + static_cast<std::uint8_t>('\n');
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  std::uint32_t n = 0;
  while (left >= 64) {
    Lanes a = {}, b = {}, c = {}, d = {};
    // A byte lane holds at most 255, so the counts are added up before a 256th step could wrap
    // them. 20000 bytes take rounds of 255 and 57 steps and leave 32 bytes for the loop at the
    // end.
    const std::size_t steps = std::min<std::size_t>(left / 64, 255);
    for (std::size_t k = 0; k < steps; ++k, p += 64) {
      Lanes v[4];
      // The copy lets `p` have any alignment.
      std::memcpy(v, p, sizeof v);
      // An equal lane compares to all ones, which is -1, so subtracting it adds one.
      a -= (Lanes)(v[0] == lf);
      b -= (Lanes)(v[1] == lf);
      c -= (Lanes)(v[2] == lf);
      d -= (Lanes)(v[3] == lf);
    }
    left -= steps * 64;
    // The four bytes are summed as ints, so a total of up to 1020 does not wrap.
    for (int i = 0; i < 16; ++i) n += a[i] + b[i] + c[i] + d[i];
  }
  for (; left > 0; --left, ++p) n += *p == '\n';
  return n;
}

// Moves back to the first byte of the character that holds `p`; an offset at or past the end
// becomes the size. In "é" the offset 1 gives 0.
std::uint32_t TextEdit::clamp_char_boundary(std::string_view t, std::uint32_t p) {
  if (p >= t.size()) return size32(t);
  while (p > 0 && (static_cast<unsigned char>(t[p]) & 0xC0) == 0x80) --p;
  return p;
}

namespace {

bool ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The character break iterator over `t`, positioned nowhere; closed with the returned UText.
struct Clusters {
  // `it` stays null when ICU fails to open the rules or the text, and the callers then step
  // without it. The iterator is shared by the whole thread, so one Clusters must be gone before
  // the next is made.
  UText* utext = nullptr;
  UBreakIterator* it = nullptr;
  explicit Clusters(std::string_view t) {
    // Opening loads the rules: each thread keeps one iterator.
    thread_local struct Held {
      UBreakIterator* it = nullptr;
      ~Held() {
        if (it) ubrk_close(it);
      }
    } held;
    UErrorCode status = U_ZERO_ERROR;
    if (!held.it) held.it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_FAILURE(status)) held.it = nullptr;
    // ICU calls do nothing when handed a failed status, so opening the text starts with a fresh
    // one.
    status = U_ZERO_ERROR;
    utext = utext_openUTF8(nullptr, t.data(), static_cast<int64_t>(t.size()), &status);
    if (held.it && U_SUCCESS(status)) {
      ubrk_setUText(held.it, utext, &status);
      if (U_SUCCESS(status)) it = held.it;
    }
  }
  ~Clusters() {
    if (it) {
      UErrorCode status = U_ZERO_ERROR;
      // The iterator outlives this object and the text, so it is pointed at an empty text before
      // the UText is closed.
      ubrk_setText(it, nullptr, 0, &status);
    }
    utext_close(utext);
  }
};

}  // namespace

std::uint32_t next_char(std::string_view t, std::uint32_t p) {
  p = TextEdit::clamp_char_boundary(t, p);
  if (p >= t.size()) return p;
  // ASCII followed by ASCII ends a cluster, but CR LF.
  if (ascii(t[p]) &&
      (p + 1 == t.size() || (ascii(t[p + 1]) && !(t[p] == '\r' && t[p + 1] == '\n'))))
    return p + 1;
  Clusters c(t);
  // The iterator reads UTF-8 through the UText, so its positions are byte offsets like `p`.
  const int32_t b = c.it ? ubrk_following(c.it, static_cast<int32_t>(p)) : UBRK_DONE;
  if (b == UBRK_DONE || static_cast<std::uint32_t>(b) <= p) {
    return TextEdit::clamp_char_boundary(t, p + 1) > p ? TextEdit::clamp_char_boundary(t, p + 1)
                                                       : size32(t);
  }
  return static_cast<std::uint32_t>(b);
}

std::uint32_t prev_char(std::string_view t, std::uint32_t p) {
  p = TextEdit::clamp_char_boundary(t, p);
  if (p == 0) return 0;
  // An ASCII character after ASCII starts its own cluster, but LF after CR; a prepended
  // character may join the one after it, so the one before must be ASCII too.
  if (ascii(t[p - 1]) && (p == 1 || (ascii(t[p - 2]) && !(t[p - 2] == '\r' && t[p - 1] == '\n'))))
    return p - 1;
  Clusters c(t);
  const int32_t b = c.it ? ubrk_preceding(c.it, static_cast<int32_t>(p)) : UBRK_DONE;
  // Without a usable break the step is one code point, which may split a cluster but still moves
  // back.
  if (b == UBRK_DONE || b < 0 || static_cast<std::uint32_t>(b) >= p)
    return TextEdit::clamp_char_boundary(t, p - 1);
  return static_cast<std::uint32_t>(b);
}

// `anchor` may lie after `caret`; the result is ordered, while the fields keep the direction of
// the selection.
Range TextEdit::range() const {
  const std::uint32_t a = floor(anchor), c = floor(caret);
  return {std::min(a, c), std::max(a, c)};
}

// The view points into `text` and is good until the text next changes.
std::string_view TextEdit::selected() const {
  const auto [lo, hi] = range();
  return text.view().substr(lo, hi - lo);
}

void TextEdit::set_selection(std::uint32_t a, std::uint32_t focus) {
  anchor = floor(a);
  caret = floor(focus);
  snap_to_pills();
  pending_marks.reset();
}

void TextEdit::set(std::uint32_t pos, bool extend) {
  pos = floor(pos);
  for (const MarkRange& r : marks) {
    if (r.mark.kind == Mark::Kind::Pill && r.start < pos && pos < r.end) {
      // A position strictly inside a pill goes on to the side the caret is heading for. With a
      // pill over 4 to 9, moving from 4 to 5 lands on 9, and from 9 to 8 on 4.
      pos = caret < pos ? r.end : r.start;
      break;
    }
  }
  caret = pos;
  if (!extend) anchor = pos;
  snap_to_pills();
  pending_marks.reset();
}

TextEdit TextEdit::synced() const {
  TextEdit copy(*this);
  copy.sync_invariants();
  return copy;
}

// Starts over with a new value: the caret goes to the end, formatting and composition are dropped,
// and undo cannot reach the old text. A secure edit keeps no blocks; any other gets one for each
// line.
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
  // A new object rather than a cleared one, as copies of the edit may hold the old history.
  history = std::make_shared<history::History>();
}

void TextEdit::insert(std::string_view in) {
  const auto [start, end] = range();
  replace(start, end, in, false);
}

void TextEdit::replace(std::uint32_t start, std::uint32_t end, std::string_view replacement,
                       bool typing) {
  // replace_synced relies on marks and blocks that match the text. A secure edit has neither.
  if (!secure) sync_invariants();
  replace_synced(start, end, replacement, typing);
}

void TextEdit::replace_synced(std::uint32_t start, std::uint32_t end, std::string_view replacement,
                              bool typing, std::optional<std::uint32_t> start_line) {
  // Offsets come from actions and other threads: clamped, floored and put in order.
  start = floor(start);
  end = floor(end);
  if (start > end) std::swap(start, end);
  if (secure) {
    const std::string_view t = text.view();
    // The first change to a concealed value of several lines replaces all of it, wherever the
    // caret is.
    if (!revealed && line_mode == model::LineMode::Multi && !t.empty() && !edited)
      start = 0, end = size32(t);
    // The new value is built whole before the old one is let go, and in a SecretString so that no
    // unwiped copy remains.
    SecretString joined;
    joined.append(t.substr(0, start));
    joined.append(replacement);
    joined.append(t.substr(end));
    replace_text(joined.view());
    // replace_text put the caret at the end and cleared `edited`, so both are set after it.
    // Replacing 1 to 3 of "abcd" with "X" gives "aXd" and the caret at 2.
    anchor = caret = start + size32(replacement);
    edited = true;
    return;
  }
  // A pill is replaced whole or not at all: with one over 4 to 9, replacing 6 to 12 becomes 4 to
  // 12. An insertion inside a pill moves to its end.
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
  const bool touches_pill = std::any_of(marks.begin(), marks.end(), [&](const MarkRange& r) {
    return r.mark.kind == Mark::Kind::Pill && r.start < end && start < r.end;
  });
  // Putting in the text that is already there just moves the caret and leaves no undo step.
  // Pending marks would change its formatting, and a replaced pill would turn into text, so
  // neither may take this way out.
  if (t.substr(start, end - start) == replacement && !pending_marks && !touches_pill) {
    anchor = caret = start + size32(replacement);
    preedit.reset();
    edited = true;
    return;
  }
  // A key that continues the typing group extends its change in place: the state before the key
  // is the change's state after, so none is taken.
  const bool extends = typing && continues_typing(start, end, replacement);
  std::optional<history::Snapshot> before = extends ? std::nullopt : before_change();

  std::vector<Mark> chosen;
  // Pending marks are used up by this change, whether or not they still fit the caret.
  std::optional<PendingMarks> pending = std::exchange(pending_marks, std::nullopt);
  // Inserted text takes the pending marks if they belong to this caret, else those before the
  // insertion point; text that replaces a span takes those of the span's first character. Removed
  // text needs none.
  if (replacement.empty()) {
  } else if (pending && pending->anchor == anchor && pending->caret == caret) {
    chosen = std::move(pending->marks);
  } else if (start == end) {
    chosen = inherited_marks_at(start);
  } else if (!code_line_at(start)) {
    chosen = marks_at(start);
  }
  const std::uint32_t inserted = size32(replacement);
  // A pill holds no line feed: moving out of one keeps the line.
  splice_edit(start, end, replacement, std::move(chosen), std::nullopt, false, true, start_line);
  edited = true;
  if (extends) {
    extend_typing(start, end, inserted);
  } else {
    record_change(std::move(before), typing);
  }
}

void splice_text(SecretString& s, std::uint32_t start, std::uint32_t end, std::string_view in) {
  const std::string_view t = s.view();
  const std::size_t old_size = t.size();
  const auto inserted = size32(in);
  // `in` may point into `s` itself. Growing could then free or overwrite it before it is copied,
  // so that case builds a new buffer.
  const bool aliased = in.data() >= t.data() && in.data() < t.data() + old_size;
  if (!aliased && inserted >= end - start) {
    // Growing in place moves the tail once, as a string's insert does; a buffer outgrown is
    // wiped as it goes.
    s.append(in.substr(0, inserted - (end - start)));
    // The append may have moved the buffer, so the pointer is taken after it and `t` is not read
    // again. What was appended is filler: for "hello" with 1 to 3 replaced by "XYZ" one byte is
    // added, "lo" moves from 3 to 4 and "XYZ" goes in at 1, giving "hXYZlo".
    char* d = s.mut_data();
    std::memmove(d + start + inserted, d + end, old_size - end);
    if (inserted > 0) std::memcpy(d + start, in.data(), inserted);
  } else {
    SecretString joined;
    joined.resize_zeroed(old_size - (end - start) + inserted);
    char* d = joined.mut_data();
    std::memcpy(d, t.data(), start);
    if (inserted > 0) std::memcpy(d + start, in.data(), inserted);
    std::memcpy(d + start + inserted, t.data() + end, old_size - end);
    s = std::move(joined);
  }
}

void TextEdit::apply_text_and_attr_replace(std::uint32_t start, std::uint32_t end,
                                           std::string_view in, std::vector<Mark> given,
                                           std::optional<Block> block, bool soft) {
  splice_edit(start, end, in, std::move(given), block, soft, false);
}

// Changes the text along with the things measured by it: blocks by line, soft breaks by line
// number, marks by byte offset. All of these are worked out from the old text, which is why the
// text itself is replaced near the end. `synced` says that the blocks already matched the lines;
// `start_line`, when given, must be the line of `start` and saves counting from the top.
void TextEdit::splice_edit(std::uint32_t start, std::uint32_t end, std::string_view in,
                           std::vector<Mark> given, std::optional<Block> block, bool soft,
                           bool synced, std::optional<std::uint32_t> start_line) {
  start = floor(start);
  end = floor(end);
  if (start > end) std::swap(start, end);
  const std::string_view t = text.view();
  const auto inserted = size32(in);
  auto splice = [&] {
    splice_text(text, start, end, in);
    anchor = caret = start + inserted;
    preedit.reset();
  };

  // With nothing but default formatting, the number of blocks is all that has to follow the text.
  const bool plain = marks.empty() && given.empty() && !soft &&
                     (!block || block->kind == Block::kParagraph) && soft_breaks.empty() &&
                     std::all_of(blocks.begin(), blocks.end(),
                                 [](const Block& b) { return b.kind == Block::kParagraph; });
  if (plain) {
    // Both counts come before the splice, which invalidates `t`.
    const std::uint32_t removed = count_newlines(t.substr(start, end - start));
    const std::uint32_t added = count_newlines(in);
    splice();
    // Pending marks recorded at the old selection would be stale.
    if (pending_marks && (pending_marks->anchor != anchor || pending_marks->caret != caret))
      pending_marks.reset();
    if (added > removed) {
      blocks.resize(blocks.size() + (added - removed));
    } else {
      blocks.resize(blocks.size() - std::min<std::size_t>(removed - added, blocks.size()));
    }
    return;
  }

  const std::uint32_t q = start_line ? *start_line : line_of(t, start);
#ifndef NDEBUG
  if (q != line_of(t, start)) quarl::fatal("a splice was given the wrong line");
#endif
  // `q` to `e` are the old lines the replaced span touches, and `n` the line feeds put in.
  const std::uint32_t e = q + count_newlines(t.substr(start, end - start));
  const std::uint32_t n = count_newlines(in);
  const std::int64_t delta = static_cast<std::int64_t>(inserted) - (end - start);
  if (blocks.size() <= e) blocks.resize(e + 1);
  auto is_soft = [&](std::uint32_t line) {
    return std::find(soft_breaks.begin(), soft_breaks.end(), line) != soft_breaks.end();
  };
  // When no line feed is found, rfind gives npos, and adding 1 wraps it to 0, the start of the
  // text.
  const std::size_t q_start = q == 0 ? 0 : t.rfind('\n', start == 0 ? 0 : start - 1) + 1;
  const bool q_empty = q_start < t.size() ? t[q_start] == '\n' : true;
  // True when the span runs from an empty line up to the start of a later one. The line left over
  // is then really line `e` and keeps its own block: removing the empty line above a heading
  // leaves a heading. In other cases the joined line keeps the block of `q`.
  const bool whole_lines = q < e && q_empty && start == q_start && end > 0 && t[end - 1] == '\n';
  Block merged = blocks[q];
  bool merged_soft = is_soft(q);
  if (whole_lines) {
    merged = blocks[e];
    merged_soft = is_soft(e) && q != 0;
  }
  // New lines take the given block, go on with code inside code, and otherwise start as default
  // blocks.
  const Block fresh = block ? *block : merged.kind == Block::kCode ? merged : Block{};
  // With q = 2, e = 4 and n = 1, blocks 3 and 4 go and one new block comes in at 3.
  blocks.erase(blocks.begin() + q + 1, blocks.begin() + e + 1);
  blocks[q] = merged;
  blocks.insert(blocks.begin() + q + 1, n, fresh);

  std::vector<std::uint32_t> breaks;
  for (std::uint32_t b : soft_breaks) {
    if (b < q) {
      breaks.push_back(b);
    } else if (b > e) {
      const std::int64_t moved = static_cast<std::int64_t>(b) + n - (e - q);
      if (moved > 0) breaks.push_back(static_cast<std::uint32_t>(moved));
    }
  }
  if (merged_soft && q != 0) breaks.push_back(q);
  if (soft) {
    for (std::uint32_t k = 1; k <= n; ++k) breaks.push_back(q + k);
  }
  soft_breaks = std::move(breaks);

  auto shift = [&](MarkRange& r) {
    r.start = static_cast<std::uint32_t>(r.start + delta);
    r.end = static_cast<std::uint32_t>(r.end + delta);
  };
  if (std::none_of(marks.begin(), marks.end(),
                   [&](const MarkRange& r) { return r.end > start && r.start < end; })) {
    // No range meets the replaced span: the ranges after it move where they stand.
    for (MarkRange& r : marks) {
      if (r.end > start) shift(r);
    }
  } else {
    // A range that meets the span is cut around it: bold over 2 to 10, with 4 to 6 replaced by
    // three bytes, becomes 2 to 4 and 7 to 11. The new text thus has no marks but those in
    // `given`. A pill that is met is dropped.
    std::vector<MarkRange> kept;
    for (MarkRange& r : marks) {
      if (r.end <= start) {
        kept.push_back(std::move(r));
      } else if (r.start >= end) {
        shift(r);
        kept.push_back(std::move(r));
      } else if (r.mark.kind != Mark::Kind::Pill) {
        if (r.start < start) kept.push_back({r.mark, r.start, start});
        if (r.end > end)
          kept.push_back({r.mark, start + inserted, static_cast<std::uint32_t>(r.end + delta)});
      }
    }
    marks = std::move(kept);
  }
  if (inserted > 0) {
    // Remembers where the old ranges end, so that the test for a line break does not see marks
    // added by this loop. Their offsets are already those of the new text.
    const std::size_t collected = marks.size();
    for (Mark& m : given) {
      if (m.kind == Mark::Kind::Pill) continue;
      if (in == "\n") {
        // A line break takes a mark only when that mark also continues after it.
        const bool continues =
            std::any_of(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(collected),
                        [&](const MarkRange& r) { return r.mark == m && r.start >= start + 1; });
        if (!continues) continue;
      }
      marks.push_back({std::move(m), start, start + inserted});
    }
  }
  // From here on `t` is stale; everything that reads the old text stands above.
  splice();
  // A caller that synchronised first had one block per line, and the splice kept it so.
  sync_invariants_with(synced ? std::optional<std::uint32_t>(blocks.size()) : std::nullopt);
  edited = true;
}

KeyOutcome TextEdit::paste(std::string_view in) {
  // The caret has no visible place in a concealed value of several lines, so a paste goes to its
  // end, or replaces all of it if anything was selected.
  if (secure && !revealed && line_mode == model::LineMode::Multi) {
    const bool collapsed = anchor == caret;
    caret = size32(text.view());
    anchor = collapsed ? caret : 0;
  }
  const SecretString clean = sanitize(secure, line_mode, in);
  const auto [start, end] = range();
  // Not typing, so the paste does not join the undo step of the keys before it.
  replace(start, end, clean.view(), false);
  return {};
}

}  // namespace quarl::edit
