// Buffers, textures, views, samplers and query sets.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "gpu/checks.h"
#include "gpu/vulkan/objects.h"
#include "quarl_base/fatal.h"

namespace quarl::gpu::vulkan {

namespace {

// Indexed by the number of the TextureFormat, so the rows have to keep that enum's order. A row
// too many doesn't compile, but one too few does: the last entries would then be zero, which is
// VK_FORMAT_UNDEFINED.
constexpr std::array<VkFormat, kTextureFormatCount> kVkFormats{{
    VK_FORMAT_R8_UNORM,
    VK_FORMAT_R8_SNORM,
    VK_FORMAT_R8_UINT,
    VK_FORMAT_R8_SINT,
    VK_FORMAT_R16_UINT,
    VK_FORMAT_R16_SINT,
    VK_FORMAT_R16_UNORM,
    VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R8G8_SNORM,
    VK_FORMAT_R8G8_UINT,
    VK_FORMAT_R32_UINT,
    VK_FORMAT_R32_SINT,
    VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_R16G16_UINT,
    VK_FORMAT_R16G16_UNORM,
    VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_R8G8B8A8_SRGB,
    VK_FORMAT_R8G8B8A8_SNORM,
    VK_FORMAT_R8G8B8A8_UINT,
    VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_B8G8R8A8_SRGB,
    VK_FORMAT_A2B10G10R10_UNORM_PACK32,
    VK_FORMAT_B10G11R11_UFLOAT_PACK32,
    VK_FORMAT_R32G32_UINT,
    VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R16G16B16A16_UINT,
    VK_FORMAT_R16G16B16A16_UNORM,
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R32G32B32A32_UINT,
    VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_D16_UNORM,
    VK_FORMAT_D32_SFLOAT,
}};

}  // namespace

VkFormat vk_format(TextureFormat format) {
  // Formats with a row in the table may still not be served, so this test comes before the lookup
  // and the name goes into the refusal.
  if (!format_info(format).served) {
    refuse(fmt::format("texture format {}", format_name(format)));
  }
  return kVkFormats[static_cast<std::size_t>(format)];
}

// Creates the buffer, gives it memory of its own and maps it for as long as it lives. The order is
// fixed: the memory's size and type come from the buffer's requirements, and the memory is bound
// and mapped after that.
BufferRaw::BufferRaw(std::shared_ptr<Core> owner, std::uint64_t size)
    : core(std::move(owner)), length(size) {
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  // Vulkan doesn't allow a buffer of size zero, so an empty one gets 4 bytes; length still holds
  // the size asked for.
  info.size = std::max<std::uint64_t>(size, 4);
  // Every buffer gets the same full set of usages, as the constructor is told only a size. A use
  // not listed here would be invalid for all buffers.
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
               VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
               VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
               VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  check(vkCreateBuffer(core->device, &info, nullptr, &buffer), "a Vulkan buffer");
  VkMemoryRequirements needs;
  vkGetBufferMemoryRequirements(core->device, buffer, &needs);
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = needs.size;
  // Host-visible memory can be mapped, and coherent memory needs no flush or invalidate around the
  // processor's reads and writes. Code that writes through data relies on both.
  alloc.memoryTypeIndex =
      core->memory_type(needs.memoryTypeBits,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  check(vkAllocateMemory(core->device, &alloc, nullptr, &memory), "a Vulkan buffer");
  check(vkBindBufferMemory(core->device, buffer, memory, 0), "a Vulkan buffer");
  void* mapped = nullptr;
  check(vkMapMemory(core->device, memory, 0, VK_WHOLE_SIZE, 0, &mapped), "a Vulkan buffer");
  data = static_cast<std::byte*>(mapped);
  ++core->buffers;
}

BufferRaw::~BufferRaw() {
  // The buffer goes before the memory it is bound to. Freeing the memory also ends the mapping, so
  // data must not be used after this.
  vkDestroyBuffer(core->device, buffer, nullptr);
  vkFreeMemory(core->device, memory, nullptr);
  --core->buffers;
}

TextureRaw::~TextureRaw() {
  // Without a core the texture doesn't own its image: either make_texture did not get as far as
  // setting it, or the image belongs to someone else. Such a texture was not counted either.
  if (!core) return;
  vkDestroyImage(core->device, image, nullptr);
  vkFreeMemory(core->device, memory, nullptr);
  --core->textures;
}

ViewRaw::~ViewRaw() {
  // core is set after the view was created, so a view that failed has nothing to destroy. The
  // image lasts at least as long as the view, because ViewRaw holds its texture.
  if (core) vkDestroyImageView(core->device, view, nullptr);
}

// No test of core here or in the query pool below: their makers set it before they create the
// handle, and Vulkan ignores the destruction of a null handle.
SamplerRaw::~SamplerRaw() { vkDestroySampler(core->device, sampler, nullptr); }
QueryRaw::~QueryRaw() { vkDestroyQueryPool(core->device, pool, nullptr); }

// The store is built from shared_, as the parameter has been moved from by then; shared_ therefore
// has to be declared before store_ in the class.
VulkanBuffer::VulkanBuffer(std::shared_ptr<Shared> shared, std::uint64_t size)
    : shared_(std::move(shared)),
      store_(std::make_shared<Store>(shared_->core, size)),
      size_(size) {}

// The memory is mapped from the start, so mode and range are not looked at and only the callback
// is passed on, to run when shared_ decides.
void VulkanBuffer::map_async(MapMode, std::uint64_t, std::uint64_t, Callback done) {
  shared_->after(std::move(done));
}

std::span<std::byte> VulkanBuffer::mapped_range(std::uint64_t offset, std::uint64_t size) {
  // Written without adding the two, as the sum could wrap: in a buffer of 16 bytes, offset 8 and
  // size 2^64 - 4 add up to 4 and would pass, while 16 - 8 = 8 is less than the size and stops it.
  // The first test keeps the subtraction from wrapping.
  if (offset > size_ || size > size_ - offset) {
    quarl::fatal("a mapped range past the end of a buffer");
  }
  // The span leads into the buffer that is the store's current one at this moment; it doesn't
  // follow if the store changes to another.
  return {store_->current()->data + offset, size};
}

// The classes are final, so comparing the dynamic type is enough, and far cheaper than a cast
// that searches the hierarchy on every write.
VulkanBuffer& vk_buffer(const std::shared_ptr<gpu::Buffer>& buffer) {
  gpu::Buffer* base = buffer.get();
  // Null has to be ruled out first, because typeid on a dereferenced null pointer throws instead
  // of giving a type.
  if (!base || typeid(*base) != typeid(VulkanBuffer)) quarl::fatal("a Vulkan buffer");
  return static_cast<VulkanBuffer&>(*base);
}

VulkanTexture& vk_texture(const std::shared_ptr<gpu::Texture>& texture) {
  auto* t = dynamic_cast<VulkanTexture*>(texture.get());
  if (!t) quarl::fatal("a Vulkan texture");
  return *t;
}

std::shared_ptr<gpu::Buffer> make_buffer(const std::shared_ptr<Shared>& shared,
                                         const BufferDescriptor& descriptor) {
  // A size past the device's limits stops the program here, before any Vulkan object is made.
  if (auto beyond = buffer_beyond(descriptor.size, shared->core->limits)) quarl::fatal(*beyond);
  return std::make_shared<VulkanBuffer>(shared, descriptor.size);
}

// Checks the descriptor, keeps a normalized copy in the raw, creates the image with device-local
// memory and records a clear to zero. The raw becomes the owner only after the memory is bound.
std::shared_ptr<gpu::Texture> make_texture(const std::shared_ptr<Shared>& shared,
                                           const TextureDescriptor& descriptor) {
  if (descriptor.sample_count != 1) refuse("multisampled textures");
  if (auto beyond = texture_beyond(descriptor, shared->core->limits)) quarl::fatal(*beyond);
  const VkFormat format = vk_format(descriptor.format);
  auto raw = std::make_shared<TextureRaw>();
  raw->descriptor = descriptor;
  // Zero sizes and counts become one, as Vulkan wants at least one of each. The changed copy is
  // what create_view reads later, so views are checked against what the image really has.
  raw->descriptor.size.width = std::max(descriptor.size.width, 1u);
  raw->descriptor.size.height = std::max(descriptor.size.height, 1u);
  raw->descriptor.size.depth_or_array_layers = std::max(descriptor.size.depth_or_array_layers, 1u);
  raw->descriptor.mip_level_count = std::max(descriptor.mip_level_count, 1u);
  const auto& d = raw->descriptor;
  const bool depth = is_depth(d.format);
  const bool three = d.dimension == TextureDimension::d3;
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = d.dimension == TextureDimension::d1 ? VK_IMAGE_TYPE_1D
                   : three                             ? VK_IMAGE_TYPE_3D
                                                       : VK_IMAGE_TYPE_2D;
  info.format = format;
  // The last size means depth for a 3D texture and layers for the others: 64 x 64 x 6 becomes an
  // extent of depth 1 with 6 layers in 2D, and an extent of depth 6 with 1 layer in 3D.
  info.extent = {d.size.width, d.dimension == TextureDimension::d1 ? 1 : d.size.height,
                 three ? d.size.depth_or_array_layers : 1};
  info.mipLevels = d.mip_level_count;
  info.arrayLayers = three ? 1 : d.size.depth_or_array_layers;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  // A storage texture also gets the sampled usage; the reverse doesn't hold, so a texture made
  // only for sampling can't be bound as storage.
  if (d.usage & (texture_usage::texture_binding | texture_usage::storage_binding)) {
    info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  }
  if (d.usage & texture_usage::storage_binding) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  if (d.usage & texture_usage::render_attachment) {
    info.usage |=
        depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  }
  for (TextureFormat f : d.view_formats) {
    // Vulkan allows a view in another format only if the image was created with this flag. It is
    // set only when a listed format differs, since it can cost the driver's compression.
    if (f != d.format) info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
  }
  // A cube view needs six square layers, and the image has to be marked for it at creation. A view
  // may come at any time later, so every image that could serve one gets the flag.
  if (!three && d.size.depth_or_array_layers >= 6 && d.size.width == d.size.height) {
    info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
  }
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  Core& core = *shared->core;
  check(vkCreateImage(core.device, &info, nullptr, &raw->image), "a Vulkan texture");
  VkMemoryRequirements needs;
  vkGetImageMemoryRequirements(core.device, raw->image, &needs);
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = needs.size;
  alloc.memoryTypeIndex =
      core.memory_type(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  check(vkAllocateMemory(core.device, &alloc, nullptr, &raw->memory), "a Vulkan texture");
  check(vkBindImageMemory(core.device, raw->image, raw->memory, 0), "a Vulkan texture");
  // From here on the destructor frees the image and its memory and lowers the count raised below,
  // so the two lines belong together.
  raw->core = shared->core;
  ++core.textures;
  // New textures read zero: a clear in the upload batch, which runs before any later work.
  shared->upload(
      [&](VkCommandBuffer cb) {
        // The clears below name the general layout, so the image has to leave the undefined one
        // first. Nothing of its old content needs keeping.
        general_barrier(cb, raw->image, VK_IMAGE_LAYOUT_UNDEFINED, depth);
        // Takes in all mip levels and layers, so that none is left with undefined content.
        VkImageSubresourceRange range{
            static_cast<VkImageAspectFlags>(depth ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                  : VK_IMAGE_ASPECT_COLOR_BIT),
            0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
        if (depth) {
          VkClearDepthStencilValue zero{};
          vkCmdClearDepthStencilImage(cb, raw->image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
        } else {
          VkClearColorValue zero{};
          vkCmdClearColorImage(cb, raw->image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
        }
      },
      raw, nullptr);
  return std::make_shared<VulkanTexture>(std::move(raw));
}

std::shared_ptr<gpu::TextureView> VulkanTexture::create_view(
    const TextureViewDescriptor& descriptor) {
  const auto& d = raw_->descriptor;
  const TextureFormat format = descriptor.format.value_or(d.format);
  TextureViewDimension dimension;
  // Without a given dimension the view takes the texture's own. A 2D texture becomes an array view
  // as soon as it has more than one layer; a cube view has to be asked for.
  if (descriptor.dimension) {
    dimension = *descriptor.dimension;
  } else if (d.dimension == TextureDimension::d1) {
    dimension = TextureViewDimension::d1;
  } else if (d.dimension == TextureDimension::d3) {
    dimension = TextureViewDimension::d3;
  } else {
    dimension = d.size.depth_or_array_layers > 1 ? TextureViewDimension::d2_array
                                                 : TextureViewDimension::d2;
  }
  // The slices of a 3D texture are depth, not layers, so it counts as one layer and only base
  // layer 0 is accepted.
  const std::uint32_t layers =
      d.dimension == TextureDimension::d3 ? 1 : d.size.depth_or_array_layers;
  // Both bases have to lie inside the texture, or the subtractions for the default counts below
  // would wrap. With 5 mip levels, base 2 passes and the default count is 5 - 2 = 3.
  if (descriptor.base_mip_level >= d.mip_level_count || descriptor.base_array_layer >= layers) {
    quarl::fatal("a texture view inside its texture");
  }
  // Indexed by the number of the dimension, so the order has to follow TextureViewDimension.
  static constexpr VkImageViewType kTypes[] = {
      VK_IMAGE_VIEW_TYPE_1D,   VK_IMAGE_VIEW_TYPE_2D,         VK_IMAGE_VIEW_TYPE_2D_ARRAY,
      VK_IMAGE_VIEW_TYPE_CUBE, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, VK_IMAGE_VIEW_TYPE_3D};
  VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  info.image = raw_->image;
  info.viewType = kTypes[static_cast<int>(dimension)];
  info.format = vk_format(format);
  info.subresourceRange = {
      static_cast<VkImageAspectFlags>(is_depth(format) ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                       : VK_IMAGE_ASPECT_COLOR_BIT),
      descriptor.base_mip_level,
      descriptor.mip_level_count.value_or(d.mip_level_count - descriptor.base_mip_level),
      descriptor.base_array_layer,
      descriptor.array_layer_count.value_or(layers - descriptor.base_array_layer)};
  auto view = std::make_shared<ViewRaw>();
  // Shares ownership of the texture, so the image can't go while a view of it exists.
  view->texture = raw_;
  view->format = format;
  view->mip = descriptor.base_mip_level;
  // A texture that doesn't own its image has no core, yet its views have to be created and
  // destroyed; view_core gives them the device for that.
  std::shared_ptr<Core> core = raw_->core ? raw_->core : raw_->view_core;
  if (!core) quarl::fatal("a Vulkan texture view");
  check(vkCreateImageView(core->device, &info, nullptr, &view->view), "a Vulkan texture view");
  view->core = std::move(core);
  return std::make_shared<VulkanView>(std::move(view));
}

std::shared_ptr<gpu::Sampler> make_sampler(const std::shared_ptr<Shared>& shared,
                                           const SamplerDescriptor& d) {
  // Indexed by the number of the address mode; the order has to match that enum.
  static constexpr VkSamplerAddressMode kModes[] = {
      VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_REPEAT,
      VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER};
  auto filter = [](FilterMode f) {
    return f == FilterMode::linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  };
  VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  info.magFilter = filter(d.mag_filter);
  info.minFilter = filter(d.min_filter);
  info.mipmapMode = d.mipmap_filter == FilterMode::linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                          : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = kModes[static_cast<int>(d.address_u)];
  info.addressModeV = kModes[static_cast<int>(d.address_v)];
  info.addressModeW = kModes[static_cast<int>(d.address_w)];
  info.minLod = d.lod_min_clamp;
  info.maxLod = d.lod_max_clamp;
  // A clamp below 1 counts as 1, which turns anisotropic filtering off; Vulkan wants at least 1
  // where it is on.
  const float anisotropy = std::max<float>(d.anisotropy_clamp, 1);
  info.anisotropyEnable = anisotropy > 1 ? VK_TRUE : VK_FALSE;
  info.maxAnisotropy = anisotropy;
  if (d.compare) {
    info.compareEnable = VK_TRUE;
    // Cast without a table, so the compare functions have to carry the same numbers as
    // VkCompareOp. Without a compare function the sampler returns the values themselves.
    info.compareOp = static_cast<VkCompareOp>(*d.compare);
  }
  // Matters only for coordinates that clamp to the border; anything but the two opaque colors
  // becomes transparent black.
  info.borderColor =
      d.border_color == BorderColor::opaque_white   ? VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE
      : d.border_color == BorderColor::opaque_black ? VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK
                                                    : VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  auto raw = std::make_shared<SamplerRaw>();
  raw->core = shared->core;
  check(vkCreateSampler(shared->core->device, &info, nullptr, &raw->sampler), "a Vulkan sampler");
  return std::make_shared<VulkanSampler>(std::move(raw));
}

std::shared_ptr<gpu::QuerySet> make_query_set(const std::shared_ptr<Shared>& shared,
                                              const QuerySetDescriptor& d) {
  // Only timestamps are offered; other types are refused by name, and a device without timestamps
  // stops the program on the next line.
  if (d.type != QueryType::timestamp) refuse(fmt::format("{} queries", query_type_name(d.type)));
  if (!shared->timestamps) quarl::fatal("a Vulkan timestamp query pool");
  VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
  info.queryType = VK_QUERY_TYPE_TIMESTAMP;
  // A pool of zero queries isn't allowed, so an empty set gets one. raw->count takes this number,
  // so the reset below covers the whole pool.
  info.queryCount = std::max(d.count, 1u);
  auto raw = std::make_shared<QueryRaw>();
  raw->core = shared->core;
  raw->count = info.queryCount;
  check(vkCreateQueryPool(shared->core->device, &info, nullptr, &raw->pool),
        "a Vulkan timestamp query pool");
  // The queries of a new pool are undefined until they are reset. Doing it from the host means no
  // command buffer has to do so before the first timestamp.
  vkResetQueryPool(shared->core->device, raw->pool, 0, raw->count);
  return std::make_shared<VulkanQuerySet>(std::move(raw));
}

}  // namespace quarl::gpu::vulkan
