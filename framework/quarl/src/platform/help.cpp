#include "platform/help.h"

#include <cmath>

namespace quarl::platform::macos::help {

std::vector<Tip> snapped(const std::vector<Tip>& tips, double scale) {
  std::vector<Tip> out;
  out.reserve(tips.size());
  for (const Tip& tip : tips) {
    Rect r;
    for (std::size_t i = 0; i < 4; ++i)
      r[i] = static_cast<float>(std::round(double(tip.rect[i]) * scale) / scale);
    if (r.left < r.right && r.top < r.bottom) out.push_back({r, tip.text});
  }
  return out;
}

Diff diff(const std::vector<Region>& regions, const std::vector<Tip>& wanted) {
  Diff out;
  std::vector<bool> taken(wanted.size(), false);
  for (std::size_t r = 0; r < regions.size(); ++r) {
    bool kept = false;
    for (std::size_t w = 0; w < wanted.size() && !kept; ++w) {
      if (taken[w] || wanted[w].rect != regions[r].rect || wanted[w].text != regions[r].text)
        continue;
      taken[w] = kept = true;
    }
    if (!kept) out.stale.push_back(r);
  }
  for (std::size_t w = 0; w < wanted.size(); ++w)
    if (!taken[w]) out.added.push_back(w);
  return out;
}

NativeHelp::~NativeHelp() {
  if (view_) view_->remove_all_tooltips();
}

void NativeHelp::sync(double scale, const std::shared_ptr<TooltipView>& view,
                      const std::vector<Tip>& tips) {
  const std::vector<Tip> wanted = snapped(tips, scale);
  const Diff d = diff(regions_, wanted);
  if (d.empty() || !view) return;
  std::vector<Region> kept;
  kept.reserve(regions_.size() - d.stale.size() + d.added.size());
  std::size_t next_stale = 0;
  for (std::size_t r = 0; r < regions_.size(); ++r) {
    if (next_stale < d.stale.size() && d.stale[next_stale] == r) {
      ++next_stale;
      view->remove_tooltip(regions_[r].tag);
    } else {
      kept.push_back(std::move(regions_[r]));
    }
  }
  for (const std::size_t w : d.added)
    kept.push_back(
        {wanted[w].text, wanted[w].rect, view->add_tooltip(wanted[w].rect, wanted[w].text)});
  regions_ = std::move(kept);
  view_ = view;
}

}  // namespace quarl::platform::macos::help
