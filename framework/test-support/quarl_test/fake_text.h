// A deterministic text system for the element text layout's tests: every grapheme advances the
// same width, lines break greedily at spaces (and at every "\n"), a line is 1.25 times the font
// size high. It keeps its own shape keys, layout and elision caches with commit stamps and the
// superseded-shape set, and counts its layouts; FakeLines shows a layout's lines to a text edit.
// Header only: it needs the framework's types.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "edit/text_edit.h"
#include "runtime/commit/text_layout.h"

namespace quarl_test {

namespace tl = quarl::runtime::text_layout;

struct FakeLayout {
  std::string text;
  std::vector<tl::LineInfo> lines;
  tl::Metrics metrics;
  float advance = 0;  // pixels per grapheme
};

class FakeText {
 public:
  using Layout = std::shared_ptr<const FakeLayout>;

  // `advance`: points per grapheme.
  explicit FakeText(float advance = 10) : advance_(advance) {}

  std::uint32_t layouts_made = 0;  // layouts built (cache misses)
  std::uint32_t layout_calls = 0;  // every call, hits included
  std::vector<std::string> texts;  // the texts of the layouts built, in order (not concealed ones)

  Layout layout(const tl::Request& r) {
    ++layout_calls;
    const std::uint64_t shape = r.key ? *r.key : key_of(r.text, r.scale);
    const std::uint64_t brk =
        mix(mix(shape, r.wrap_width ? std::hash<float>{}(*r.wrap_width) + 1 : 0),
            std::to_underlying(r.alignment));
    if (r.cacheable) {
      if (auto it = layouts_.find(brk); it != layouts_.end()) {
        it->second.stamp = commits_;
        return it->second.layout;
      }
    }
    ++layouts_made;
    if (!r.input->concealed) texts.emplace_back(r.text);
    const float size = r.input->font_size();
    Layout l = build(r.text, advance_ * r.scale, size * 1.25f * r.scale, r.wrap_width, r.alignment);
    if (r.cacheable) layouts_[brk] = {l, shape, commits_};
    return l;
  }

  std::optional<float> run_width(const tl::TextInput& input, float scale, float& height) {
    if (!input.run) return std::nullopt;
    const std::vector<std::uint32_t> g = tl::graphemes(*input.run);
    for (std::size_t i = 0; i + 2 < g.size(); ++i) {
      if (g[i] == input.run_offset) {
        height = input.font_size() * 1.25f * scale;
        return advance_ * scale;
      }
    }
    return std::nullopt;
  }
  std::optional<Layout> run_full_layout(const tl::TextInput& input, float scale) {
    if (!input.run) return std::nullopt;
    const std::vector<std::uint32_t> g = tl::graphemes(*input.run);
    for (std::size_t i = 0; i + 1 < g.size(); ++i) {
      if (g[i] == input.run_offset) {
        return build(*input.run, advance_ * scale, input.font_size() * 1.25f * scale, std::nullopt,
                     tl::Align::Start);
      }
    }
    return std::nullopt;
  }

  std::uint64_t shape_key(const tl::TextInput& input, float scale, float) {
    return key_of(input.text, scale);
  }
  std::uint64_t elide_key(std::uint64_t shape, std::uint8_t kind, std::uint32_t parameter,
                          tl::Align alignment, const tl::TextInput& input, float width_px) {
    return mix(mix(mix(mix(mix(shape, kind), parameter), std::to_underlying(alignment)),
                   input.has_blocks()),
               std::hash<float>{}(width_px));
  }

  struct CachedCut {
    Layout layout;
    tl::Elision cut;
    std::uint64_t shape = 0;
    std::uint32_t stamp = 0;
    std::uint32_t cost = 0;
  };
  std::optional<std::pair<Layout, tl::Elision>> find_elision(std::uint64_t key) {
    auto it = elisions.find(key);
    if (it == elisions.end()) return std::nullopt;
    it->second.stamp = commits_;
    return std::pair(it->second.layout, it->second.cut);
  }
  void keep_elision(std::uint64_t key, const Layout& l, tl::Elision cut, std::uint64_t shape,
                    std::uint32_t cost) {
    elisions[key] = {l, cut, shape, commits_, cost};
  }
  void supersede(std::uint64_t shape) { superseded.insert(shape); }

  // Drops what superseded shapes left unused in this commit, then starts the next commit.
  void end_commit() {
    std::erase_if(layouts_, [&](const auto& e) {
      return e.second.stamp != commits_ && superseded.contains(e.second.shape);
    });
    std::erase_if(elisions, [&](const auto& e) {
      return e.second.stamp != commits_ && superseded.contains(e.second.shape);
    });
    superseded.clear();
    ++commits_;
  }
  // Cached layouts made from `shape`.
  std::size_t layouts_of(std::uint64_t shape) const {
    std::size_t n = 0;
    for (const auto& [key, entry] : layouts_) n += entry.shape == shape;
    return n;
  }
  std::uint64_t key_of(std::string_view text, float scale) const {
    return mix(std::hash<std::string_view>{}(text), std::hash<float>{}(scale));
  }

  // A layout of `text` at `advance` pixels per grapheme, wrapped at `wrap` pixels.
  static Layout lay_out(std::string_view text, float advance, std::optional<float> wrap) {
    return build(text, advance, advance * 2, wrap, tl::Align::Start);
  }

