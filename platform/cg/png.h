// PNG files from premultiplied RGBA rows, the top row first: what the image representations of
// both toolkits write.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::cg {

// With `alpha` false the alpha bytes are dropped and the colour is written as it is; with it the
// colour of pixels that are not opaque is unpremultiplied first, as PNG holds straight colour.
// Every row uses the Up filter, at zlib's level 6; the bytes depend on the pixels alone, not on
// the number of cores that share the work. None for a size PNG or the rows cannot hold, or when
// memory runs out.
std::optional<std::vector<std::uint8_t>> encodePNG(std::span<const std::uint8_t> rows, long width,
                                                   long height, long bytesPerRow, bool alpha);

}  // namespace platform::cg
