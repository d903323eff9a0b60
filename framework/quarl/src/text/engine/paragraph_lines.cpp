/*
 * Plans where a paragraph's lines break from the measured widths of its pieces, the stretches
 * between break opportunities, instead of laying out every cluster. The constructor takes over
 * unchanged lines from an earlier plan, then reads opportunities slice by slice, measures each
 * piece through the `PieceWidths` cache and feeds it to a `PieceWalker`, which appends finished
 * lines straight to `lines_`. Shaping happens only in the callback, on a cache miss or when a
 * piece is too wide and must be split into clusters. Once new lines meet old ones again, the walk
 * stops and the old rest is moved into place. The finished plan answers which line starts lie
 * around an offset, and turns a run of lines into `FillerLines`.
 */
#include "text/engine/paragraph_lines.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "text/platform/icu.h"

namespace quarl::text::engine {

namespace {

constexpr std::string_view kSoftHyphenUtf8 = "\xC2\xAD";  // U+00AD

// Content runs to the end of the last cluster that isn't whitespace, or is a box, so inner spaces
// count and trailing ones don't. Advances of 8, 8 and a space of 4 give content 16 and whole 20.
PieceWidth piece_width_of(const ShapedPiece& shaped) {
  PieceWidth w;
  float total = 0;
  for (const Cluster& c : shaped.clusters) {
    total += c.advance;
    if (!c.whitespace || c.box != Cluster::kNone) {
      w.content = total;
      w.content_end = static_cast<std::uint32_t>(c.end);
      w.has_content = true;
    }
  }
  w.whole = total;
  w.hyphen = shaped.hyphen;
  w.line_feed = !shaped.clusters.empty() && shaped.clusters.back().newline;
  return w;
}

// A piece, or one cluster of a piece too wide for a line, as the breaker weighs it: offsets are
// the paragraph's.
struct PieceUnit {
  // `content_end` equals `start` for a lone whitespace cluster.
  std::size_t start, end, content_end;
  float content, whole, hyphen;
  // `opportunity` and `grapheme` speak of the position before the unit: a regular or an emergency
  // break may fall there. `piece` marks a unit that can still be expanded into clusters.
  bool has_content, opportunity, grapheme, line_feed, piece;
};

// The layout's breaker, one piece at a time instead of one cluster: a piece fits when its content
// does, and only a piece that fits on no line is walked cluster by cluster. The advances are
// whole 64ths of a pixel, so sums in either order are the same.
class PieceWalker {
 public:
  PieceWalker(std::string_view text, float wrap, std::vector<PlannedLine>& out,
              const std::function<void(const PieceUnit&, std::vector<PieceUnit>&)>& expand)
      : text_(text), wrap_(wrap), out_(out), expand_(expand) {}

  // Decides whether `u` joins the current line or closes it first. After closing, `u` is fed
  // again, since the units left over from the closed line now stand before it.
  void feed(const PieceUnit& u) {
    const std::size_t k = line_.size();
    // A line feed closes its line only when the next unit arrives; one at the very end is left to
    // `finish`.
    if (k > 0 && u.opportunity) {
      if (line_[k - 1].line_feed) {
        emit(k, BreakReason::Explicit);
        feed(u);
        return;
      }
      // A break at a soft hyphen serves only when the line still fits with its hyphen.
      const float hyphen = line_[k - 1].hyphen;
      // With a wrap of 100, a line of 96 and a hyphen of 6, the sum is 102, so an earlier break
      // point stays in force.
      if (hyphen == 0 || total_ + hyphen <= wrap_) last_break_ = k;
    }
    // Only content is weighed, so trailing spaces may hang past the wrap width. A single cluster
    // on an empty line is taken however wide it is; without that the walk would make no progress.
    if (u.has_content && (k > 0 || u.piece) && total_ + u.content > wrap_) {
      if (k > 0 && last_break_ > 0) {
        emit(last_break_, BreakReason::Regular);
        feed(u);
        return;
      }
      // No break point is left, so the piece is fed again cluster by cluster behind whatever the
      // line already holds.
      if (u.piece) {
        std::vector<PieceUnit> clusters;
        expand_(u, clusters);
        for (const PieceUnit& c : clusters) feed(c);
        return;
      }
      // The overflowing cluster is appended so that its own start can be tried first as the break.
      // The search then steps back to a grapheme boundary not touching a soft hyphen, but leaves
      // at least one unit on the line. `emit` walks the units after the break again, this cluster
      // included.
      if (k > 0) {
        line_.push_back(u);
        std::size_t end = k;
        while (end > 1 && (!line_[end].grapheme || by_soft_hyphen(line_[end].start))) --end;
        emit(end, BreakReason::Emergency);
        return;
      }
    }
    line_.push_back(u);
    total_ += u.whole;
  }

