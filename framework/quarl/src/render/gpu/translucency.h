// Whether a GPU can present a translucent window.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "gpu/gpu.h"
#include "gpu/settings.h"
#include "render/gpu/choice.h"

namespace quarl::render::translucency {

// The surface's first translucent compositing mode on the adapter: pre-multiplied,
// post-multiplied, then inherit; none when it offers only opaque ones.
std::optional<gpu::AlphaMode> mode(const gpu::Surface& surface, const gpu::Adapter& adapter);

// For a translucent window whose automatically picked adapter has no translucent mode: the
// adapter to use instead, among those named exactly as `name` (ignoring ASCII case) when one is
// set, never a CPU one after a hardware pick, presenting to the surface with a translucent mode;
// integrated first, then discrete, virtual, other and CPU. `picked` when none qualifies.
std::shared_ptr<gpu::Adapter> prefer(gpu::Instance& instance, const gpu::Surface& surface,
                                     const std::shared_ptr<gpu::Adapter>& picked,
                                     const std::optional<std::string>& name);

// Whether an opened GPU serves a surface: the adapter presents to it, every wanted feature the
// adapter offers is on the device, the backend serves the features, and (when wanted) a
// translucent mode exists.
bool serves(const Gpu& gpu, const gpu::Surface& surface, gpu::Features wanted, bool translucent,
            gpu::Settings& settings = gpu::Settings::process());

}  // namespace quarl::render::translucency
