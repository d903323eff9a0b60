// Colours: fixed colours in a device or sRGB space (treated alike: the platform has one RGB
// space), the system's dynamic colours (windowBackgroundColor, labelColor, ...) that take a
// different value in the light and dark appearances, colours made by the app with a provider per
// appearance, and pattern colours, which have no RGB form.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/appearance.h"
#include "platform/cg/image.h"
#include "platform/foundation/object.h"

namespace platform::appkit {

class ColorSpace : public foundation::Object {
 public:
  static std::shared_ptr<ColorSpace> deviceRGBColorSpace();
  static std::shared_ptr<ColorSpace> sRGBColorSpace();
  const std::string& localizedName() const { return name_; }
  std::string_view className() const override { return "NSColorSpace"; }
  explicit ColorSpace(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
};

class Color : public foundation::Object {
 public:
  using Provider = std::function<std::shared_ptr<Color>(const Appearance&)>;

  static std::shared_ptr<Color> colorWithSRGBRed(double red, double green, double blue,
                                                 double alpha);
  static std::shared_ptr<Color> colorWithDeviceRed(double red, double green, double blue,
                                                   double alpha);
  static std::shared_ptr<Color> colorWithWhite(double white, double alpha);
  // 0xRRGGBB, opaque: a shorthand for colorWithSRGBRed.
  static std::shared_ptr<Color> colorWithHex(std::uint32_t rgb, double alpha = 1);
  // A dynamic colour: `provider` gives the colour for each appearance.
  static std::shared_ptr<Color> colorWithName(std::string name, Provider provider);
  // A pattern colour: it draws as `fallback` but converts to no RGB colour.
  static std::shared_ptr<Color> patternColor(cg::Color fallback);

  static std::shared_ptr<Color> blackColor();
  static std::shared_ptr<Color> whiteColor();
  static std::shared_ptr<Color> clearColor();
  static std::shared_ptr<Color> grayColor();
  static std::shared_ptr<Color> redColor();
  static std::shared_ptr<Color> greenColor();
  static std::shared_ptr<Color> blueColor();
  // The system's dynamic colours.
  static std::shared_ptr<Color> windowBackgroundColor();
  static std::shared_ptr<Color> controlBackgroundColor();
  static std::shared_ptr<Color> textBackgroundColor();
  static std::shared_ptr<Color> textColor();
  static std::shared_ptr<Color> labelColor();
  static std::shared_ptr<Color> secondaryLabelColor();
  static std::shared_ptr<Color> placeholderTextColor();
  static std::shared_ptr<Color> controlColor();
  static std::shared_ptr<Color> controlTextColor();
  static std::shared_ptr<Color> disabledControlTextColor();
  static std::shared_ptr<Color> selectedContentBackgroundColor();
  static std::shared_ptr<Color> alternateSelectedControlTextColor();
  static std::shared_ptr<Color> controlAccentColor();
  static std::shared_ptr<Color> separatorColor();
  static std::shared_ptr<Color> gridColor();

  // The colour in `space`, resolved in the current drawing appearance; null for a pattern colour
  // (and when the device-rgb failure switch is on).
  std::shared_ptr<Color> colorUsingColorSpace(const ColorSpace& space) const;
  // Resolved in the current drawing appearance.
  cg::Color CGColor() const;
  std::shared_ptr<Color> colorWithAlphaComponent(double alpha) const;
  // The name of a dynamic colour; empty for others.
  const std::string& colorNameComponent() const { return name_; }
  // Sets the fill or stroke colour of the current graphics context.
  void setFill() const;
  void setStroke() const;
  void set() const;
  std::string_view className() const override;

  enum class Kind { rgb, dynamic, pattern };
  Color(Kind kind, cg::Color rgb, std::string name, Provider provider);

 private:
  cg::Color resolve() const;

  Kind kind_;
  cg::Color rgb_;
  std::string name_;
  Provider provider_;
};

}  // namespace platform::appkit