  void finish() {
    if (line_.empty()) return;
    emit(line_.size(), line_.back().line_feed ? BreakReason::Explicit : BreakReason::None);
  }

 private:
  // True when a soft hyphen starts or ends at `offset`.
  bool by_soft_hyphen(std::size_t offset) const {
    return text_.substr(offset, kSoftHyphenUtf8.size()) == kSoftHyphenUtf8 ||
           (offset >= kSoftHyphenUtf8.size() &&
            text_.substr(offset - kSoftHyphenUtf8.size(), kSoftHyphenUtf8.size()) ==
                kSoftHyphenUtf8);
  }

  // Units [0, count) become a line; the rest start the next, walked again.
  void emit(std::size_t count, BreakReason reason) {
    PlannedLine line;
    line.start = line_.front().start;
    line.end = line_[count - 1].end;
    line.content_end = line.start;
    line.reason = reason;
    // For units of content 50, whole 55 and content 30, whole 35, the line gets content 85 and
    // trailing 5. A line of whitespace alone keeps content 0 and `content_end` at its start.
    float total = 0, content = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const PieceUnit& u = line_[i];
      if (u.has_content) {
        content = total + u.content;
        line.content_end = u.content_end;
      }
      total += u.whole;
    }
    line.content = content;
    line.trailing = total - content;
    out_.push_back(line);
    // The rest is copied out and the line state reset before feeding, because `feed` fills `line_`
    // again and may come back here.
    std::vector<PieceUnit> rest;
    if (count < line_.size())
      rest.assign(line_.begin() + static_cast<std::ptrdiff_t>(count), line_.end());
    line_.clear();
    total_ = 0;
    last_break_ = 0;
    for (const PieceUnit& u : rest) feed(u);
  }

  std::string_view text_;
  float wrap_;
  std::vector<PlannedLine>& out_;
  // Held by reference, like `out_`: both must outlive the walker.
  const std::function<void(const PieceUnit&, std::vector<PieceUnit>&)>& expand_;
  // The units of the line not yet emitted; `total_` is the sum of their whole widths.
  std::vector<PieceUnit> line_;
  float total_ = 0;
  // How many units stand before the latest usable break; 0 means there is none.
  std::size_t last_break_ = 0;
};

// Where a slice of opportunities may end: after a space, before what follows it, the web breaks
// whatever the context, so the slices' opportunities are the whole paragraph's.
std::size_t opportunity_slice_end(std::string_view text, std::size_t from) {
  // The search starts 4096 bytes on and gives up at 65536, where the whole remaining text becomes
  // one slice. The cast keeps UTF-8 bytes above 0x7F from comparing as negative where char is
  // signed.
  constexpr std::size_t kSlice = 4096, kLongest = std::size_t{1} << 16;
  const std::size_t n = text.size();
  std::size_t at = std::min(n, from + kSlice);
  const std::size_t most = std::min(n, from + kLongest);
  while (at < most && !(text[at - 1] == ' ' && static_cast<unsigned char>(text[at]) > ' ')) ++at;
  return at < most ? at : n;
}

}  // namespace

// `start` is passed to the shaping callback but is no part of the key: equal bytes in the same
// style share one width wherever they stand. Use the returned reference before the next call,
// which may empty the cache.
const PieceWidth& PieceWidths::of(std::string_view piece, std::size_t start, std::uint64_t style,
                                  const ShapePiece& shape) {
  constexpr std::size_t kKept = std::size_t{1} << 16;
  const std::uint64_t key = std::hash<std::string_view>{}(piece)*0x9e3779b97f4a7c15ull ^ style;
  auto it = kept_.find(key);
  // An entry of another length under the same key is measured anew and replaced.
  if (it != kept_.end() && it->second.bytes == piece.size()) return it->second.width;
  if (kept_.size() >= kKept) kept_.clear();
  ShapedPiece shaped;
  shape(start, start + piece.size(), shaped);
  return kept_.insert_or_assign(key, Kept{piece_width_of(shaped), piece.size()})
      .first->second.width;
}

