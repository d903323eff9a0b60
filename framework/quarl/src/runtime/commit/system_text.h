// The window's text system as the text service of the element text layout, and the measure
// callback through which the layout engine sizes text leaves.
#pragma once

#include <span>

#include "quarl_layout/view.h"
#include "runtime/commit/text_layout.h"
#include "runtime/state/types.h"
#include "text/text_system.h"

namespace quarl::runtime::text_layout {

class SystemText {
 public:
  using Layout = Rc<text::engine::Layout>;

  explicit SystemText(text::TextSystem& text) : text_(text) {}
  text::TextSystem& system() { return text_; }

  Layout layout(const Request& r);
  // The node's text as laid out, with the bytes its scroller showed when last drawn.
  TextInput input_of(const types::Node& node);
  std::optional<float> run_width(const TextInput& input, float scale, float& height);
  std::optional<Layout> run_full_layout(const TextInput& input, float scale);
  std::uint64_t shape_key(const TextInput& input, float scale, float width_px);
  std::uint64_t elide_key(std::uint64_t shape, std::uint8_t kind, std::uint32_t parameter,
                          Align alignment, const TextInput& input, float width_px);
  std::optional<std::pair<Layout, Elision>> find_elision(std::uint64_t key);
  void keep_elision(std::uint64_t key, const Layout& layout, Elision cut, std::uint64_t shape,
                    std::uint32_t cost);
  void supersede(std::uint64_t shape) { text_.released_keys().insert(shape); }

  static Metrics metrics(const Layout& layout);
  static std::size_t line_count(const Layout& layout) {
    return layout ? layout->lines().size() : 0;
  }
  static LineInfo line(const Layout& layout, std::size_t i);
  static float caret_x(const Layout& layout, std::uint32_t byte, float caret_width);

 private:
  text::TextSystem& text_;
};

// The leaf measure of the layout engine over a pass's node list, text system and scale.
class TextMeasurer : public quarl_layout::view::Measurer {
 public:
  TextMeasurer(std::span<const types::Node> nodes, text::TextSystem& text, float scale)
      : nodes_(nodes), text_(text), scale_(scale) {}
  quarl_layout::style::Size<float> measure(
      std::uint32_t node, const quarl_layout::style::Size<quarl_layout::engine::Opt>& known,
      const quarl_layout::style::Size<quarl_layout::engine::AvailableSpace>& available) override;

 private:
  std::span<const types::Node> nodes_;
  SystemText text_;
  float scale_;
};

// One layout pass of the engine over the store from `root`, text leaves measured as above.
void compute_layout(quarl_layout::store::LayoutStore& store, std::uint32_t root,
                    quarl_layout::style::Size<quarl_layout::engine::AvailableSpace> available,
                    std::span<const types::Node> nodes, text::TextSystem& text, float scale);

}  // namespace quarl::runtime::text_layout
