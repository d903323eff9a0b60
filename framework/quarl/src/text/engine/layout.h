// The text layout engine: a ranged style builder over a font collection, itemisation by script
// and font fallback, HarfBuzz shaping with clusters as UTF-8 byte offsets, inline boxes, line
// breaking all at once or one line at a time (ICU break opportunities, emergency breaks at
// grapheme boundaries), bidi reordering per line, alignment and line and run metrics.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quarl_base/secret.h"
#include "text/align.h"
#include "text/engine/settings.h"
#include "text/platform/collection.h"
#include "text/platform/icu.h"

namespace quarl::text::engine {

using platform::FamilyName;

// Style properties, each set for the whole text or for a byte range; later settings win.
// Shared, since every style segment of a layout carries the same few stacks.
struct Families {
  Families(std::vector<FamilyName> names)
      : list(std::make_shared<const std::vector<FamilyName>>(std::move(names))) {}
  Families(std::shared_ptr<const std::vector<FamilyName>> names) : list(std::move(names)) {}
  std::shared_ptr<const std::vector<FamilyName>> list;
};
struct Locale {
  std::optional<std::string> tag;
};
struct Size {
  float points = 16;
};
struct Weight {
  float value = 400;
};
struct Italic {
  bool on = false;
};
struct Features {
  std::vector<Feature> list;
};
struct Variations {
  std::vector<Variation> list;
};
// Absolute in points, or relative to the font size.
struct LineHeight {
  bool relative = true;
  float value = 1.25f;
};
struct LetterSpacing {
  float points = 0;
};
struct WordSpacing {
  float points = 0;
};
struct OverflowWrapAnywhere {
  bool on = false;
};
struct Brush {
  std::uint16_t ink = 0;
};

using Property = std::variant<Families, Locale, Size, Weight, Italic, Features, Variations,
                              LineHeight, LetterSpacing, WordSpacing, OverflowWrapAnywhere, Brush>;

struct Style {
  std::shared_ptr<const std::vector<FamilyName>> families;
  std::optional<std::string> locale;
  float size = 16, weight = 400;
  bool italic = false;
  std::vector<Feature> features;
  std::vector<Variation> variations;
  LineHeight line_height;
  float letter_spacing = 0, word_spacing = 0;
  bool overflow_anywhere = false;
  std::uint16_t brush = 0;
};

struct InlineBox {
  std::uint64_t id = 0;
  std::size_t index = 0;  // byte offset in the text
  float width = 0;        // pixels
};

struct Glyph {
  std::uint32_t id = 0;
  std::uint32_t cluster = 0;                      // byte offset of the cluster in the text
  float advance = 0, x_offset = 0, y_offset = 0;  // pixels, spacing included in the advance
};

struct RunMetrics {
  float ascent = 0, descent = 0;  // pixels, both positive
  float strikeout_offset = 0, strikeout_size = 0, cap_height = 0;
  float line_height = 0;  // pixels
};

// A run of glyphs in one font, one style and one direction, in visual order inside the run.
struct Run {
  platform::FontRef font;
  float size = 0;  // pixels
  std::vector<Variation> variations;
  std::size_t style = 0;  // index into Layout::styles
  std::size_t start = 0, end = 0;
  std::uint8_t level = 0;
  std::string script;
  std::vector<Glyph> glyphs;
  RunMetrics metrics;
  float advance = 0;
  // Drawn where a line breaks at a soft hyphen of this run (set only for runs holding one).
  std::uint32_t hyphen_glyph = 0;
  float hyphen_advance = 0;
};

// A shaping cluster in logical order: a run's cluster or an inline box.
struct Cluster {
  std::size_t start = 0, end = 0;
  float advance = 0;
  bool whitespace = false, newline = false;
  std::size_t run = kNone;  // kNone for a box
  std::size_t box = kNone;
  std::uint32_t glyph_begin = 0, glyph_end = 0;  // in the run's glyph array
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
};

enum class BreakReason : std::uint8_t { None, Regular, Explicit, Emergency };

// A visual piece of a line: clusters [begin, end) of one run, or one inline box.
// A line broken at a soft hyphen ends with an item of no clusters: the run's hyphen.
struct LineItem {
  std::size_t run = Cluster::kNone, box = Cluster::kNone;
  std::size_t cluster_begin = 0, cluster_end = 0;
  float x = 0, advance = 0;  // x from the line's start (before its alignment offset)
  bool hyphen = false;
};

// A line's items in visual order. Most lines, and every line a long text keeps between its
// windows, are one run: that one is held in place, so such a line copies without allocating.
class LineItems {
 public:
  LineItems() = default;
  LineItems(const LineItems& other) : one_(other.one_), size_(other.size_) {
    if (size_ > 1) {
      more_ = copy_of(other.more_, size_, size_);
      capacity_ = size_;
    }
  }
  LineItems(LineItems&& other) noexcept
      : one_(other.one_),
        more_(std::exchange(other.more_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  LineItems& operator=(const LineItems& other) {
    if (this != &other) *this = LineItems(other);
    return *this;
  }
  LineItems& operator=(LineItems&& other) noexcept {
    std::swap(one_, other.one_);
    std::swap(more_, other.more_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  ~LineItems() { delete[] more_; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  LineItem* begin() { return size_ > 1 ? more_ : &one_; }
  LineItem* end() { return begin() + size_; }
  const LineItem* begin() const { return size_ > 1 ? more_ : &one_; }
  const LineItem* end() const { return begin() + size_; }
  LineItem& operator[](std::size_t i) { return begin()[i]; }
  const LineItem& operator[](std::size_t i) const { return begin()[i]; }
  LineItem& front() { return *begin(); }
  const LineItem& front() const { return *begin(); }
  LineItem& back() { return end()[-1]; }
  const LineItem& back() const { return end()[-1]; }
  void reserve(std::size_t n) {
    if (n > 1 && n > capacity_) grow(n);
  }
  void push_back(const LineItem& item) {
    if (size_ == 0) {
      one_ = item;
    } else {
      if (size_ + 1 > capacity_) grow(std::max<std::size_t>(4, capacity_ * 2));
      if (size_ == 1) more_[0] = one_;
      more_[size_] = item;
    }
    ++size_;
  }

 private:
  static LineItem* copy_of(const LineItem* from, std::size_t count, std::size_t capacity) {
    auto* to = new LineItem[capacity];
    std::copy(from, from + count, to);
    return to;
  }
  void grow(std::size_t capacity) {
    LineItem* more = copy_of(more_, size_ > 1 ? size_ : 0, capacity);
    delete[] more_;
    more_ = more;
    capacity_ = capacity;
  }
  LineItem one_;
  LineItem* more_ = nullptr;  // all of them, once there are two
  std::size_t size_ = 0, capacity_ = 0;
};

struct Line {
  std::size_t start = 0, end = 0;  // bytes
  std::size_t cluster_begin = 0, cluster_end = 0;
  LineItems items;
  float advance = 0;  // without trailing whitespace
  float trailing_whitespace = 0;
  float ascent = 0, descent = 0, line_height = 0;
  float top = 0, baseline = 0;
  float offset = 0;                                             // alignment offset
  float start_offset = 0;                                       // inset at the line's start
  float max_advance = 0;                                        // the width the line was broken at
  float align_width = std::numeric_limits<float>::quiet_NaN();  // width to align in, when set
  BreakReason reason = BreakReason::None;
};

class Context;
class ParagraphLines;

// The lines of a long text left out between its windows, as laid out once: offsets from their
// stretch's start, clusters in run 0. While their bytes, font and wrap width stay, an edit in a
// window takes them as they are.
struct FillerLines {
  std::vector<Cluster> clusters;
  std::vector<platform::icu::LineBreak> breaks;
  std::vector<std::size_t> graphemes;
  float advance = 0;
  float wrap = 0;
  std::size_t bytes = 0;
  // Once broken: the lines (tops from the first's), their height and how the last one ended.
  bool broken = false;
  std::vector<Line> lines;
  float height = 0;
  BreakReason last = BreakReason::None;
};

// A number per layout, fresh for every layout made or copied: caches key on it, never on an
// address.
class Serial {
 public:
  Serial();
  Serial(const Serial&) : Serial() {}
  Serial& operator=(const Serial&) {
    renew();
    return *this;
  }
  Serial(Serial&&) = default;
  Serial& operator=(Serial&&) = default;
  std::uint64_t value() const { return value_; }
  // A handle that expires when this serial's holder is dropped or renewed.
  std::weak_ptr<const void> watch() const {
    if (!alive_) {
      alive_ = std::shared_ptr<const char>(new char(0), [](const char* p) {
        delete p;
        expired().fetch_add(1, std::memory_order_release);
      });
    }
    return alive_;
  }
  // How many handles have expired so far, on any thread: a holder of many of them looks for the
  // expired ones only when this moved.
  static std::uint64_t expired_count() { return expired().load(std::memory_order_acquire); }
  // A fresh number; watchers of the old one see it expire.
  void renew() {
    value_ = Serial().value_;
    alive_.reset();
  }

 private:
  static std::atomic<std::uint64_t>& expired() {
    static std::atomic<std::uint64_t> count{0};
    return count;
  }

  std::uint64_t value_;
  mutable std::shared_ptr<const void> alive_;  // made on the first watch
};

class Layout {
  struct Filled;

 public:
  std::uint64_t serial() const { return serial_.value(); }
  // Expires when this layout is dropped, or changed in place (which gives it a new serial).
  std::weak_ptr<const void> watch() const { return serial_.watch(); }
  void renew_serial() { serial_.renew(); }
  std::string_view text() const { return text_.view(); }
  float scale() const { return scale_; }
  const std::vector<Style>& styles() const { return styles_; }
  const std::vector<Run>& runs() const { return runs_; }
  const std::vector<InlineBox>& boxes() const { return boxes_; }
  const std::vector<Cluster>& clusters() const { return clusters_; }
  const std::vector<Line>& lines() const { return lines_; }
  std::vector<Line>& lines() { return lines_; }
  // The bytes of a run's line item (a hyphen item: its soft hyphen's).
  std::pair<std::size_t, std::size_t> item_bytes(const LineItem& item) const;
  // The byte ranges shaped, in order, when the text is shaped only in windows; else none.
  const std::vector<std::pair<std::size_t, std::size_t>>& shaped() const { return shaped_; }
  // Whether [start, end) lies inside the bytes shaped.
  bool shapes(std::size_t start, std::size_t end) const;
  float width() const;   // the widest line's advance
  float height() const;  // the bottom of the last line

  // Breaks every line at `max_advance` (pixels; none means unbounded).
  void break_all_lines(std::optional<float> max_advance);
  // Places the lines within `width` (each line's own align width when set; else the widest line).
  void align(std::optional<float> width, Align alignment);

  // Breaking one line at a time.
  class Breaker {
   public:
    explicit Breaker(Layout& layout);
    // Breaks the next line at a maximum advance, starting at `start_offset`; nothing when the
    // text is used up.
    std::optional<BreakReason> next(float max_advance, float start_offset = 0);
    // The lines broken so far become the layout's.
    void finish();

   private:
    friend class Layout;
    void resume_word(std::size_t from);
    // The lines of a stretch broken before, placed after those so far.
    void take(const Filled& filled);
    Layout& layout_;
    std::vector<Line> lines_;
    struct Kept {
      std::size_t begin, end, run;
    };
    std::vector<Kept> kept_;  // the lines taken as they were kept, and their run
    std::size_t cluster_ = 0;
    float y_ = 0;
    bool done_ = false;
    // After a break inside a dictionary-broken word, its rest's opportunities read afresh, which
    // stand for the layout's own below `resumed_end_`.
    std::vector<platform::icu::LineBreak> resumed_;
    std::size_t resumed_end_ = 0;
  };

 private:
  friend class Builder;
  // The hyphen's advance when a line ending before cluster `end` breaks at a soft hyphen, else 0.
  float hyphen_before(std::size_t end) const;
  Line make_line(std::size_t begin, std::size_t end, float start_offset, float max_advance,
                 BreakReason reason, float top) const;

  Serial serial_;
  SecretString text_;  // wiped when dropped: the text may be concealed
  float scale_ = 1;
  std::vector<Style> styles_;
  std::vector<Run> runs_;
  std::vector<InlineBox> boxes_;
  std::vector<Cluster> clusters_;
  std::vector<platform::icu::LineBreak> breaks_;
  std::vector<std::size_t> graphemes_;
  std::vector<Line> lines_;
  std::vector<std::pair<std::size_t, std::size_t>> shaped_;
  // Stretches of clusters [cluster_begin, cluster_end) from byte `start`, in run `run`, whose
  // lines are those of `lines`.
  struct Filled {
    std::size_t cluster_begin, cluster_end, start, run;
    std::shared_ptr<FillerLines> lines;
  };
  std::vector<Filled> filled_;
  // The lines of the last breaking taken from stretches kept, each stretch one run.
  std::vector<Breaker::Kept> kept_lines_;
};

// Shaping state reused between layouts: HarfBuzz faces and fonts by font data.
class Context {
 public:
  // A private context wipes what its shaping buffer last held when it is dropped.
  explicit Context(bool wipe_on_drop = false);
  ~Context();
  Context(Context&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}
  Context& operator=(Context&&) = delete;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  struct Impl;
  Impl& impl() { return *impl_; }
  // Forgets the paragraphs shaped before: the fonts their families name may have changed.
  void forget_shaped();

 private:
  Impl* impl_;
};

// A long text laid out near one byte: the bytes shaped exactly, [start, end), on a grid so that a
// caret moving within it keeps the layout. Shorter texts have none: they are shaped whole.
struct Window {
  std::size_t start = 0, end = 0;
  friend bool operator==(const Window&, const Window&) = default;
};
inline constexpr std::size_t kWindowFrom = std::size_t{1} << 16;  // bytes
std::optional<Window> window_near(std::size_t text_size, std::size_t near);
// A text on several lines, or wrapped, is shaped in whole paragraphs: the window grown to the
// line feeds around it; none when that is far longer than the window.
std::optional<Window> whole_paragraphs(std::string_view text, Window window, bool wrapped);

// The ranged builder: defaults for the whole text, ranges on top in push order.
class Builder {
 public:
  Builder(Context& context, platform::Collection& fonts, std::string_view text, float scale);
  void push_default(Property property);
  void push(Property property, std::size_t start, std::size_t end);
  void push_inline_box(InlineBox box);
  // A text with no boxes is shaped only in the window: a single line's rest is two clusters of no
  // glyphs, as wide as their characters' nominal advances; on several lines, or wrapped at
  // `wrap` pixels, the window grows to whole paragraphs and each line left out is such a cluster.
  // `shown`, the bytes a scroller shows, is shaped too, in whole paragraphs, on several lines.
  void shape_only(Window window, std::optional<float> wrap = std::nullopt,
                  std::optional<Window> shown = std::nullopt) {
    window_ = window;
    wrap_ = wrap;
    shown_ = shown;
  }
  Layout build();
  // Whether the last build broke a long paragraph's lines ahead: it measured every piece of the
  // paragraph in its styles, not only the windows.
  bool broke_ahead() const { return !planned_.empty(); }

 private:
  struct Ranged {
    Property property;
    std::size_t start, end;
  };
  // The window's layout becomes the whole text's.
  void widen(Layout& layout, Window window) const;
  struct Shaped {
    std::vector<Run> runs;
    std::vector<Cluster> clusters;
    std::vector<std::size_t> graphemes;
    std::vector<platform::icu::LineBreak> breaks;
  };
  // Shapes `text`, a window's bytes, with the ranges as its own; styles are appended to `styles`.
  void shape(std::string_view text, const std::vector<Ranged>& ranges, std::vector<Style>& styles,
             const std::vector<InlineBox>& boxes, Shaped& out) const;
  // Shapes a window of whole paragraphs of `whole` as `shape` does, each paragraph on its own,
  // taken from the context while its bytes and styles stay.
  void shape_paragraphs(std::string_view whole, Window window, std::vector<Style>& styles,
                        Shaped& out) const;
  // The windows' layouts (whole paragraphs, in order, apart) become the whole text's.
  void fill_lines(Layout& layout, std::span<const Window> windows,
                  std::vector<Shaped>& parts) const;
  // Window edges inside a paragraph move to the starts of the lines the whole layout breaks it
  // into; false when they cannot (the text is not wrapped, or has fallback routes, tabs, or
  // ranges of another size).
  bool on_paragraph_lines(std::string_view text, std::vector<Window>& windows);
  std::uint64_t style_key() const;
  // The lines of the paragraph [start, end), broken ahead (kept for its bytes, styles and width).
  std::shared_ptr<const ParagraphLines> paragraph_lines(std::string_view text, Window paragraph);
  Context& context_;
  platform::Collection& fonts_;
  std::string_view text_;
  float scale_;
  Style defaults_;
  std::vector<Ranged> ranges_;
  std::vector<InlineBox> boxes_;
  std::optional<Window> window_;
  std::optional<float> wrap_;
  std::optional<Window> shown_;
  // The paragraphs a window edge falls inside, with their lines.
  struct Planned {
    std::size_t start, end;
    std::shared_ptr<const ParagraphLines> lines;
  };
  std::vector<Planned> planned_;
};

}  // namespace quarl::text::engine
