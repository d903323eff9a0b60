// The image atlas's pages on the GPU: one texture per page, only the changed rows uploaded.
#include "quarl_base/fatal.h"
#include "render/renderer.h"

namespace quarl::render {

// Matches `image_pages_` to `pages` index by index and takes each uploaded page's `dirty` range
// away from the caller. `binding_epoch_` moves only when a texture appears, is replaced or goes,
// not when rows alone are uploaded.
void Renderer::upload_images(const std::shared_ptr<gpu::Device>& device,
                             const std::shared_ptr<gpu::Queue>& queue,
                             std::span<pixels::ImagePage> pages) {
  // With no pages now or before, no staging is created, but the layer bindings are still
  // refreshed.
  if (pages.empty() && image_pages_.empty()) {
    refresh_layer_bindings(*device);
    return;
  }
  if (!uploads_.staging) uploads_.staging.emplace(device, queue);
  quarl_staging::Staging staging = *uploads_.staging;
  // A loss count other than the last one seen marks each page dirty in full, so its texture is
  // filled again. Storing the count keeps this to once per change.
  if (const std::uint64_t lost = staging.lost(); lost != uploads_.image_loss_stamp) {
    uploads_.image_loss_stamp = lost;
    for (auto& page : pages) page.dirty = pixels::Rows{0, page.height};
  }
  bool changed = image_pages_.size() != pages.size();
  image_pages_.resize(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    pixels::ImagePage& page = pages[i];
    auto& slot = image_pages_[i];
    // An empty page gives up its texture but keeps its slot, so the indices of later pages do not
    // shift.
    if (page.rgba.empty()) {
      if (slot) {
        slot.reset();
        changed = true;
      }
      continue;
    }
    if (!slot || slot->texture->size().width != page.width ||
        slot->texture->size().height != page.height) {
      auto texture = device->create_texture(
          {.label = "image atlas",
           .size = {page.width, page.height, 1},
           .format = gpu::TextureFormat::Rgba8UnormSrgb,
           .usage = gpu::texture_usage::copy_dst | gpu::texture_usage::texture_binding});
      auto group = bind_group(*device, group0_, uniforms_, projection_offset_, glyph_atlas_,
                              texture, nullptr);
      slot = GlyphPage{std::move(texture), std::move(group)};
      // A new texture holds none of the old rows, so the whole page replaces whatever range was
      // pending. This has to precede the exchange below.
      page.dirty = pixels::Rows{0, page.height};
      changed = true;
    }
    const auto rows = std::exchange(page.dirty, std::nullopt);
    if (!rows || rows->end <= rows->start) continue;
    const std::size_t row = std::size_t{4} * slot->texture->size().width;
    // Checked before `subspan`, which is undefined past the end. At width 256 a row is 1024 bytes,
    // so rows 10 to 12 read bytes 10240 to 12288.
    if (std::size_t{rows->end} * row > page.rgba.size()) {
      quarl::fatal("an image page's dirty rows inside its pixels");
    }
    staging.write_texture_rows(slot->texture, rows->start,
                               std::as_bytes(std::span(page.rgba))
                                   .subspan(rows->start * row, (rows->end - rows->start) * row));
  }
  if (changed) ++binding_epoch_;
  refresh_layer_bindings(*device);
}

}  // namespace quarl::render