ParagraphLines::ParagraphLines(std::string_view paragraph, float wrap, std::uint64_t style,
                               const PieceStyle& piece_style, PieceWidths& widths,
                               const ShapePiece& shape, const ParagraphLines* before)
    : bytes_(paragraph.size()), wrap_(wrap), style_(style) {
  // Kept in a named std::function because the walker stores only a reference to it.
  const std::function<void(const PieceUnit&, std::vector<PieceUnit>&)> expand =
      [&](const PieceUnit& u, std::vector<PieceUnit>& out) {
        ShapedPiece shaped;
        shape(u.start, u.end, shaped);
        // Shaped offsets count from the piece's start. The first cluster inherits the piece's
        // opportunity and the last its hyphen and line feed, so breaks at the piece's edges work
        // as before; `piece` is false, which stops a second expansion.
        for (std::size_t i = 0; i < shaped.clusters.size(); ++i) {
          const Cluster& c = shaped.clusters[i];
          const bool last = i + 1 == shaped.clusters.size();
          const bool content = !c.whitespace || c.box != Cluster::kNone;
          out.push_back(
              {u.start + c.start, u.start + c.end, u.start + (content ? c.end : c.start),
               content ? c.advance : 0, c.advance, last ? u.hyphen : 0, content,
               i == 0 && u.opportunity,
               std::binary_search(shaped.graphemes.begin(), shaped.graphemes.end(), c.start),
               last && u.line_feed, false});
        }
      };
  const Kept kept = keep(paragraph, before);
  std::size_t from = 0;
  // The walk resumes with an empty line at the end of the last line taken over.
  if (kept.head > 0) {
    lines_.assign(before->lines_.begin(), before->lines_.begin() + kept.head);
    hashes_.assign(before->hashes_.begin(), before->hashes_.begin() + kept.head);
    from = lines_.back().end;
  }
  PieceWalker walker(paragraph, wrap, lines_, expand);
  // Past the edit, the first new line to end where a kept old one starts meets them again.
  std::size_t checked = lines_.size();
  // When the paragraph grew by 10 bytes, a new line ending at 510 looks for an old line starting
  // at 500. If there is one, lines emitted beyond the meeting point are dropped and the old ones
  // follow, each moved by 10.
  auto met = [&] {
    for (; checked < lines_.size(); ++checked) {
      const std::size_t end = lines_[checked].end;
      if (!kept.shift || end < kept.tail_start) continue;
      const auto& old = before->lines_;
      const std::size_t at = end - *kept.shift;
      auto it = std::lower_bound(old.begin() + kept.tail, old.end(), at,
                                 [](const PlannedLine& l, std::size_t o) { return l.start < o; });
      if (it == old.end() || it->start != at) continue;
      lines_.resize(checked + 1);
      for (auto j = it; j != old.end(); ++j) {
        PlannedLine& line = lines_.emplace_back(*j);
        line.start += end - at;
        line.content_end += end - at;
        line.end += end - at;
      }
      return true;
    }
    return false;
  };
  bool done = false;
  while (!done && from < paragraph.size()) {
    const std::size_t to = opportunity_slice_end(paragraph, from);
    std::size_t at = from;
    for (const platform::icu::LineBreak& b :
         platform::icu::line_breaks(paragraph.substr(from, to - from))) {
      const std::size_t end = from + b.offset;
      // An opportunity that doesn't advance would make an empty piece.
      if (end <= at) continue;
      const PieceWidth& w =
          widths.of(paragraph.substr(at, end - at), at, piece_style(at, end), shape);
      walker.feed({at, end, at + w.content_end, w.content, w.whole, w.hyphen, w.has_content, at > 0,
                   true, w.line_feed && (b.hard || end == paragraph.size()), true});
      at = end;
      if ((done = met())) break;
    }
    from = to;
  }
  // After a meeting, the units still in the walker are covered by the old lines and must not be
  // emitted.
  if (!done) walker.finish();
  // Lines up to the meeting point are hashed from the new text. Those after it copy their hash,
  // counted from the end because both lists end alike: with 5 new lines and 7 old ones, index 4
  // takes old index 6.
  const std::size_t walked_end = done ? checked + 1 : lines_.size();
  for (std::size_t i = hashes_.size(); i < lines_.size(); ++i) {
    const PlannedLine& l = lines_[i];
    hashes_.push_back(
        i < walked_end ? std::hash<std::string_view>{}(paragraph.substr(l.start, l.end - l.start))
                       : before->hashes_[before->lines_.size() - (lines_.size() - i)]);
  }
}

