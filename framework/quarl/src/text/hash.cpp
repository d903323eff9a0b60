/*
 * Folds a text, its spans, its font and its layout settings into 64-bit cache keys, in stages. A
 * text is first reduced to one word, so a caller that keeps the word can get a shape key without
 * the bytes being read again. The shape key then seeds the break and elide keys, which add width,
 * alignment, blocks and elision settings. Each value changes one running state, so the order of
 * the absorbing calls is part of the key.
 */
#include "text/hash.h"

#include <bit>

#include "quarl_base/fx.h"

namespace quarl::text::hash {

// Absorbs the bit pattern, so 0.0 and -0.0 give different keys and a NaN matches an identical NaN.
void Key::f32(float v) { word(std::bit_cast<std::uint32_t>(v)); }

std::uint64_t text_word(std::string_view text) {
  Fx fx;
  fx.write_bytes(text);
  fx.write(text.size());
  return fx.finish();
}

void Key::text(std::string_view s) { text_word(hash::text_word(s)); }

namespace {

void absorb_blocks(Key& k, const std::optional<std::span<const model::Block>>& blocks) {
  // The presence flag comes first, so no list (0) and an empty list (1, then 0) differ.
  k.word(blocks.has_value());
  if (!blocks) return;
  k.word(blocks->size());
  for (const auto& b : *blocks) {
    k.word(b.kind);
    // Blocks of other kinds that differ only in level share a key.
    if (b.kind == 1 || b.kind == 2) k.word(b.level);
  }
}

}  // namespace

namespace {

std::uint64_t text_hash_of_word(std::uint64_t word, std::span<const span::Span> spans,
                                const tok::Font& font, std::optional<float> wrap_width,
                                float scale) {
  Key k;
  k.text_word(word);
  for (const auto& s : spans) {
    k.word(s.start);
    k.word(s.end);
    k.word(s.code);
    k.optional(s.weight, [&](float v) { k.f32(v); });
    k.optional(s.size, [&](float v) { k.f32(v); });
    k.word(s.italic);
  }
  k.f32(font.size);
  k.f32(font.weight);
  k.word(static_cast<std::uint64_t>(font.family.kind));
  if (font.family.kind == tok::Family::Kind::Named) k.text(font.family.names);
  k.f32(font.line_height);
  k.f32(font.letter_spacing);
  k.f32(scale);
  k.optional(wrap_width, [&](float v) { k.f32(v); });
  k.text(font.variations);
  k.text(font.features);
  k.word(static_cast<std::uint64_t>(font.optical_size.kind));
  // A value held under a kind other than Fixed is replaced by 0, so it cannot split otherwise
  // equal keys.
  k.f32(font.optical_size.kind == tok::OpticalSize::Kind::Fixed ? font.optical_size.value : 0.0f);
  k.word(font.italic);
  return k.finish();
}

}  // namespace

std::uint64_t text_hash(std::string_view text, std::span<const span::Span> spans,
                        const tok::Font& font, std::optional<float> wrap_width, float scale) {
  return text_hash_of_word(text_word(text), spans, font, wrap_width, scale);
}

std::uint64_t shape_key(std::string_view text, std::span<const span::Span> spans,
                        const tok::Font& font, bool secure, float scale,
                        std::span<const span::PillChip> pills) {
  return shape_key_of_word(text_word(text), spans, font, secure, scale, pills);
}

std::uint64_t shape_key_of_word(std::uint64_t text_word, std::span<const span::Span> spans,
                                const tok::Font& font, bool secure, float scale,
                                std::span<const span::PillChip> pills) {
  // No wrap width goes in: one shape key serves all widths.
  const std::uint64_t base = text_hash_of_word(text_word, spans, font, std::nullopt, scale);
  if (pills.empty() && !secure) return base;
  Key k;
  k.word(base);
  k.word(secure);
  for (const auto& p : pills) {
    k.word(p.start);
    k.word(p.end);
    // Only the presence of an icon counts, not which icon it is.
    k.word(p.icon != nullptr);
    k.word(p.image.has_value());
    if (p.image) {
      k.f32(p.image->size);
      k.f32(p.image->measure);
    }
  }
  return k.finish();
}

std::uint64_t break_key(std::uint64_t shape_key, std::optional<float> max_width,
                        std::uint8_t alignment,
                        std::optional<std::span<const model::Block>> blocks) {
  // With nothing to add, the shape key itself is the break key; blocks that are present but empty
  // still make a new one.
  if (!max_width && alignment == 0 && !blocks) return shape_key;
  Key k;
  k.word(shape_key);
  k.optional(max_width, [&](float v) { k.f32(v); });
  k.word(alignment);
  absorb_blocks(k, blocks);
  return k.finish();
}

std::uint64_t elide_key(std::uint64_t shape_key, std::uint8_t kind, std::uint32_t parameter,
                        float width, std::uint8_t alignment,
                        std::optional<std::span<const model::Block>> blocks) {
  Key k;
  k.word(shape_key);
  k.word(kind);
  k.word(parameter);
  k.f32(width);
  k.word(alignment);
  absorb_blocks(k, blocks);
  return k.finish();
}

}  // namespace quarl::text::hash
