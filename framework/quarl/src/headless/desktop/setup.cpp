/*
 * Picks the fallback display size, then builds the displays from the script and that size.
 */
#include "headless/desktop/setup.h"

#include "headless/desktop/backdrop.h"

namespace quarl::tooling {

desktop::displays::VirtualDesktop desktop(const args::Args& args,
                                          const oculet::json::Value* script) {
  const double scale = args.scale.value_or(2.0f);
  std::optional<std::array<double, 2>> fallback;
  if (args.desktop) {
    if (args.size) {
      fallback = std::array<double, 2>{(*args.size)[0], (*args.size)[1]};
    } else {
      std::expected<desktop::backdrop::Image, std::string> image =
          desktop::backdrop::read(*args.desktop);
      if (!image) args::die(image.error());
      // Pixels become points: a 2880 x 1800 backdrop at scale 2 gives 1440 x 900. Dividing in
      // double keeps the half point of an odd size.
      fallback = std::array<double, 2>{image->width / scale, image->height / scale};
    }
  }
  auto built = desktop::displays::VirtualDesktop::from_script_sized(script, fallback, scale);
  if (!built) args::die(built.error());
  return std::move(*built);
}

}  // namespace quarl::tooling
