// UIGraphicsImageRenderer and UIImage: a drawing block run over a bitmap of a rectangle at a
// scale, its user space the rectangle's own (flipped, y downwards), and the image's PNG data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/cg/image.h"

namespace platform::uikit {

class Image : public foundation::Object {
 public:
  Image(std::shared_ptr<cg::Image> image, double scale) : image_(std::move(image)), scale_(scale) {}
  const std::shared_ptr<cg::Image>& CGImage() const { return image_; }
  double scale() const { return scale_; }
  std::string_view className() const override { return "UIImage"; }

 private:
  std::shared_ptr<cg::Image> image_;
  double scale_;
};

struct GraphicsImageRendererFormat {
  double scale = 1;
  bool opaque = false;
};

class GraphicsImageRenderer {
 public:
  GraphicsImageRenderer(cg::Rect bounds, GraphicsImageRendererFormat format)
      : bounds_(bounds), format_(format) {}
  // The block draws in the bounds' coordinates; the context is current while it runs. Null
  // when no bitmap could be made.
  std::shared_ptr<Image> image(const std::function<void(cg::Context&)>& actions) const;

 private:
  cg::Rect bounds_;
  GraphicsImageRendererFormat format_;
};

// UIImagePNGRepresentation; none when encoding fails.
std::optional<std::vector<std::uint8_t>> pngData(const Image& image);

}  // namespace platform::uikit
