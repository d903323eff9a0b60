/*
 * Opens the GPU for a new window and tells a process-wide hook when that starts and when a frame
 * first appears. `for_surface` takes the prewarmed GPU if it fits the surface; otherwise it makes
 * a surface on an instance and lets `try_for` pick an adapter and open a device. `try_for` falls
 * back to the remaining adapters through `try_picked`, and both open devices with `device_on`. The
 * surface always comes before the adapter choice, because adapters are judged by whether they can
 * present to it.
 */
#include "render/gpu/choice.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "gpu/backend.h"
#include "gpu/pick.h"
#include "gpu/recording.h"
#include "gpu/vulkan/vulkan.h"
#include "quarl_staging/staging.h"
#include "render/gpu/translucency.h"
#include "render/prewarm/prewarm.h"
#include "render/renderer.h"
#include "text/atlas.h"

namespace quarl::render {

// Not recursive: `general_instance` and `try_for` each lock it, so nothing called under `try_for`
// may lock it again, and `instance_for` has to be called without it held.
std::mutex GPU_INIT;

namespace {

// The six backend bits: the general instance serves them all.
constexpr std::uint8_t kAllBackends = 63;

// Guarded by GPU_INIT.
std::vector<std::pair<std::uint8_t, std::shared_ptr<gpu::Instance>>>& general_list() {
  // Entries are never removed, so the general instance stays referenced until the process ends.
  static std::vector<std::pair<std::uint8_t, std::shared_ptr<gpu::Instance>>> kept;
  return kept;
}

// A plain function, so that its address can be handed to the staging belt; it joins the pointer
// and length into the one argument the Vulkan call takes.
bool write_in_place(const std::shared_ptr<gpu::Buffer>& dst, std::uint64_t offset,
                    const std::byte* bytes, std::uint64_t length) {
  return gpu::vulkan::write_in_place(dst, offset, {bytes, length});
}

// The smaller of the table's value and the adapter's, and no less than the renderer needs.
template <class T>
T within(T table, T offered, T need = 0) {
  // The need is applied last and wins over the adapter's value: with table 4 and need 2, an offer
  // of 8 gives 4, an offer of 3 gives 3 and an offer of 1 gives 2.
  return std::max(std::min(table, offered), need);
}

gpu::Limits requested_limits(const gpu::Limits& a, bool immediates) {
  // One low value is enough to lower the table for five limits at once. An adapter with 4 colour
  // attachments but 16384 bytes of workgroup storage is weak, so 16352 bytes are requested.
  const bool weak = a.max_inter_stage_shader_variables < 16 || a.max_color_attachments < 8 ||
                    a.max_compute_workgroup_storage_size < 16384;
  gpu::Limits l;
  l.max_texture_dimension_1d = a.max_texture_dimension_1d;
  // The glyph atlas page is the largest texture the renderer makes.
  l.max_texture_dimension_2d = std::max(a.max_texture_dimension_2d, text::atlas::kPageSize);
  l.max_texture_dimension_3d = a.max_texture_dimension_3d;
  l.max_texture_array_layers = within(256u, a.max_texture_array_layers);
  l.max_bind_groups = within(4u, a.max_bind_groups, 2u);
  l.max_bind_groups_plus_vertex_buffers = within(24u, a.max_bind_groups_plus_vertex_buffers);
  l.max_bindings_per_bind_group = within(1000u, a.max_bindings_per_bind_group);
  l.max_dynamic_uniform_buffers_per_pipeline_layout =
      within(8u, a.max_dynamic_uniform_buffers_per_pipeline_layout);
  l.max_dynamic_storage_buffers_per_pipeline_layout =
      within(4u, a.max_dynamic_storage_buffers_per_pipeline_layout);
  l.max_sampled_textures_per_shader_stage = within(16u, a.max_sampled_textures_per_shader_stage);
  l.max_samplers_per_shader_stage = within(16u, a.max_samplers_per_shader_stage);
  l.max_storage_buffers_per_shader_stage =
      within(weak ? 4u : 8u, a.max_storage_buffers_per_shader_stage);
  l.max_storage_textures_per_shader_stage = within(4u, a.max_storage_textures_per_shader_stage);
  l.max_uniform_buffers_per_shader_stage = within(12u, a.max_uniform_buffers_per_shader_stage);
  l.max_uniform_buffer_binding_size =
      within<std::uint64_t>(weak ? 16384 : 65536, a.max_uniform_buffer_binding_size);
  l.max_storage_buffer_binding_size =
      within<std::uint64_t>(134217728, a.max_storage_buffer_binding_size);
  l.max_vertex_buffers = within(8u, a.max_vertex_buffers);
  l.max_buffer_size = within<std::uint64_t>(268435456, a.max_buffer_size);
  l.max_vertex_attributes = within(16u, a.max_vertex_attributes, 16u);
  l.max_vertex_buffer_array_stride = within(2048u, a.max_vertex_buffer_array_stride, 2048u);
  l.max_inter_stage_shader_variables = within(weak ? 15u : 16u, a.max_inter_stage_shader_variables);
  // Alignments are copied, not capped: a smaller alignment is the stricter demand, so taking a
  // minimum against a table could ask for finer offsets than the adapter allows.
  l.min_uniform_buffer_offset_alignment = a.min_uniform_buffer_offset_alignment;
  l.min_storage_buffer_offset_alignment = a.min_storage_buffer_offset_alignment;
  l.max_color_attachments = within(weak ? 4u : 8u, a.max_color_attachments);
  l.max_color_attachment_bytes_per_sample = within(32u, a.max_color_attachment_bytes_per_sample);
  l.max_compute_workgroup_storage_size =
      within(weak ? 16352u : 16384u, a.max_compute_workgroup_storage_size);
  l.max_compute_invocations_per_workgroup = within(256u, a.max_compute_invocations_per_workgroup);
  l.max_compute_workgroup_size_x = within(256u, a.max_compute_workgroup_size_x);
  l.max_compute_workgroup_size_y = within(256u, a.max_compute_workgroup_size_y);
  l.max_compute_workgroup_size_z = within(64u, a.max_compute_workgroup_size_z);
  l.max_compute_workgroups_per_dimension = within(65535u, a.max_compute_workgroups_per_dimension);
  // Follows the feature set left after `device_on` has masked it, so a size is requested only
  // together with the feature.
  l.max_immediate_size = immediates ? a.max_immediate_size : 0;
  return l;
}

}  // namespace

std::shared_ptr<gpu::Instance> Gpu::instance_for(gpu::Features features, gpu::Settings& settings) {
  if (!gpu::backend::general_for(features, settings) && gpu::backend::current(settings)) {
    // The in-place write is registered on this path alone, before the instance is handed out.
    quarl_staging::set_direct(&write_in_place);
    return gpu::vulkan::create_instance();
  }
  return general_instance();
}

std::shared_ptr<gpu::Instance> Gpu::general_instance() {
  std::lock_guard lock(GPU_INIT);
  auto& list = general_list();
  for (const auto& [backends, instance] : list) {
    if (backends == kAllBackends) return instance;
  }
  // Made while the lock is still held, so two threads arriving together cannot each create a
  // general instance.
  list.emplace_back(kAllBackends, gpu::recording::make_instance());
  return list.back().second;
}

// Runs wholly under GPU_INIT, including the fallback in `try_picked`. A null `surface` skips the
// presentation and translucency checks made here.
Gpu::Made Gpu::try_for(const std::shared_ptr<gpu::Instance>& instance, const gpu::Surface* surface,
                       gpu::Features features, bool translucent, gpu::Settings& settings) {
  std::lock_guard lock(GPU_INIT);
  auto picked = gpu::pick::pick(*instance, surface, settings);
  if (!picked) return std::unexpected(picked.error());
  std::shared_ptr<gpu::Adapter> adapter = picked->adapter;
  // Only a lowest-power pick may be replaced; a pick made for another reason stands even without a
  // translucent mode. `prefer` may also hand back the same adapter, and opening then goes on with
  // it.
  if (surface && translucent && picked->reason == gpu::pick::Reason::lowest_power &&
      !translucency::mode(*surface, *adapter)) {
    adapter =
        translucency::prefer(*instance, *surface, adapter, settings.variable("QUARL_GPU_ADAPTER"));
  }
  auto made = device_on(*adapter, features);
  if (made) return Gpu{instance, adapter, std::move(made->first), std::move(made->second)};
  // Starts from the adapter actually tried, which may be the translucent replacement and not the
  // first pick.
  return try_picked(instance, surface, features, translucent, adapter, made.error());
}

Gpu::Made Gpu::try_with_features(const std::shared_ptr<gpu::Instance>& instance,
                                 const gpu::Surface* surface, gpu::Features features,
                                 gpu::Settings& settings) {
  return try_for(instance, surface, features, false, settings);
}

Gpu::Made Gpu::try_picked(const std::shared_ptr<gpu::Instance>& instance,
                          const gpu::Surface* surface, gpu::Features features, bool translucent,
                          const std::shared_ptr<gpu::Adapter>& picked, const std::string& error) {
  const gpu::AdapterInfo first = picked->info();
  for (const std::shared_ptr<gpu::Adapter>& adapter : instance->enumerate_adapters()) {
    const gpu::AdapterInfo info = adapter->info();
    // Skips the adapter that just failed, recognised by name and backend together, so the same
    // name under another backend still gets a try.
    if (info.name == first.name && info.backend == first.backend) continue;
    if (surface && !adapter->surface_supported(*surface)) continue;
    // Stricter than `try_for`, which may keep a pick that has no translucent mode: a fallback for
    // a translucent window must have one.
    if (surface && translucent && !translucency::mode(*surface, *adapter)) continue;
    auto made = device_on(*adapter, features);
    if (!made) continue;
    std::fputs(fmt::format("quarl: {} ({}) made no device ({}); using {}\n", first.name,
                           gpu::backend_name(first.backend), error, info.name)
                   .c_str(),
               stderr);
    return Gpu{instance, adapter, std::move(made->first), std::move(made->second)};
  }
  // The first adapter's error is the one returned; errors from the fallbacks are dropped.
  return std::unexpected(error);
}

std::expected<std::pair<std::shared_ptr<gpu::Device>, std::shared_ptr<gpu::Queue>>, std::string>
Gpu::device_on(gpu::Adapter& adapter, gpu::Features features) {
  // These extras can be added freely because the mask below removes what the adapter does not
  // offer. A wanted feature it lacks is dropped in the same way, without an error, so callers must
  // check the device before relying on one.
  features.add(gpu::Feature::passthrough_shaders).add(gpu::Feature::timestamp_query);
  if (gpu::vulkan::owns(adapter)) features.add(gpu::Feature::immediates);
  // Never a feature the adapter lacks.
  features.bits &= adapter.features().bits;
  const gpu::DeviceDescriptor descriptor{
      .label = "quarl",
      .required_features = features,
      .required_limits =
          requested_limits(adapter.limits(), features.has(gpu::Feature::immediates))};
  std::string error;
  auto device = adapter.request_device(descriptor, &error);
  if (!device) return std::unexpected("no GPU device: " + error);
  // Fetched before the device is moved into the pair on the next line.
  auto queue = device->queue();
  return std::pair{std::move(device), std::move(queue)};
}

std::expected<Gpu::ForSurface, std::string> Gpu::for_surface(gpu::Features features,
                                                             bool translucent,
                                                             const MakeSurface& make_surface,
                                                             gpu::Settings& settings) {
  ForSurface out;
  std::shared_ptr<prewarm::Prewarmed> warm = prewarm::take();
  // The backend is checked before a surface is made, since the surface has to come from the
  // instance that will be used; a prewarm that fails here costs no surface.
  if (warm && gpu::backend::serves(*warm->gpu.device, features, settings)) {
    auto surface = make_surface(warm->gpu.instance);
    if (!surface) return std::unexpected(surface.error());
    out.surface = std::move(*surface);
    if (translucency::serves(warm->gpu, *out.surface, features, translucent, settings)) {
      // The prewarmed device is already open, so this path sends no starting event, and it is the
      // only one that fills `renderer`.
      out.gpu = std::move(warm->gpu);
      out.renderer = std::move(warm->renderer);
    } else {
      // The surface was made from this instance, so the instance is kept for the new attempt while
      // the prewarmed device and renderer are let go before another device is opened.
      const std::shared_ptr<gpu::Instance> instance = warm->gpu.instance;
      warm.reset();
      gpu_events::starting();
      auto made = try_for(instance, out.surface.get(), features, translucent, settings);
      if (!made) return std::unexpected(made.error());
      out.gpu = std::move(*made);
    }
  } else {
    warm.reset();
    const std::shared_ptr<gpu::Instance> instance = instance_for(features, settings);
    auto surface = make_surface(instance);
    if (!surface) return std::unexpected(surface.error());
    out.surface = std::move(*surface);
    // Sent only once the surface exists, so a failed `make_surface` leaves the hook untold.
    gpu_events::starting();
    auto made = try_for(instance, out.surface.get(), features, translucent, settings);
    if (!made) return std::unexpected(made.error());
    out.gpu = std::move(*made);
  }
  const auto log = settings.variable("QUARL_GPU_LOG");
  // Any value other than 0 turns the line on.
  if (log && *log != "0") {
    std::fputs(fmt::format("quarl: a surface draws with {}\n",
                           gpu::backend::describe(*out.gpu.device, settings))
                   .c_str(),
               stderr);
  }
  return out;
}

namespace gpu_events {

namespace {

struct Slot {
  std::mutex mutex;
  Hook hook;
};

// Built on first use, so it is ready even when called during the start-up of other static objects.
Slot& slot() {
  static Slot kept;
  return kept;
}

// Set from a start until the next presented frame; one flag serves all windows of the process.
std::atomic<bool> WAITING{false};

// The hook, called with no lock held.
void tell(Event event) {
  Hook hook;
  {
    std::lock_guard lock(slot().mutex);
    // Copied under the lock and called after it is released, so a hook may itself call `install`
    // or `presented` without deadlock.
    hook = slot().hook;
  }
  if (hook) hook(event);
}

}  // namespace

bool install(Hook hook) {
  std::lock_guard lock(slot().mutex);
  // An empty hook passes this test and leaves the slot empty, so a later call can still install
  // one.
  if (slot().hook) return false;
  slot().hook = std::move(hook);
  return true;
}

void starting() {
  // Raised before the hook runs, so a frame presented meanwhile is already seen as the first.
  WAITING.store(true);
  tell(Event::starting);
}

void presented() {
  // The exchange lets exactly one caller see true: a start followed by three frames tells the hook
  // once, even when the frames come from different threads.
  if (WAITING.exchange(false)) tell(Event::presented);
}

}  // namespace gpu_events

}  // namespace quarl::render
