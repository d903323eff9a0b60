// The view context: what a view may read of its window and last frame, and the layout reads it
// registers. A copy for a view of another state type comes back with `absorb`.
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
#include "runtime/state/layout_read.h"

namespace quarl::runtime::cx {

// The layout reads a view registers, borrowed shared or exclusively during one view call; a
// borrow that conflicts with one held is a fatal misuse.
class ReadCell {
 public:
  ReadCell() = default;
  explicit ReadCell(std::vector<layout_read::LayoutRead> reads) : reads_(std::move(reads)) {}
  ReadCell(const ReadCell&) = delete;
  ReadCell& operator=(const ReadCell&) = delete;
  ReadCell(ReadCell&& other) noexcept;
  ReadCell& operator=(ReadCell&& other) noexcept;

  class Shared {
   public:
    explicit Shared(const ReadCell& cell);
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared();
    const std::vector<layout_read::LayoutRead>& operator*() const { return cell_.reads_; }
    const std::vector<layout_read::LayoutRead>* operator->() const { return &cell_.reads_; }

   private:
    const ReadCell& cell_;
  };
  class Exclusive {
   public:
    explicit Exclusive(const ReadCell& cell);
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    ~Exclusive();
    std::vector<layout_read::LayoutRead>& operator*() const { return cell_.reads_; }
    std::vector<layout_read::LayoutRead>* operator->() const { return &cell_.reads_; }

   private:
    const ReadCell& cell_;
  };

  Shared borrow() const { return Shared(*this); }
  Exclusive borrow_mut() const { return Exclusive(*this); }
  bool borrowed() const { return borrows_ != 0; }
  // The reads, taken out of an unborrowed cell.
  std::vector<layout_read::LayoutRead> take();

 private:
  mutable std::vector<layout_read::LayoutRead> reads_;
  mutable int borrows_ = 0;  // shared borrows held; -1 while borrowed exclusively
};

// Settings and measured values of the window, read by the view; copied both ways.
struct Block {
  bool dark = true;
  std::array<float, 2> viewport{0, 0};
  float scale = 1;
};

template <class S>
class Cx : public Block {
 public:
  Cx() = default;
  explicit Cx(const Block& block) : Block(block) {}
  Cx(Cx&&) noexcept = default;
  Cx& operator=(Cx&&) noexcept = default;

  // Scalar settings: the two the view may change and the runtime reads back, then the insets it
  // only reads.
  float time_scale = 1;
  bool reduced_motion = false;
  float title_bar_inset = 0;
  std::array<std::uint32_t, 3> chrome_insets{};
  // The system's accent colour, then its keyboard-focus colour, each for the light and the dark
  // appearance.
  std::array<std::pair<color::Color, color::Color>, 2> accents{};
  // The colour of the framework-drawn caption's buttons; none: white when dark, else black.
  std::optional<color::Color> caption_colour;
  std::optional<std::string> focus;  // the focused key path
  layout_read::LayoutRects rects;    // last frame's rectangles by key path
  // The selection rectangles of the last frame, shared with the runtime.
  std::shared_ptr<const layout_read::Boxes> selection;
  ReadCell reads;
  bool set = false;  // the view set something the runtime reads back

  // The accent and keyboard-focus colours of the appearance the context is dark or light for.
  const color::Color& accent() const { return dark ? accents[0].second : accents[0].first; }
  const color::Color& focus_colour() const { return dark ? accents[1].second : accents[1].first; }

  // Registers a layout read unless an equal one is registered.
  void note_read(std::string_view key, layout_read::Comparison comparison = {},
                 std::uint64_t extra = 0) const {
    const ReadCell::Exclusive list = reads.borrow_mut();
    layout_read::note_read_at(*list, key, std::move(comparison), extra);
  }

  // A context for a view of state type B: plain parts copied, owned parts cloned, the selection
  // shared, the reads cloned into a fresh cell.
  template <class B>
  Cx<B> retype() const {
    Cx<B> out(static_cast<const Block&>(*this));
    out.time_scale = time_scale;
    out.reduced_motion = reduced_motion;
    out.title_bar_inset = title_bar_inset;
    out.chrome_insets = chrome_insets;
    out.accents = accents;
    out.caption_colour = caption_colour;
    out.focus = focus;
    out.rects = rects;
    out.selection = selection;
    out.reads = ReadCell(*reads.borrow());
    out.set = set;
    return out;
  }

  // Brings a retyped copy back: its settings block, time scale, reduced motion and caption
  // colour replace this one's, the set flags are OR-ed, and each of its reads is registered here,
  // where a read already registered keeps its own test. The rest of the copy is dropped.
  template <class A>
  void absorb(Cx<A> copy) {
    static_cast<Block&>(*this) = static_cast<const Block&>(copy);
    time_scale = copy.time_scale;
    reduced_motion = copy.reduced_motion;
    caption_colour = copy.caption_colour;
    set = set || copy.set;
    const ReadCell::Exclusive list = reads.borrow_mut();
    for (layout_read::LayoutRead& read : copy.reads.take())
      layout_read::note_read_at(*list, read.path, std::move(read.comparison), read.extra);
  }
};

}  // namespace quarl::runtime::cx
