// The per-window text engine: its font collection and the families it resolves against, the
// glyph atlas, tracking and axes caches, and the hooks the runtime and window host call.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "pixels/pixels.h"
#include "quarl_base/rc.h"
#include "text/align.h"
#include "text/atlas.h"
#include "text/color_icon.h"
#include "text/decorations.h"
#include "text/engine/layout.h"
#include "text/families.h"
#include "text/glyph_cache.h"
#include "text/glyph_emit.h"
#include "text/hidden_axes.h"
#include "text/icon.h"
#include "text/layout_cache.h"
#include "text/macos/smoothing.h"
#include "text/mode.h"
#include "text/model.h"
#include "text/platform/collection.h"
#include "text/platform/scaler.h"
#include "text/run.h"
#include "text/span.h"
#include "text/system_fonts.h"
#include "text/trak.h"
#include "tokens/font.h"

namespace quarl::text {

using Variations = std::vector<hidden_axes::Variation>;

// One styled-text layout: the text with its spans, blocks and pills, the font, and how it breaks.
struct LayoutRequest {
  std::string_view text{};
  const tok::Font& font;
  float scale = 1;
  std::optional<float> max_width{};  // none: no wrapping
  std::span<const span::Span> spans{};
  std::span<const model::Block> blocks{};
  std::span<const span::PillChip> pills{};
  Align alignment = Align::Start;
  bool secure = false;                 // secure text may break anywhere
  bool cacheable = true;               // false: laid out privately and not stored (concealed text)
  std::optional<std::uint64_t> key{};  // the shape key, when the caller has it
  // A long unwrapped text is shaped only around this byte (an input's caret).
  std::optional<std::size_t> near{};
  // With it, a long text on several lines is shaped in these bytes too (those a scroller shows).
  std::optional<std::pair<std::size_t, std::size_t>> shown{};
};

class TextSystem {
 public:
  // Font data blocks (OpenType or TrueType files); an empty list means the built-in Inter faces.
  TextSystem(std::span<const std::span<const std::uint8_t>> font_data, families::Pair pair);
  // Out of line: the caches' code is generated once, not in every file that holds a text system.
  TextSystem(TextSystem&&) noexcept;
  ~TextSystem();
  // The window runtime's constructor: the thread's chosen pair when there is one.
  static TextSystem for_window(std::span<const std::span<const std::uint8_t>> font_data,
                               const families::Pair& default_pair);

  // Applies the thread's choice when its generation moved; true when the families changed.
  bool follow_chosen();
  bool families_behind() const;
  bool set_families(std::string_view text, std::string_view mono);
  // Discards everything derived from shaping.
  void drop_shaped();

  // Lays styled text out through the caches: a cache hit, a re-break of text already shaped at
  // other break settings, or a full layout.
  Rc<engine::Layout> layout_keyed(const LayoutRequest& request);
  Rc<engine::Layout> layout_rich(std::string_view text, std::span<const span::Span> spans,
                                 const tok::Font& font, float scale,
                                 std::optional<float> max_width);
  // Frequently changing single-style text, leaving the caches as they were.
  Rc<engine::Layout> layout_live(std::string_view text, const tok::Font& font, float scale);

  // The shared text laid out once per content key, font and scale, with its grapheme stops.
  Rc<run::RunLayout> run_layout(const run::RunText& text, const tok::Font& font, float scale);

  // What a scroller showed of a long text laid out in windows, by node id: the bytes (shaped with
  // the caret's at its next layout), the layout drawn while the one laid out before did not shape
  // them (`over`, that layout's serial), and the commit that last drew it.
  struct Shown {
    std::pair<std::size_t, std::size_t> bytes;
    std::uint64_t over = 0;
    Rc<engine::Layout> drawn;
    std::uint32_t drawn_at = 0;
  };
  std::unordered_map<std::uint64_t, Shown> shown;

