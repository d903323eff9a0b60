// The uber pipeline's fixed interface: what the renderer builds its layouts and pipelines from,
// and what the baked shader library is checked against.
#pragma once

#include <string>
#include <vector>

#include "gpu/pipeline.h"

namespace quarl::render::uber {

inline constexpr std::uint64_t kRecordStride = 128;

struct Interface {
  std::vector<gpu::BindGroupLayoutEntry> group0;
  gpu::VertexBufferLayout records;
  gpu::PrimitiveState primitive;
};

Interface interface();

// A fixed text of the interface, its parts joined by vertical bars; it changes whenever an entry,
// the record layout or the primitive state does.
std::string interface_text(const Interface& interface);

}  // namespace quarl::render::uber
