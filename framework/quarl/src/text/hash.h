// The keys of the layout caches: one 128-bit multiply-fold step absorbs every input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "text/model.h"
#include "text/span.h"
#include "tokens/font.h"

namespace quarl::text::hash {

class Key {
 public:
  void word(std::uint64_t w) {
    const unsigned __int128 p =
        static_cast<unsigned __int128>(state_ ^ w ^ 0x243f6a8885a308d3ull) * 0x9e3779b97f4a7c15ull;
    state_ = static_cast<std::uint64_t>(p >> 64) ^ static_cast<std::uint64_t>(p);
  }
  void f32(float v);
  void text(std::string_view s);
  // A text by its word (text_word).
  void text_word(std::uint64_t w) {
    word(w);
    word(0xFF);
  }
  template <class T>
  void optional(const std::optional<T>& v, auto&& absorb) {
    word(v.has_value());
    if (v) absorb(*v);
  }
  std::uint64_t finish() const { return state_; }

 private:
  std::uint64_t state_ = 0;
};

// What a key absorbs of a text: its bytes and length.
std::uint64_t text_word(std::string_view text);

std::uint64_t text_hash(std::string_view text, std::span<const span::Span> spans,
                        const tok::Font& font, std::optional<float> wrap_width, float scale);
std::uint64_t shape_key(std::string_view text, std::span<const span::Span> spans,
                        const tok::Font& font, bool secure, float scale,
                        std::span<const span::PillChip> pills);
// The same, of a text given by its text_word.
std::uint64_t shape_key_of_word(std::uint64_t text_word, std::span<const span::Span> spans,
                                const tok::Font& font, bool secure, float scale,
                                std::span<const span::PillChip> pills);
std::uint64_t break_key(std::uint64_t shape_key, std::optional<float> max_width,
                        std::uint8_t alignment,
                        std::optional<std::span<const model::Block>> blocks);
std::uint64_t elide_key(std::uint64_t shape_key, std::uint8_t kind, std::uint32_t parameter,
                        float width, std::uint8_t alignment,
                        std::optional<std::span<const model::Block>> blocks);

}  // namespace quarl::text::hash