  // Glyph emission. Positions are device pixels; the band is in layout units before scaling.
  void set_glyph_inks(const color::Color& ink, std::span<const span::Span> spans);
  glyph_emit::PushedGlyph push_glyph(const glyph_emit::Face& face,
                                     std::span<const std::int16_t> coords, std::uint32_t glyph,
                                     float scale, float x, float y, std::uint32_t tag,
                                     std::vector<atlas::GlyphQuad>& out);
  void glyphs_in_band(const engine::Layout& layout, std::array<float, 2> origin, bool with_tags,
                      std::vector<atlas::GlyphQuad>& out, float scale, float band_top,
                      float band_bottom) {
    glyphs_in_band(layout, origin, with_tags, out, scale, {band_top, band_bottom});
  }
  void glyphs_in_band(const engine::Layout& layout, std::array<float, 2> origin, bool with_tags,
                      std::vector<atlas::GlyphQuad>& out, float scale,
                      const glyph_emit::Band& band);
  // The same quads as glyphs_in_band, served from the glyph-instance cache (long lines cut to
  // the band are not kept).
  void glyphs_in_band_cached(const Rc<engine::Layout>& layout, std::array<float, 2> origin,
                             bool with_tags, std::vector<atlas::GlyphQuad>& out, float scale,
                             float band_top, float band_bottom) {
    glyphs_in_band_cached(layout, origin, with_tags, out, scale, {band_top, band_bottom});
  }
  void glyphs_in_band_cached(const Rc<engine::Layout>& layout, std::array<float, 2> origin,
                             bool with_tags, std::vector<atlas::GlyphQuad>& out, float scale,
                             const glyph_emit::Band& band);
  void glyphs_for_layout(const engine::Layout& layout, std::array<float, 2> origin, bool with_tags,
                         std::vector<atlas::GlyphQuad>& out);
  void glyphs_for_layout_scaled(const engine::Layout& layout, std::array<float, 2> origin,
                                bool with_tags, std::vector<atlas::GlyphQuad>& out, float scale);
  // The glyphs of the grapheme starting at `byte` of a run layout, at scale 1, tagged with `byte`.
  void glyphs_in(const run::RunLayout& run, std::uint32_t byte, std::array<float, 2> origin,
                 std::vector<atlas::GlyphQuad>& out);
  macos::smoothing::Smoothing& smoothing() { return smoothing_; }
  const std::vector<std::uint8_t>& ink_classes() const { return ink_classes_; }
  const std::vector<pixels::Pixels>& color_glyphs() const { return color_glyphs_; }
  const std::unordered_map<atlas::GlyphKey, atlas::ColorGlyph, atlas::GlyphKeyHash>& color_index()
      const {
    return color_index_;
  }
  std::uint64_t color_bytes() const { return color_bytes_; }
  glyph_cache::GlyphCache& glyph_cache() { return glyph_cache_; }
  // Added to every quad; set around one emission by painters drawing at fractional positions.
  std::array<float, 2> glyph_offset{0, 0};
  // The text rendering mode a transaction may choose, and whether a change to it awaits the next
  // commit (true when the new mode is `Alternate`).
  TextMode mode = TextMode::Standard;
  std::optional<bool> pending_mode_change;

  // Decorations drawn with the text: strikes, highlights, span backgrounds with rings, underlines.
  void strike_decorations(const engine::Layout& layout, std::span<const span::Span> spans,
                          std::span<const decorations::StrikeRange> ranges, float min_thickness,
                          const color::Color& fallback, std::array<float, 2> origin,
                          std::vector<decorations::PaintedDeco>& out) const {
    decorations::strikes(layout, spans, ranges, min_thickness, fallback, origin, out);
  }
  void highlight_decorations(const engine::Layout& layout,
                             std::span<const span::TextHighlight> highlights,
                             std::size_t text_length, std::array<float, 2> origin, float scale,
                             std::vector<decorations::PaintedDeco>& out) const {
    decorations::highlights(layout, highlights, text_length, origin, scale, out);
  }
  void decorations_with_rings(const engine::Layout& layout, std::span<const span::Span> spans,
                              std::span<const decorations::RingRange> rings, float scale,
                              std::array<float, 2> origin,
                              std::vector<decorations::PaintedDeco>& out) const {
    decorations::backgrounds_and_underlines(layout, spans, rings, scale, origin, out);
  }

  // Icons: the monochrome quad (after the swap hook), and the image of an icon with its own
  // colours.
  std::optional<atlas::GlyphQuad> icon_quad(const icon::IconSource& icon, std::uint32_t px,
                                            std::array<float, 2> position);
  // Valid until the colour icon cache next changes; none for icons without their own colours.
  const pixels::Pixels* color_icon(const icon::IconSource& icon, std::uint32_t px,
                                   const color::Color& color, bool tint);
  text::color_icon::ColorIcons& color_icons() { return color_icons_; }

  // Hooks the runtime calls.
  void end_commit();
  void begin_frame_pinned(std::uint32_t pins);

  // The first available font of a family's list for normal width, the style and the weight.
  std::optional<platform::FontRef> primary_font(const tok::Family& family, bool italic,
                                                float weight);
  std::optional<Rc<trak::Trak>> primary_trak(const tok::Family& family, bool italic, float weight);
  Rc<const Variations> primary_axes(const tok::Family& family, bool italic, float weight);
  std::optional<Rc<trak::Trak>> font_trak(const platform::FontRef& font);

  // Registers the fallbacks of scripts (and the symbol font) that `text` uses for the first time.
  void scan_scripts(std::string_view text);
  // The system monospaced names the collection holds, loaded on first need.
  const std::vector<std::string>& system_mono_names();