  static tl::Metrics metrics(const Layout& l) { return l ? l->metrics : tl::Metrics{}; }
  static std::size_t line_count(const Layout& l) { return l ? l->lines.size() : 0; }
  static tl::LineInfo line(const Layout& l, std::size_t i) { return l->lines[i]; }
  // The caret before the grapheme at `byte` on its line.
  static float caret_x(const Layout& l, std::uint32_t byte, float) {
    if (!l || l->lines.empty()) return 0;
    for (const tl::LineInfo& line : l->lines) {
      if (byte > line.end && &line != &l->lines.back()) continue;
      const std::vector<std::uint32_t> g = tl::graphemes(
          std::string_view(l->text).substr(line.start, line.end - line.start), line.start);
      float x = line.x;
      for (std::size_t i = 0; i + 1 < g.size() && g[i] < byte; ++i) x += l->advance;
      return x;
    }
    return 0;
  }

  std::unordered_map<std::uint64_t, CachedCut> elisions;
  std::set<std::uint64_t> superseded;
  std::uint32_t commits() const { return commits_; }

 private:
  struct CachedLayout {
    Layout layout;
    std::uint64_t shape = 0;
    std::uint32_t stamp = 0;
  };

  static std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    return (a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2))) * 0xff51afd7ed558ccdull;
  }

  static Layout build(std::string_view text, float advance, float line_px,
                      std::optional<float> wrap, tl::Align alignment) {
    auto out = std::make_shared<FakeLayout>();
    out->text = std::string(text);
    out->advance = advance;
    const std::vector<std::uint32_t> g = tl::graphemes(text);
    const std::size_t n = g.size() - 1;
    auto is_space = [&](std::size_t i) { return text[g[i]] == ' '; };
    auto is_newline = [&](std::size_t i) { return text[g[i]] == '\n'; };
    std::size_t i = 0;
    float top = 0;
    do {
      tl::LineInfo line;
      line.start = g[i];
      // Greedy: whole words (with the spaces after them) while they fit.
      std::size_t end = i, kept = i;
      float width = 0;
      bool hard = false;
      while (end < n) {
        if (is_newline(end)) {
          hard = true;
          break;
        }
        std::size_t word_end = end;
        while (word_end < n && !is_space(word_end) && !is_newline(word_end)) ++word_end;
        // The spaces since the last word, then the word.
        const float with_word = width + advance * static_cast<float>(word_end - kept);
        if (wrap && kept > i && with_word > *wrap + 0.01f) break;
        width = with_word;
        end = word_end;
        kept = end;
        while (end < n && is_space(end)) ++end;
      }
      line.end = g[end];
      line.advance = width;
      line.trailing = advance * static_cast<float>(end - kept);
      const float room = wrap ? *wrap : width;
      line.x = alignment == tl::Align::End      ? room - width
               : alignment == tl::Align::Centre ? (room - width) / 2
                                                : 0;
      top += line_px;
      line.bottom = top;
      out->lines.push_back(line);
      out->metrics.width = std::max(out->metrics.width, width);
      out->metrics.full_width = std::max(out->metrics.full_width, width + line.trailing);
      i = end + (hard ? 1 : 0);
      if (hard && i == n) {
        // A closing newline leaves an empty last line.
        tl::LineInfo empty;
        empty.start = empty.end = g[n];
        top += line_px;
        empty.bottom = top;
        out->lines.push_back(empty);
        break;
      }
    } while (i < n);
    out->metrics.height = top;
    return out;
  }

  float advance_;
  std::uint32_t commits_ = 0;
  std::unordered_map<std::uint64_t, CachedLayout> layouts_;
};

// A fake layout's visual lines as a text edit moves its caret over them: a caret on a wrap
// belongs to the line that starts there; moving up or down keeps the caret's x, rounded to the
// nearest grapheme boundary of the line reached.
class FakeLines final : public quarl::edit::LineLayout {
 public:
  explicit FakeLines(FakeText::Layout layout) : l_(std::move(layout)) {}

  std::uint32_t line_edge(std::uint32_t byte, bool end) const override {
    if (!l_ || l_->lines.empty()) return byte;
    const tl::LineInfo& line = l_->lines[index(byte)];
    return end ? line.end : line.start;
  }
  std::optional<std::uint32_t> move_line(std::uint32_t byte, bool down) const override {
    if (!l_ || l_->lines.empty()) return std::nullopt;
    const std::size_t i = index(byte);
    if (down && i + 1 >= l_->lines.size()) return std::nullopt;
    if (!down && i == 0) return 0u;
    const std::vector<std::uint32_t> from = bounds(l_->lines[i]);
    const float x =
        l_->lines[i].x +
        l_->advance *
            static_cast<float>(std::lower_bound(from.begin(), from.end(), byte) - from.begin());
    const tl::LineInfo& to = l_->lines[down ? i + 1 : i - 1];
    const std::vector<std::uint32_t> g = bounds(to);
    std::size_t best = 0;
    for (std::size_t k = 1; k < g.size(); ++k) {
      const auto gap = [&](std::size_t j) {
        return std::abs(to.x + l_->advance * static_cast<float>(j) - x);
      };
      if (gap(k) < gap(best)) best = k;
    }
    return g[best];
  }

 private:
  std::size_t index(std::uint32_t byte) const {
    std::size_t i = 0;
    while (i + 1 < l_->lines.size() && l_->lines[i + 1].start <= byte) ++i;
    return i;
  }
  std::vector<std::uint32_t> bounds(const tl::LineInfo& line) const {
    return tl::graphemes(std::string_view(l_->text).substr(line.start, line.end - line.start),
                         line.start);
  }

  FakeText::Layout l_;
};

}  // namespace quarl_test
