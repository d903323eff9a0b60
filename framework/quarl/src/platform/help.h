// Native tooltips: each visible element's help text registered with the window's content view,
// brought in step with the runtime's list once per frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quarl_base/geometry.h"

namespace quarl::platform::macos::help {

// By its edges, in window points.
using Rect = quarl::Edges;

struct Tip {
  Rect rect;
  std::string text;
};

// The content view's tooltip operations, as the window layer serves them.
class TooltipView {
 public:
  virtual ~TooltipView() = default;
  // The tag that removes it again.
  virtual std::int64_t add_tooltip(const Rect& rect, const std::string& text) = 0;
  virtual void remove_tooltip(std::int64_t tag) = 0;
  virtual void remove_all_tooltips() = 0;
};

struct Region {
  std::string text;
  Rect rect;  // snapped
  std::int64_t tag = 0;
};

// Each coordinate on the device-pixel grid (halves away from zero); tips that snap to no area
// are dropped.
std::vector<Tip> snapped(const std::vector<Tip>& tips, double scale);

struct Diff {
  std::vector<std::size_t> stale;  // regions to remove
  std::vector<std::size_t> added;  // wanted entries to add, in order
  bool empty() const { return stale.empty() && added.empty(); }
};

// Walking the regions in order, each keeps the first untaken wanted entry equal to it.
Diff diff(const std::vector<Region>& regions, const std::vector<Tip>& wanted);

class NativeHelp {
 public:
  NativeHelp() = default;
  NativeHelp(const NativeHelp&) = delete;
  NativeHelp& operator=(const NativeHelp&) = delete;
  // Removes every tooltip of the view it registered on.
  ~NativeHelp();

  // Once per frame, main thread. Without a view nothing changes.
  void sync(double scale, const std::shared_ptr<TooltipView>& view, const std::vector<Tip>& tips);

  const std::vector<Region>& regions() const { return regions_; }

 private:
  std::vector<Region> regions_;
  std::shared_ptr<TooltipView> view_;
};

}  // namespace quarl::platform::macos::help