// Old lines are the new ones where their bytes are: from the start up to two lines before the
// first that changed (a line's end depends on how the next begins), and from the end back to the
// last that changed, moved by the change in length.
ParagraphLines::Kept ParagraphLines::keep(std::string_view paragraph,
                                          const ParagraphLines* before) const {
  Kept kept;
  // The width is compared by its bits, so a NaN matches itself.
  if (!before || before->style_ != style_ ||
      std::bit_cast<std::uint32_t>(before->wrap_) != std::bit_cast<std::uint32_t>(wrap_))
    return kept;
  const auto& old = before->lines_;
  // Whether old line `i`, moved by `by` bytes, lies within the new text with an equal hash. The
  // bounds are checked first, as `substr` throws on a start past the end.
  auto same = [&](std::size_t i, std::ptrdiff_t by) {
    const PlannedLine& l = old[i];
    const auto start = static_cast<std::ptrdiff_t>(l.start) + by;
    if (start < 0 || static_cast<std::size_t>(start) + (l.end - l.start) > paragraph.size())
      return false;
    return std::hash<std::string_view>{}(paragraph.substr(static_cast<std::size_t>(start),
                                                          l.end - l.start)) == before->hashes_[i];
  };
  std::size_t head = 0;
  while (head < old.size() && same(head, 0)) ++head;
  kept.head = head >= 2 ? head - 2 : 0;
  while (kept.head > 0 && old[kept.head - 1].reason == BreakReason::Emergency) --kept.head;
  const std::ptrdiff_t by =
      static_cast<std::ptrdiff_t>(paragraph.size()) - static_cast<std::ptrdiff_t>(before->bytes_);
  // Stops one line above the kept head, so the two kept parts can't overlap.
  std::size_t tail = old.size();
  while (tail > kept.head + 1 && same(tail - 1, by)) --tail;
  if (tail < old.size()) {
    kept.tail = tail;
    kept.shift = static_cast<std::size_t>(by);  // wraps when the text shrank, as size_t sums do
    kept.tail_start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old[tail].start) + by);
  }
  return kept;
}

// With lines starting at 0, 40 and 90, offset 60 gives 40 and offset 40 gives itself.
std::size_t ParagraphLines::line_start_before(std::size_t offset) const {
  auto it = std::upper_bound(lines_.begin(), lines_.end(), offset,
                             [](std::size_t o, const PlannedLine& l) { return o < l.start; });
  return it == lines_.begin() ? 0 : std::prev(it)->start;
}

// With the same starts, 60 gives 90, 40 gives itself, and 95 gives the paragraph's length.
std::size_t ParagraphLines::line_start_after(std::size_t offset) const {
  auto it = std::lower_bound(lines_.begin(), lines_.end(), offset,
                             [](const PlannedLine& l, std::size_t o) { return l.start < o; });
  return it == lines_.end() ? bytes_ : it->start;
}

// Both offsets should be line starts or the paragraph's end: a line starting before `to` is added
// whole. Asking again for a remembered range returns the same shared object, with any state its
// users have stored in it.
std::shared_ptr<FillerLines> ParagraphLines::filler(std::size_t from, std::size_t to) const {
  for (const Asked& a : asked_)
    if (a.from == from && a.to == to) return a.lines;
  auto out = std::make_shared<FillerLines>();
  out->wrap = wrap_;
  out->bytes = to - from;
  auto it = std::lower_bound(lines_.begin(), lines_.end(), from,
                             [](const PlannedLine& l, std::size_t o) { return l.start < o; });
  for (; it != lines_.end() && it->start < to; ++it) {
    const PlannedLine& line = *it;
    // A line from 40 with content to 75 and end 76, asked for from 40, becomes clusters [0, 35)
    // and [35, 36). Only the whitespace one can carry the newline.
    auto add = [&](std::size_t start, std::size_t end, float advance, bool space) {
      Cluster c;
      c.start = start - from;
      c.end = end - from;
      c.advance = advance;
      c.whitespace = space;
      c.newline = space && line.reason == BreakReason::Explicit;
      c.run = 0;
      out->clusters.push_back(c);
      out->graphemes.push_back(c.start);
      out->advance += advance;
    };
    if (line.content_end > line.start) add(line.start, line.content_end, line.content, false);
    if (line.end > line.content_end) add(line.content_end, line.end, line.trailing, true);
    // A line broken inside a word has no opportunity at its end: the breaker breaks there too.
    if (line.reason != BreakReason::Emergency)
      out->breaks.push_back({line.end - from, line.reason == BreakReason::Explicit});
  }
  constexpr std::size_t kAsked = 4;
  // The oldest of four ranges makes room; whoever still holds its lines keeps them alive.
  if (asked_.size() >= kAsked) asked_.erase(asked_.begin());
  asked_.push_back({from, to, out});
  return out;
}

}  // namespace quarl::text::engine
