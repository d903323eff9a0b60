#include "core/contrast.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace Oculet {

namespace json = oculet::json;

namespace {

// Alpha at or below this counts as transparent.
constexpr std::uint8_t kTransparentAlpha = 8;
// Pixels contrasting less than this with the background are background noise (anti-aliasing,
// gradients), not text.
constexpr double kCandidateRatio = 1.25;

}  // namespace

const std::set<std::string, std::less<>>& textBearingRoles() {
  static const std::set<std::string, std::less<>> roles{
      "text", "button",   "link",     "textfield", "securefield", "textarea",
      "tab",  "menuitem", "checkbox", "row",       "cell"};
  return roles;
}

PixelBuffer::PixelBuffer(int width, int height, double scale, std::vector<std::uint8_t> rgba)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      scale_(scale),
      data_(std::move(rgba)) {
  data_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0);
}

std::uint32_t PixelBuffer::bucket(std::uint32_t c) {
  return ((c >> 12) & 0xF00) | ((c >> 8) & 0xF0) | ((c >> 4) & 0xF);
}

double PixelBuffer::luminance(std::uint32_t color) {
  auto lin = [](std::uint32_t v) {
    const double x = static_cast<double>(v) / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin((color >> 16) & 0xFF) + 0.7152 * lin((color >> 8) & 0xFF) +
         0.0722 * lin(color & 0xFF);
}

double PixelBuffer::ratio(double a, double b) {
  const double hi = std::max(a, b);
  const double lo = std::min(a, b);
  return (hi + 0.05) / (lo + 0.05);
}

std::string PixelBuffer::hex(std::uint32_t color) {
  return fmt::format("#{:06X}", color & 0xFFFFFF);
}

std::optional<json::Object> PixelBuffer::contrast(CGRect rect) const {
  const CGRect r = rect.standardized();
  if (r.isNull() || !std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) ||
      !std::isfinite(r.size.width) || !std::isfinite(r.size.height)) {
    return std::nullopt;
  }
  // Clamped in double before narrowing, so that huge rectangles cannot overflow.
  auto clampTo = [](double v, int hi) {
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(hi)));
  };
  const int x0 = clampTo(std::floor(r.origin.x * scale_), width_);
  const int y0 = clampTo(std::floor(r.origin.y * scale_), height_);
  const int x1 = clampTo(std::ceil((r.origin.x + r.size.width) * scale_), width_);
  const int y1 = clampTo(std::ceil((r.origin.y + r.size.height) * scale_), height_);
  if (x1 - x0 < 2 || y1 - y0 < 2) return std::nullopt;

  std::vector<std::uint32_t> kept;
  kept.reserve(static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(y1 - y0));
  std::array<std::uint32_t, 4096> counts{};
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* row = data_.data() + static_cast<std::size_t>(y) * width_ * 4;
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      if (p[3] <= kTransparentAlpha) continue;
      const std::uint32_t color = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      kept.push_back(color);
      ++counts[bucket(color)];
    }
  }
  if (kept.empty()) return std::nullopt;

  const std::uint32_t background =
      static_cast<std::uint32_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  std::uint64_t sums[3] = {0, 0, 0};
  std::uint64_t n = 0;
  for (std::uint32_t c : kept) {
    if (bucket(c) != background) continue;
    sums[0] += (c >> 16) & 0xFF;
    sums[1] += (c >> 8) & 0xFF;
    sums[2] += c & 0xFF;
    ++n;
  }
  const std::uint32_t bg =
      static_cast<std::uint32_t>(((sums[0] / n) << 16) | ((sums[1] / n) << 8) | (sums[2] / n));
  const double bgLuminance = luminance(bg);

  struct Candidate {
    std::uint32_t color;
    double ratio;
  };
  std::vector<Candidate> candidates;
  for (std::uint32_t c : kept) {
    const double q = ratio(luminance(c), bgLuminance);
    if (q >= kCandidateRatio) candidates.push_back({c, q});
  }
  const std::size_t minimum = std::max<std::size_t>(3, kept.size() / 200);
  json::Object out;
  out.emplace("bg", hex(bg));
  if (candidates.size() < minimum) return out;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.ratio < b.ratio; });
  const std::size_t i =
      std::min(candidates.size() - 1,
               static_cast<std::size_t>(static_cast<double>(candidates.size()) * 0.9));
  out.emplace("fg", hex(candidates[i].color));
  out.emplace("ratio", std::round(candidates[i].ratio * 100) / 100);
  return out;
}

void measureContrast(Node& root, const PixelBuffer* pixels) {
  if (pixels == nullptr) return;
  const CGRect rootFrame = root.frame;
  root.walk([&](Node& node) {
    if (!textBearingRoles().contains(node.role)) return;
    if (!node.name && !node.value) return;
    if (node.a11y) {
      auto noText = node.a11y->find("noText");
      if (noText != node.a11y->end() && noText->second.as_bool() == true) return;
    }
    if (node.covered) return;
    const CGRect visible = node.frame.intersection(rootFrame);
    if (!visible.isUsable()) return;
    auto result = pixels->contrast(visible);
    if (!result) return;
    if (!node.a11y) node.a11y.emplace();
    (*node.a11y)["contrast"] = std::move(*result);
  });
}

}  // namespace Oculet
