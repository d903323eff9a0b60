// The text of a text element: content, base font, colour, the display data that styles ranges of
// it, an optional case transform with its map back to the source, and the concealment of secrets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/color.h"
#include "edit/model.h"
#include "el/closure.h"
#include "el/tx.h"
#include "erased_state/states.h"
#include "quarl_base/box.h"
#include "quarl_base/rc.h"
#include "quarl_base/secret.h"
#include "text/align.h"
#include "text/casing.h"
#include "tokens/font.h"

namespace quarl::text {
class TextSystem;
}  // namespace quarl::text
namespace quarl::text::engine {
class Layout;
}  // namespace quarl::text::engine

namespace quarl::text::span {
struct Span;
struct Link;
struct TextHighlight;
struct PillChip;
}  // namespace quarl::text::span

namespace quarl::live {
class LiveText;
}  // namespace quarl::live

namespace quarl::el::text_spec {

using ByteRange = std::pair<std::uint32_t, std::uint32_t>;

// A shaping key computed during flattening, valid while `validity` is not 0 and only for the
// scale it was computed at.
struct ShapeCache {
  std::uint64_t validity = 0;
  float scale = 0;
  std::uint64_t key = 0;
  std::uint64_t text_word = 0;  // what the key took of the content (text::hash::text_word)
};

// An entry of `ranges_b`: sixteen bytes of data over a byte range.
struct DataRange {
  std::array<std::uint8_t, 16> data{};
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// Other parts of the framework name some members otherwise: `concealed` is the secret flag,
// `revealed` the second secrecy flag, `secure_flag` the shaping flag byte (break anywhere),
// `elision` the 64-bit value `elide` and `conceal` reset (the line clamp), and `source` the cached
// case data. `pills` are the chips the shaping key takes. Rich entries, the line flag and the
// further cached byte are the last members.
struct TextSpec {
  // Rebuilt with the elements of every frame: boxed from the thread's pool.
  static constexpr bool kPooled = true;
  ShapeCache shape_cache;
  tok::Font font;
  SecretString content;
  std::vector<text::span::Span> spans;
  std::vector<text::span::Link> links;
  std::vector<ByteRange> ranges_a;  // left out of copies
  std::vector<DataRange> ranges_b;  // spans split at its boundaries by a case transform
  std::vector<ByteRange> ranges_c;  // strike-through ranges of rich text
  std::vector<text::span::TextHighlight> highlights;
  std::vector<std::uint8_t> display_bytes;  // (kind, level) of each display line of rich text
  std::vector<std::uint32_t> edit_values;
  std::vector<text::span::PillChip> pills;
  edit::model::RichStyle rich_style;
  color::Color color{1, 1, 1, 1};
  bool color_set = false;
  // A text other threads publish, shown in place of the content.
  std::shared_ptr<live::LiveText> live;
  Box<text::casing::Source> source;
  std::optional<color::Color> pill_color;
  bool wrap = false;
  bool elide = false;
  std::uint8_t elide_after = 0;
  std::uint8_t elide_mode = 0;  // 0 at the end, 1 in the middle
  text::Align align = text::Align::Start;
  bool concealed = false;
  bool revealed = false;
  bool secure_flag = false;
  std::optional<std::uint8_t> case_;  // 0 upper, 1 lower
  // Read by text measuring: wrapped lines justified; line boxes rounded to 1/64 pixel instead of
  // up to whole pixels; an overflowing single line cut by a fade (its width capped like elision).
  bool justify = false;
  bool fine_height = false;
  bool truncate_fade = false;

  color::Color selection_color{1, 1, 1, 0.2f};
  float line_factor = -1.0f;
  float leading = 1.5f;
  // The run string: a shared string of which this text shows the prefix up to `run_offset`
  // (bytes), with its key.
  Rc<const std::string> shared_text;
  std::uint64_t run_key = 0;
  std::uint32_t run_offset = 0;
  // An input's caret in the content: a long line is shaped only around it.
  std::optional<std::uint32_t> near;
  Closure<void()> hook_a;
  Closure<void()> hook_b;
  // Link activation with the link's target; the secondary one also gets the press point (window).
  Closure<void(states::States&, std::string_view, tx::Tx&)> on_link;
  Closure<void(states::States&, std::string_view, std::array<float, 2>, tx::Tx&)> on_link_secondary;
  std::uint64_t elision = 0;
  std::uint8_t settings[4] = {};
  std::vector<edit::model::Block> rich_blocks;
  bool line_flag = false;
  std::uint8_t cached = 0;

  // Out of line: the members' code is generated once, not in every file that makes or copies one.
  TextSpec();
  explicit TextSpec(std::string_view text);
  TextSpec(const TextSpec&);
  TextSpec(TextSpec&&) noexcept;
  TextSpec& operator=(const TextSpec&);
  TextSpec& operator=(TextSpec&&) noexcept;
  ~TextSpec();

  // Applies `case_` to the content and moves every range into shown offsets.
  void apply_case();
  // The text as written: the case source's text, else the content.
  std::string_view source_text() const;
  // The source text behind a shown byte range; none when it does not map onto characters.
  std::optional<std::string_view> source_slice(std::uint32_t start, std::uint32_t end) const;
  // An owned copy of the source behind a shown range, leaving out `ranges_a`; none when concealed.
  std::optional<std::string> copy_slice(std::uint32_t start, std::uint32_t end) const;
  // Wipes the old content and holds `text`.
  void replace_content(std::string_view text);
  // A concealed text shows twelve bullets (or nothing when empty) and forgets its styling.
  void conceal();
  void invalidate_shape() { shape_cache.validity = 0; }
};

// A text element's text laid out through the system's cache: its font, spans, blocks, pills,
// stored shape key and concealment.
Rc<text::engine::Layout> layout_for(text::TextSystem& system, const TextSpec& spec,
                                    std::optional<float> max_width, text::Align alignment,
                                    float scale);

}  // namespace quarl::el::text_spec