  platform::Collection& collection() { return collection_; }
  const families::Pair& applied() const { return applied_; }
  const families::Pair& family_slots() const { return slots_; }
  const std::vector<std::string>& fixed_names() const { return fixed_names_; }
  const std::optional<std::string>& emoji_family() const { return emoji_family_; }
  const std::optional<std::vector<std::string>>& symbol_families() const {
    return symbol_families_;
  }
  std::uint8_t script_mask() const { return script_mask_; }
  bool monospace_named() const { return monospace_named_; }
  atlas::Atlas& glyph_atlas() { return atlas_; }
  std::uint32_t commits() const { return commits_; }
  layout_cache::Cache<Rc<engine::Layout>>& layouts() { return layouts_; }
  std::unordered_map<std::uint64_t, std::uint64_t>& key_map() { return key_map_; }
  std::set<std::uint64_t>& released_keys() { return released_; }
  layout_cache::Cache<layout_cache::CachedElision>& elisions() { return elisions_; }
  layout_cache::Cache<Rc<run::RunLayout>>& run_layouts() { return run_layouts_; }
  std::uint32_t full_layouts() const { return full_layouts_; }
  std::size_t primary_cache_size() const { return primary_trak_.size() + primary_axes_.size(); }
  const system_fonts::FileFamilies& file_families() const { return file_families_; }

 private:
  void glyphs_of_line(const engine::Layout& layout, const engine::Line& line,
                      std::array<float, 2> origin, bool with_tags,
                      std::vector<atlas::GlyphQuad>& out, float scale,
                      std::pair<float, float> pens);
  class Keyed;  // one layout's phases (layout_keyed.cpp)
  struct PrimaryKey {
    tok::Family family;
    std::uint32_t weight_bits;
    bool italic;
    friend auto operator<=>(const PrimaryKey& a, const PrimaryKey& b) {
      if (auto c = a.family.kind <=> b.family.kind; c != 0) return c;
      if (auto c = a.family.names <=> b.family.names; c != 0) return c;
      if (auto c = a.weight_bits <=> b.weight_bits; c != 0) return c;
      return a.italic <=> b.italic;
    }
    friend bool operator==(const PrimaryKey&, const PrimaryKey&) = default;
  };
  static PrimaryKey key(const tok::Family& family, bool italic, float weight);
  void apply(std::string_view text, std::string_view mono);
  std::optional<platform::FontRef> fontconfig_fallback(const std::string& name, bool italic,
                                                       float weight);

  platform::Collection collection_;
  families::Pair applied_, slots_;
  std::vector<std::string> fixed_names_;
  std::optional<std::string> emoji_family_;
  std::optional<std::vector<std::string>> symbol_families_;
  std::optional<std::vector<std::string>> system_mono_;
  bool monospace_named_ = false;
  std::uint8_t script_mask_ = 0;
  system_fonts::FileFamilies file_families_;
  std::set<std::string> tried_names_;
  std::map<std::string, std::vector<platform::FamilyId>> fontconfig_fallbacks_;
  std::map<PrimaryKey, std::optional<Rc<trak::Trak>>> primary_trak_;
  std::map<PrimaryKey, Rc<const Variations>> primary_axes_;
  trak::FontTrakCache font_trak_;
  atlas::Atlas atlas_;
  std::uint64_t chosen_seen_ = 0;
  std::uint32_t commits_ = 0;
  engine::Context layout_context_;
  layout_cache::Cache<Rc<engine::Layout>> layouts_;
  std::unordered_map<std::uint64_t, std::uint64_t> key_map_;
  // Set where a layout leaves the cache, or a key-map entry comes back, outside end_commit's own
  // drops: the key map may then name layouts that are gone, and is swept whole.
  bool key_map_stale_ = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> dropped_layouts_;  // end_commit's scratch
  std::set<std::uint64_t> released_;
  layout_cache::Cache<layout_cache::CachedElision> elisions_;
  layout_cache::Cache<Rc<run::RunLayout>> run_layouts_;
  std::uint64_t language_epoch_ = 0;
  // Family stacks by base family, made again when the families or the loaded lists change.
  struct FamilyLess {
    bool operator()(const tok::Family& a, const tok::Family& b) const {
      return std::tie(a.kind, a.names) < std::tie(b.kind, b.names);
    }
  };
  using Stack = std::shared_ptr<const std::vector<platform::FamilyName>>;
  std::map<tok::Family, Stack, FamilyLess> stacks_;
  Stack mono_stack_;
  std::size_t stacks_loaded_ = 0;  // which lazily loaded lists the stacks were made with
  std::optional<std::string> locale_;

  std::uint32_t full_layouts_ = 0;

  platform::ScaleContext scale_context_;
  macos::smoothing::Smoothing smoothing_;
  std::vector<std::uint8_t> ink_classes_;
  std::vector<pixels::Pixels> color_glyphs_;
  std::unordered_map<atlas::GlyphKey, atlas::ColorGlyph, atlas::GlyphKeyHash> color_index_;
  std::uint64_t color_bytes_ = 0;
  glyph_cache::GlyphCache glyph_cache_;
  text::color_icon::ColorIcons color_icons_;
  std::vector<std::pair<float, std::uint32_t>> scratch_positions_;
  std::vector<std::int16_t> scratch_coords_;
};

}  // namespace quarl::text
