// Whether a GPU can present a translucent window.
#pragma once

#include <optional>

#include "gpu/gpu.h"
#include "gpu/settings.h"
#include "render/gpu/gpu.h"

namespace quarl::render::translucency {

// The surface's first translucent compositing mode on the adapter: pre-multiplied,
// post-multiplied, then inherit; none when it offers only opaque ones.
std::optional<gpu::AlphaMode> mode(const gpu::Surface& surface, const gpu::Adapter& adapter);

// Whether an opened GPU serves a surface: the adapter presents to it, every wanted feature the
// adapter offers is on the device, the backend serves the features, and (when wanted) a
// translucent mode exists.
bool serves(const Gpu& gpu, const gpu::Surface& surface, gpu::Features wanted, bool translucent,
            gpu::Settings& settings = gpu::Settings::process());

}  // namespace quarl::render::translucency
