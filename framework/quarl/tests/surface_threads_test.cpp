// Pixel buffers and native surfaces across threads: producers publish while the main thread places
// and pulls, and every image placed and frame read is one whole publication. Run again under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "native_surface/surface.h"
#include "pixels/image_atlas.h"
#include "pixels/pixels.h"
#include "platform/corevideo/pixel_buffer.h"

namespace surface_threads_test {

using quarl::native_surface::ByteFrame;
using quarl::native_surface::NativeSurface;

// At four bytes a pixel, one image or frame here is 16 x 16 x 4 = 1024 bytes.
constexpr std::uint32_t kSide = 16;

// Each publication fills its buffer with a single value, so two values in one buffer mean that two
// publications were mixed. An empty range passes.
bool uniform(const std::uint8_t* begin, const std::uint8_t* end) {
  return std::all_of(begin, end, [&](std::uint8_t b) { return b == *begin; });
}

TEST(SurfaceThreads, EveryPlacedImageAndPulledFrameIsOnePublishedWhole) {
  std::vector<quarl::pixels::Pixels> images(4);
  for (auto& image : images) image.set(kSide, kSide, std::vector<std::uint8_t>(kSide * kSide * 4));
  NativeSurface surface;
  // Callbacks that call back into the surface run after its lock is let go.
  std::atomic<int> woken{0}, heard{0};
  surface.set_waker([&] {
    // Counted only if the pushed frame can already be read from inside the callback, so the total
    // checked at the end also proves that the frame is stored before the waker runs.
    if (surface.latest_mirrored()) ++woken;
    (void)surface.video();
  });
  surface.set_on_report([&](const quarl::native_surface::FrameTiming&) {
    if (surface.last_report()) ++heard;
  });

  std::atomic<int> refused{0};
  std::vector<quarl::platform::corevideo::PixelBufferObject> bad(4);
  std::vector<std::thread> producers;
  for (std::size_t t = 0; t < 4; ++t) {
    producers.emplace_back([&, t] {
      for (std::uint32_t k = 1; k <= 150; ++k) {
        // Thread t writes only values from t * 60 to t * 60 + 59, so no two threads share a value
        // and the largest, 239, fits a byte. Thread 2 at k = 75 writes 120 + 15 = 135.
        const auto v = static_cast<std::uint8_t>(t * 60 + k % 60);
        images[t].set(kSide, kSide, std::vector<std::uint8_t>(kSide * kSide * 4, v));
        ByteFrame f;
        f.width = f.height = kSide;
        f.plane0.assign(kSide * kSide * 4, v);
        EXPECT_EQ(surface.push_bytes(std::move(f), k), std::nullopt);
        surface.report({.submitted = quarl::native_surface::Clock::now(), .serial = k});
        if (k == 75) {
          // A buffer the surface cannot draw: refused, released, the previous frame kept.
          bad[t].format = quarl::platform::corevideo::fourcc("yuvs");
          if (surface.push_oriented(quarl::native_surface::PixelBuffer(&bad[t]), k, {})) ++refused;
        }
      }
    });
  }
  quarl::pixels::ImageAtlas atlas;
  for (int frame = 0; frame < 300; ++frame) {
    for (const auto& image : images) {
      const auto at = atlas.place(image, {kSide, kSide});
      ASSERT_TRUE(at);
      const auto& page = atlas.pages()[at->page];
      for (std::uint32_t r = 0; r < at->h; ++r) {
        const std::uint8_t* row = page.rgba.data() + ((at->y + r) * page.width + at->x) * 4;
        const std::uint8_t* first = page.rgba.data() + (at->y * page.width + at->x) * 4;
        ASSERT_TRUE(uniform(row, row + at->w * 4));
        // A uniform row is not enough: rows copied from two publications would each pass alone, so
        // every row must also match the first.
        ASSERT_EQ(*row, *first);
      }
    }
    atlas.end_frame();
    if (const auto latest = surface.latest_mirrored()) {
      const auto* bytes = std::get_if<quarl::native_surface::Bytes>(&latest->first->content);
      ASSERT_TRUE(bytes);
      ASSERT_EQ(bytes->plane0.size(), kSide * kSide * 4);
      ASSERT_TRUE(uniform(bytes->plane0.data(), bytes->plane0.data() + bytes->plane0.size()));
    }
  }
  // The counters and the buffers' release are final only once every producer has ended.
  for (auto& p : producers) p.join();
  EXPECT_EQ(refused.load(), 4);
  for (const auto& b : bad) EXPECT_FALSE(b.alive());
  // Four threads times 150 accepted pushes. The four refused buffers must not wake anyone, or this
  // would be 604.
  EXPECT_EQ(woken.load(), 600);
  EXPECT_EQ(heard.load(), 600);
  const auto latest = surface.latest_mirrored();
  ASSERT_TRUE(latest);
  // Serials rise within each thread, so whichever thread pushes last, its last accepted frame is
  // number 150.
  EXPECT_EQ(latest->first->serial, 150u);
}

}  // namespace surface_threads_test
