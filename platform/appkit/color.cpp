/*
 * Builds colours and turns them into the components that drawing uses. A colour either holds its
 * components or, when dynamic, holds a provider that is run for an appearance. The system colours
 * are dynamic, with one hex value for light and one for dark. Conversion, CGColor and the fill and
 * stroke setters go through resolve(), so for a dynamic colour their outcome depends on the
 * drawing appearance current at the call.
 */
#include "platform/appkit/color.h"

#include "platform/appkit/graphics.h"
#include "platform/foundation/failures.h"

namespace platform::appkit {
namespace {

// Splits 0xRRGGBB into bytes and scales them to 0..1; bits above the low 24 are ignored. 0x0063E1
// gives red 0, green 99/255 (about 0.39) and blue 225/255 (about 0.88).
cg::Color hex(std::uint32_t rgb, double alpha = 1) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

// One of the system's colours: its light and dark values.
std::shared_ptr<Color> system(const char* name, std::uint32_t light, std::uint32_t dark) {
  // The lambda copies both values, since the provider outlives this call. Each call makes a new
  // object, so two labelColor() results share a name but not an identity.
  return Color::colorWithName(name, [light, dark](const Appearance& appearance) {
    return Color::colorWithHex(appearance.isDark() ? dark : light);
  });
}

}  // namespace

std::shared_ptr<ColorSpace> ColorSpace::deviceRGBColorSpace() {
  // Made on the first call and shared afterwards, so callers can compare the space by pointer.
  static const auto space = std::make_shared<ColorSpace>("Device RGB");
  return space;
}

std::shared_ptr<ColorSpace> ColorSpace::sRGBColorSpace() {
  static const auto space = std::make_shared<ColorSpace>("sRGB IEC61966-2.1");
  return space;
}

Color::Color(Kind kind, cg::Color rgb, std::string name, Provider provider)
    : kind_(kind), rgb_(rgb), name_(std::move(name)), provider_(std::move(provider)) {}

std::shared_ptr<Color> Color::colorWithSRGBRed(double red, double green, double blue,
                                               double alpha) {
  // Components are stored as given, with no clamping to 0..1.
  return std::make_shared<Color>(Kind::rgb, cg::Color{red, green, blue, alpha}, "", nullptr);
}

std::shared_ptr<Color> Color::colorWithDeviceRed(double red, double green, double blue,
                                                 double alpha) {
  return colorWithSRGBRed(red, green, blue, alpha);
}

std::shared_ptr<Color> Color::colorWithWhite(double white, double alpha) {
  return colorWithSRGBRed(white, white, white, alpha);
}

std::shared_ptr<Color> Color::colorWithHex(std::uint32_t rgb, double alpha) {
  return std::make_shared<Color>(Kind::rgb, hex(rgb, alpha), "", nullptr);
}

std::shared_ptr<Color> Color::colorWithName(std::string name, Provider provider) {
  // The cg::Color here is a filler: resolve() does not read it for a dynamic colour.
  return std::make_shared<Color>(Kind::dynamic, cg::Color{}, std::move(name), std::move(provider));
}

std::shared_ptr<Color> Color::patternColor(cg::Color fallback) {
  return std::make_shared<Color>(Kind::pattern, fallback, "", nullptr);
}

std::shared_ptr<Color> Color::blackColor() { return colorWithHex(0x000000); }
std::shared_ptr<Color> Color::whiteColor() { return colorWithHex(0xFFFFFF); }
std::shared_ptr<Color> Color::clearColor() { return colorWithHex(0x000000, 0); }
std::shared_ptr<Color> Color::grayColor() { return colorWithHex(0x808080); }
std::shared_ptr<Color> Color::redColor() { return colorWithHex(0xFF0000); }
std::shared_ptr<Color> Color::greenColor() { return colorWithHex(0x00FF00); }
std::shared_ptr<Color> Color::blueColor() { return colorWithHex(0x0000FF); }

std::shared_ptr<Color> Color::windowBackgroundColor() {
  return system("windowBackgroundColor", 0xECECEC, 0x323232);
}
std::shared_ptr<Color> Color::controlBackgroundColor() {
  return system("controlBackgroundColor", 0xFFFFFF, 0x1E1E1E);
}
std::shared_ptr<Color> Color::textBackgroundColor() {
  return system("textBackgroundColor", 0xFFFFFF, 0x1E1E1E);
}
std::shared_ptr<Color> Color::textColor() { return system("textColor", 0x000000, 0xFFFFFF); }
std::shared_ptr<Color> Color::labelColor() { return system("labelColor", 0x000000, 0xFFFFFF); }
std::shared_ptr<Color> Color::secondaryLabelColor() {
  return system("secondaryLabelColor", 0x7F7F7F, 0x9A9A9A);
}
std::shared_ptr<Color> Color::placeholderTextColor() {
  return system("placeholderTextColor", 0xA8A8A8, 0x6E6E6E);
}
std::shared_ptr<Color> Color::controlColor() { return system("controlColor", 0xFFFFFF, 0x656565); }
std::shared_ptr<Color> Color::controlTextColor() {
  return system("controlTextColor", 0x000000, 0xFFFFFF);
}
std::shared_ptr<Color> Color::disabledControlTextColor() {
  return system("disabledControlTextColor", 0xA6A6A6, 0x6B6B6B);
}
std::shared_ptr<Color> Color::selectedContentBackgroundColor() {
  return system("selectedContentBackgroundColor", 0x0063E1, 0x0058D0);
}
std::shared_ptr<Color> Color::alternateSelectedControlTextColor() {
  return system("alternateSelectedControlTextColor", 0xFFFFFF, 0xFFFFFF);
}
std::shared_ptr<Color> Color::controlAccentColor() {
  return system("controlAccentColor", 0x007AFF, 0x0A84FF);
}
std::shared_ptr<Color> Color::separatorColor() {
  return system("separatorColor", 0xC8C8C8, 0x4D4D4D);
}
std::shared_ptr<Color> Color::gridColor() { return system("gridColor", 0xE6E6E6, 0x1A1A1A); }

// The provider runs on each call and nothing is cached, so a change of appearance shows at the
// next use. A provider may return another dynamic colour, which is resolved in turn; the chain
// must end in a colour of another kind or the recursion does not stop. A missing provider or a
// null result gives a default cg::Color.
cg::Color Color::resolve() const {
  if (kind_ != Kind::dynamic) return rgb_;
  auto appearance = Appearance::currentDrawingAppearance();
  auto resolved = provider_ ? provider_(*appearance) : nullptr;
  return resolved ? resolved->resolve() : cg::Color{};
}

std::shared_ptr<Color> Color::colorUsingColorSpace(const ColorSpace& /*space*/) const {
  // Patterns have to be refused before resolve(), which would hand out their fallback as if it
  // were a real RGB value.
  if (kind_ == Kind::pattern || switches::failing(switches::Failure::deviceRGBConversion)) {
    return nullptr;
  }
  // The result is a fixed snapshot without a name: windowBackgroundColor converted in a dark
  // appearance stays 0x323232 (50/255, about 0.196 per component) after a switch to light.
  return std::make_shared<Color>(Kind::rgb, resolve(), "", nullptr);
}

cg::Color Color::CGColor() const { return resolve(); }

std::shared_ptr<Color> Color::colorWithAlphaComponent(double alpha) const {
  if (kind_ == Kind::dynamic) {
    // Wrapping the provider, instead of resolving now, keeps the new colour following the
    // appearance. The provider is copied because the lambda may outlive this object.
    auto provider = provider_;
    return colorWithName(name_, [provider, alpha](const Appearance& appearance) {
      auto c = provider(appearance);
      return c ? c->colorWithAlphaComponent(alpha) : nullptr;
    });
  }
  cg::Color c = rgb_;
  // Replaces the old alpha and does not multiply by it: 0.5 applied to a colour at 0.5 stays 0.5.
  c.alpha = alpha;
  // Passing the kind on means a pattern colour with a new alpha still converts to no RGB colour.
  return std::make_shared<Color>(kind_, c, "", nullptr);
}

void Color::setFill() const {
  // Does nothing without a current context. The context receives resolved components, so a later
  // change of appearance does not alter a fill colour already set.
  if (auto context = GraphicsContext::currentContext())
    context->cgContext().setFillColor(resolve());
}

void Color::setStroke() const {
  if (auto context = GraphicsContext::currentContext()) {
    context->cgContext().setStrokeColor(resolve());
  }
}

void Color::set() const {
  setFill();
  setStroke();
}

std::string_view Color::className() const {
  switch (kind_) {
    case Kind::rgb:
      return "NSColorSpaceColor";
    case Kind::dynamic:
      return "NSDynamicSystemColor";
    case Kind::pattern:
      return "NSPatternColor";
  }
  return "NSColor";
}

}  // namespace platform::appkit
