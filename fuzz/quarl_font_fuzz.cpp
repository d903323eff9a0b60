// Reads arbitrary bytes as a font file: registration, style facts, variation axes, named
// instances, the tracking table and the hidden axes. Whatever reads must stay consistent.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "text/hidden_axes.h"
#include "text/platform/collection.h"
#include "text/trak.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarl::text;
  const auto font_data = platform::FontData::copy(std::span(data, size));
  platform::Collection collection;
  for (auto id : collection.register_data(font_data)) {
    const auto* family = collection.family(id);
    if (!family || family->name.empty() || family->fonts.empty()) std::abort();
  }
  const std::uint32_t faces = std::min<std::uint32_t>(platform::face_count(font_data.bytes()), 4);
  for (std::uint32_t i = 0; i < faces; ++i) {
    const platform::FontRef font{font_data, i};
    (void)platform::axes(font);
    (void)platform::named_instances(font);
    if (auto trak = trak::read(font)) {
      if (trak->units_per_em <= 0 || trak->table.empty()) std::abort();
      if (!std::isfinite(trak->spacing(true, 13, 13))) std::abort();
    }
    (void)hidden_axes::hidden_axes(font, 550);
  }
  return 0;
}
