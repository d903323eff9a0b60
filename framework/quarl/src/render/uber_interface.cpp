/*
 * Describes the bindings, the record layout and the primitive state as plain data, and spells that
 * data as one line of text. `interface` fills in the values without needing a device;
 * `interface_text` walks them in their stored order, with `type_text` and `maybe` writing the
 * parts. Since the text serves for comparison, the order of entries and the wording matter as much
 * as the values.
 */
#include "render/uber_interface.h"

#include <fmt/format.h>

#include <type_traits>
#include <variant>

namespace quarl::render::uber {

namespace {

// Enumerators are written as numbers, so renumbering an enum changes the text even where the names
// stay the same.
template <class E>
int num(E value) {
  return static_cast<int>(value);
}

// An absent value reads "none", which keeps it apart from a present enumerator numbered 0.
template <class T>
std::string maybe(const std::optional<T>& value) {
  return value ? fmt::format("{}", num(*value)) : "none";
}

std::string type_text(const gpu::BindingType& type) {
  return std::visit(
      [](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        // The choice has to be made at compile time, since each branch names fields that only its
        // own type has. A type that reaches the last branch is written by name alone, so settings
        // it carries do not show in the text.
        if constexpr (std::is_same_v<T, gpu::BufferBindingLayout>) {
          return fmt::format("buffer {} dynamic {} min {}", num(t.type), t.has_dynamic_offset,
                             t.min_binding_size ? fmt::format("{}", *t.min_binding_size) : "none");
        } else if constexpr (std::is_same_v<T, gpu::SamplerBindingLayout>) {
          return fmt::format("sampler {}", num(t.type));
        } else if constexpr (std::is_same_v<T, gpu::TextureBindingLayout>) {
          return fmt::format("texture {} dimension {} multisampled {}", num(t.sample_type),
                             num(t.view_dimension), t.multisampled);
        } else if constexpr (std::is_same_v<T, gpu::StorageTextureBindingLayout>) {
          return fmt::format("storage {} format {} dimension {}", num(t.access), num(t.format),
                             num(t.view_dimension));
        } else {
          return gpu::binding_type_name(t);
        }
      },
      type);
}

}  // namespace

Interface interface() {
  const std::uint32_t both = gpu::shader_stage::vertex | gpu::shader_stage::fragment;
  const auto texture = gpu::TextureBindingLayout{};
  Interface out;
  out.group0 = {{.binding = 0, .visibility = both, .type = gpu::BufferBindingLayout{}},
                {.binding = 1, .visibility = gpu::shader_stage::fragment, .type = texture},
                {.binding = 2, .visibility = gpu::shader_stage::fragment, .type = texture},
                {.binding = 3, .visibility = both, .type = gpu::BufferBindingLayout{}}};
  // The buffer advances once per instance, so all vertices of one instance read the same record.
  out.records = {.array_stride = kRecordStride, .step_mode = gpu::VertexStepMode::instance};
  // Seven float vectors fill bytes 0 to 111 at locations 0 to 6; the integer vector at location 7
  // starts at 112 and ends at 128, which is exactly `kRecordStride`. Another attribute would need
  // a larger stride.
  for (std::uint32_t i = 0; i < 7; ++i) {
    out.records.attributes.push_back({gpu::VertexFormat::Float32x4, i * 16u, i});
  }
  out.records.attributes.push_back({gpu::VertexFormat::Uint32x4, 112, 7});
  out.primitive.topology = gpu::PrimitiveTopology::triangle_strip;
  return out;
}

std::string interface_text(const Interface& interface) {
  std::string out = "group0";
  for (const auto& e : interface.group0) {
    out += fmt::format("|binding {} visibility {} {} count {}", e.binding, e.visibility,
                       type_text(e.type), e.count ? fmt::format("{}", *e.count) : "none");
  }
  out += fmt::format("|records stride {} step {}", interface.records.array_stride,
                     num(interface.records.step_mode));
  for (const auto& a : interface.records.attributes) {
    out += fmt::format("|attribute {} format {} offset {}", a.shader_location, num(a.format),
                       a.offset);
  }
  const gpu::PrimitiveState& p = interface.primitive;
  // Fields are written in a fixed order with their labels, so two equal numbers in different
  // fields cannot be mistaken for each other.
  out += fmt::format(
      "|primitive topology {} strip index {} front {} cull {} unclipped {} polygon {} "
      "conservative {}",
      num(p.topology), maybe(p.strip_index_format), num(p.front_face), maybe(p.cull_mode),
      p.unclipped_depth, num(p.polygon_mode), p.conservative);
  return out;
}

}  // namespace quarl::render::uber
