// The image atlas: its edge cases, a brute-force model over seeded runs, and where fit_in puts an
// image and which part of it shows.
#include "pixels/image_atlas.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pixels/pixels.h"

namespace {

using quarl::pixels::Align;
using quarl::pixels::Fitted;
using quarl::pixels::ImageAtlas;
using quarl::pixels::Pixels;
using quarl::pixels::Placement;
using quarl::pixels::Rows;

// An image whose every byte tells its place and its fill.
std::vector<std::uint8_t> atlas_test_bytes(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  // The braces widen w first, so the whole product is computed as std::size_t. A zero side gives
  // an empty vector.
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  // The limit is 2^24 bytes: 1024 x 1024 needs 2^22 and gets the pattern, while 8192 x 8192 needs
  // 2^28 and is returned as zeros.
  if (out.size() > (std::size_t{1} << 24)) return out;  // the largest stay zero, to be quick
  // The cast wraps modulo 256: with seed 1, byte 0 is 1, byte 1 is 8 and byte 37 is 260 - 256 = 4.
  // As 7 is odd, 256 neighbouring bytes all differ, and two images with different seeds differ at
  // every patterned byte.
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = static_cast<std::uint8_t>(k * 7 + seed);
  return out;
}

Pixels atlas_test_image(std::uint32_t w, std::uint32_t h, std::uint8_t seed = 1) {
  Pixels p;
  p.set(w, h, atlas_test_bytes(w, h, seed));
  return p;
}

// The page's texels under a placement equal the image's rows.
bool atlas_test_holds(const ImageAtlas& atlas, const Placement& at, const Pixels& image) {
  // at() throws on a page index past the end, so a bad placement fails the test instead of reading
  // stray memory.
  const auto& page = atlas.pages().at(at.page);
  return image.with_frame([&](const quarl::pixels::Frame& f) {
    // The sizes must match before the loop, which uses at.w and at.h to index the image's bytes as
    // well as the page's.
    if (f.width != at.w || f.height != at.h) return false;
    // Rows are compared one by one because a page can be wider than the image. In a page 1024
    // wide, row 1 of a 40 x 5 image placed at x 40, y 0 starts at byte (1024 + 40) * 4 = 4256, and
    // at byte 160 in the image.
    for (std::uint32_t r = 0; r < at.h; ++r) {
      if (std::memcmp(page.rgba.data() + (std::size_t{at.y + r} * page.width + at.x) * 4,
                      f.rgba.data() + std::size_t{r} * at.w * 4, std::size_t{at.w} * 4) != 0)
        return false;
    }
    return true;
  });
}

TEST(ImageAtlas, SizesAtTheLimitsOfPagesAndOfTheAtlas) {
  struct Case {
    std::string name;
    std::uint32_t w, h;
    // Whether place() returns a placement; when it does not, page_w and page_h go unread.
    bool placed;
    std::uint32_t page_w, page_h;
  };
  const std::vector<Case> cases = {
      {"8192 x 8192 alone on its own page", 8192, 8192, true, 8192, 8192},
      {"8193 wide gives nothing", 8193, 4, false, 0, 0},
      {"8193 high gives nothing", 4, 8193, false, 0, 0},
      {"1024 x 1024 fills a standard page", 1024, 1024, true, 1024, 1024},
      {"1025 x 10 gets a page of its size", 1025, 10, true, 1025, 10},
      {"10 x 1025 too", 10, 1025, true, 10, 1025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new atlas per case, so the image is the first one in and must land at the origin of page
    // 0.
    ImageAtlas atlas;
    const Pixels image = atlas_test_image(c.w, c.h);
    const auto at = atlas.place(image, {float(c.w), float(c.h)});
    ASSERT_EQ(at.has_value(), c.placed);
    if (!c.placed) {
      // A refused image must not leave an empty page behind.
      EXPECT_TRUE(atlas.pages().empty());
      continue;
    }
    EXPECT_EQ(*at, (Placement{0, 0, c.w, c.h, 0, false}));
    ASSERT_EQ(atlas.pages().size(), 1u);
    EXPECT_EQ(atlas.pages()[0].width, c.page_w);
    EXPECT_EQ(atlas.pages()[0].height, c.page_h);
    // Rows is half-open: {0, c.h} covers the image's rows from 0 up to but not including c.h.
    EXPECT_EQ(atlas.pages()[0].dirty, (Rows{0, c.h}));
    EXPECT_TRUE(atlas_test_holds(atlas, *at, image));
  }
  ImageAtlas atlas;
  EXPECT_FALSE(atlas.place(Pixels(), {10, 10}));  // an empty buffer
  // A second full-page image opens page 1; a third, while both are drawn, page 2.
  const Pixels a = atlas_test_image(1024, 1024), b = atlas_test_image(1024, 1024, 2);
  // No end_frame() comes between the two calls, so a still counts as drawn and b may not take over
  // its page.
  ASSERT_TRUE(atlas.place(a, {1, 1}));
  EXPECT_EQ(atlas.place(b, {1, 1})->page, 1u);
}

TEST(ImageAtlas, CopiesOnlyWhatIsNewOrChanged) {
  ImageAtlas atlas;
  const Pixels image = atlas_test_image(30, 20);
  const auto first = atlas.place(image, {30, 20});
  ASSERT_TRUE(first);
  // dirty is how the test sees a copy: once cleared here, any rows that turn up later come from a
  // later place().
  atlas.pages()[0].dirty.reset();  // the renderer uploaded
  // The same unchanged buffer again, even at another size, copies nothing.
  EXPECT_EQ(atlas.place(image, {60, 40}), first);
  EXPECT_FALSE(atlas.pages()[0].dirty);
  atlas.end_frame();
  EXPECT_EQ(atlas.place(image, {30, 20}), first);
  EXPECT_FALSE(atlas.pages()[0].dirty);

  // New bytes at the same size copy again, in the same slot.
  image.set(30, 20, atlas_test_bytes(30, 20, 9));
  // image is a const handle, yet set() replaced its bytes, so the atlas has to notice the change
  // behind the same handle. Seed 9 in place of 1 makes stale texels fail the comparison below.
  EXPECT_EQ(atlas.place(image, {30, 20}), first);
  EXPECT_EQ(atlas.pages()[0].dirty, (Rows{0, 20}));
  EXPECT_TRUE(atlas_test_holds(atlas, *first, image));

  // Another size drops the old slot first and takes a new place on the shelf.
  const Pixels other = atlas_test_image(10, 50);
  const auto beside = atlas.place(other, {10, 50});
  ASSERT_TRUE(beside);
  // The new image stands on the same shelf, directly right of the first one, which covers x 0 to
  // 30.
  EXPECT_EQ(beside->x, 30u);
  image.set(40, 5, atlas_test_bytes(40, 5, 3));
  const auto moved = atlas.place(image, {40, 5});
  ASSERT_TRUE(moved);
  // The new place starts after the second image, at 30 + 10 = 40. The 30 texels freed at the left
  // would be too narrow for a width of 40.
  EXPECT_EQ((std::array{moved->x, moved->y, moved->w, moved->h}),
            (std::array<std::uint32_t, 4>{40, 0, 40, 5}));
  EXPECT_EQ(atlas.slots().size(), 2u);
  // Nothing was cleared since the rewrite, so the ranges have merged: rows 0 to 20, 0 to 50 and 0
  // to 5 give 0 to 50.
  EXPECT_EQ(atlas.pages()[0].dirty, (Rows{0, 50}));
}

TEST(ImageAtlas, FrameEndsKeepPageZeroAndDropTheRest) {
  ImageAtlas atlas;
  const Pixels small = atlas_test_image(100, 100), full = atlas_test_image(1024, 1024, 4),
               large = atlas_test_image(2000, 30, 5);
  // The three images are chosen to land on three pages: small opens page 0, full needs a whole
  // standard page, and large is wider than 1024 and gets a page of its own.
  ASSERT_EQ(atlas.place(small, {100, 100})->page, 0u);
  ASSERT_EQ(atlas.place(full, {1024, 1024})->page, 1u);
  ASSERT_EQ(atlas.place(large, {2000, 30})->page, 2u);
  atlas.end_frame();
  EXPECT_EQ(atlas.pages().size(), 3u);
  // used still speaks of the frame just ended, in which the page was drawn from.
  EXPECT_TRUE(atlas.pages()[1].used);

  // Only the large image is drawn: page 1's slot goes; page 0's stays though not drawn.
  ASSERT_EQ(atlas.place(large, {2000, 30})->page, 2u);
  atlas.end_frame();
  EXPECT_EQ(atlas.slots().size(), 2u);
  // The copy still pending for the full image is dropped together with its slot. The emptied page
  // keeps its index, since the large image behind it is still placed on page 2.
  EXPECT_FALSE(atlas.pages()[1].dirty);
  EXPECT_EQ(atlas.pages()[1].shelf_h, 0u);

  // Nothing drawn: the large page's memory goes and the atlas is cut after page 0.
  atlas.end_frame();
  ASSERT_EQ(atlas.pages().size(), 1u);
  // The slot left is the small image's, kept through two frames that did not draw it.
  EXPECT_EQ(atlas.slots().size(), 1u);
  // Clears the rows left from the first placement, so that the check after the next place() speaks
  // of that call alone.
  atlas.pages()[0].dirty.reset();
  EXPECT_EQ(atlas.place(small, {100, 100}), (Placement{0, 0, 100, 100, 0, false}));
  EXPECT_FALSE(atlas.pages()[0].dirty);  // still resident

  // A page that is neither used nor touched is recycled whole for an image that fits nowhere.
  ImageAtlas again;
  // Each image takes 1000 of the 1024 rows at full width, so the 24 rows left over cannot hold the
  // other one.
  const Pixels tall = atlas_test_image(1024, 1000, 6), wide = atlas_test_image(1024, 1000, 7);
  ASSERT_EQ(again.place(tall, {1, 1})->page, 0u);
  // This ends the frame that drew the image, which leaves the page marked as used; it takes a
  // second, empty frame to clear that mark.
  again.end_frame();
  again.end_frame();  // page 0 kept its slot but is no longer used
  const auto at = again.place(wide, {1, 1});
  EXPECT_EQ(at, (Placement{0, 0, 1024, 1000, 0, false}));
  // Recycling the page evicts the old slot, even though frame ends alone would have kept it on
  // page 0.
  EXPECT_EQ(again.slots().size(), 1u);
  EXPECT_TRUE(atlas_test_holds(again, *at, wide));
}

// What the renderer does with the pages: textures of their size, the dirty rows copied in.
struct AtlasTestUploader {
  // Indexed like the atlas's pages: textures[k] mirrors pages()[k].
  std::vector<std::vector<std::uint8_t>> textures;
  void upload(ImageAtlas& atlas) {
    auto& pages = atlas.pages();
    // Drops the textures of pages cut from the end and adds empty ones for new pages.
    textures.resize(pages.size());
    for (std::size_t k = 0; k < pages.size(); ++k) {
      auto& page = pages[k];
      // A page whose memory was released loses its texture too, so if it is filled again the size
      // check below forces a full copy.
      if (page.rgba.empty()) {
        textures[k].clear();
        continue;
      }
      // A new texture starts as 0xEE, not zero, so that rows never copied stand out, and the whole
      // page is marked dirty because none of it has been uploaded yet.
      if (textures[k].size() != page.rgba.size()) {
        textures[k].assign(page.rgba.size(), 0xEE);
        page.dirty = Rows{0, page.height};
      }
      // Takes the range and clears it in one step, so a later upload copies just what changed
      // after this one.
      const auto rows = std::exchange(page.dirty, std::nullopt);
      if (!rows) continue;
      const std::size_t row = std::size_t{page.width} * 4;
      std::memcpy(textures[k].data() + rows->start * row, page.rgba.data() + rows->start * row,
                  (rows->end - rows->start) * row);
    }
  }
};

// The seeds are fixed, so a failing run can be repeated with the same standard library. Each frame
// changes some images, places some, checks the placements, ends the frame and sometimes uploads.
TEST(ImageAtlas, SeededRunsAgreeWithABruteForceModel) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const auto pick = [&](std::uint32_t lo, std::uint32_t hi) {
      return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
    };
    // Of 100 rolls, 85 give a side of 1 to 200, 13 give 201 to 700 and 2 give 1025 to 1200, which
    // is too large for a standard page. No side comes near 8192, so every place() in the run must
    // succeed.
    const auto side = [&] {
      const std::uint32_t roll = pick(0, 99);
      return roll < 85 ? pick(1, 200) : roll < 98 ? pick(201, 700) : pick(1025, 1200);
    };
    std::vector<Pixels> images;
    for (int k = 0; k < 24; ++k) images.push_back(atlas_test_image(side(), side(), k));
    ImageAtlas atlas;
    // Lives across frames, so a change that was not marked dirty stays visible as stale texels in
    // a later check.
    AtlasTestUploader renderer;
    for (int frame = 0; frame < 80; ++frame) {
      for (auto& image : images) {
        // About one image in ten changes per frame. Each side is rolled again half of the time, so
        // about a quarter of the changes keep the size and rewrite the bytes alone. Changes come
        // before the placements, so the bytes compared below are the ones placed.
        if (pick(0, 9) == 0) {
          const std::uint32_t w = pick(0, 1) ? side() : image.size().first;
          const std::uint32_t h = pick(0, 1) ? side() : image.size().second;
          image.set(w, h, atlas_test_bytes(w, h, static_cast<std::uint8_t>(frame)));
        }
      }
      std::map<std::size_t, Placement> placed;
      for (std::size_t k = 0; k < images.size(); ++k) {
        if (pick(0, 2) != 0) continue;
        const auto at = atlas.place(images[k], {1, 1});
        ASSERT_TRUE(at);
        placed[k] = *at;
      }
      // A placement of this frame is still where it was said to be at the frame's end.
      for (const auto& [k, at] : placed) {
        const auto& page = atlas.pages().at(at.page);
        // Checked after the frame's last place(), so a later image that moved, evicted or
        // overwrote an earlier one is caught here.
        ASSERT_LE(at.x + at.w, page.width);
        ASSERT_LE(at.y + at.h, page.height);
        ASSERT_TRUE(atlas_test_holds(atlas, at, images[k])) << "frame " << frame;
      }
      // No two slots share a texel.
      std::vector<quarl::pixels::Slot> slots;
      for (const auto& [key, slot] : atlas.slots()) slots.push_back(slot);
      for (std::size_t a = 0; a < slots.size(); ++a) {
        for (std::size_t b = a + 1; b < slots.size(); ++b) {
          const auto &p = slots[a], &q = slots[b];
          // Slots may touch: one covering x 0 to 30 and one starting at x 30 are apart, as the far
          // edge is exclusive.
          const bool apart = p.page != q.page || p.x + p.w <= q.x || q.x + q.w <= p.x ||
                             p.y + p.h <= q.y || q.y + q.h <= p.y;
          ASSERT_TRUE(apart) << "frame " << frame;
        }
      }
      std::vector<std::pair<std::uint64_t, std::uint32_t>> on_first;
      // Read before end_frame(), which may cut or reset pages. A page 0 made for an oversized
      // image is left out, as its slots are not expected to outlast their use.
      const bool first_standard = !atlas.pages().empty() && atlas.pages()[0].width <= 1024 &&
                                  atlas.pages()[0].height <= 1024;
      for (const auto& [key, slot] : atlas.slots()) {
        if (slot.page == 0) on_first.push_back(key);
      }
      atlas.end_frame();
      if (first_standard) {
        for (const auto& key : on_first) ASSERT_TRUE(atlas.slots().contains(key));
      }
      // After pages are cut, no slot may still name one of them.
      for (const auto& [key, slot] : atlas.slots()) ASSERT_LT(slot.page, atlas.pages().size());
      // The renderer uploads now and then; what it holds then matches every placement.
      if (pick(0, 2) == 0) {
        // Uploads skip about two frames in three, so the dirty rows have to add up over the frames
        // between.
        renderer.upload(atlas);
        for (const auto& [k, at] : placed) {
          const auto& page = atlas.pages()[at.page];
          const auto& texture = renderer.textures[at.page];
          const std::size_t row = std::size_t{page.width} * 4;
          for (std::uint32_t r = 0; r < at.h; ++r) {
            // Texture and page have the same dimensions, so one offset serves both. Comparing with
            // the page is enough, since the page was matched with the image above.
            const std::size_t off = (at.y + r) * row + std::size_t{at.x} * 4;
            ASSERT_EQ(std::memcmp(texture.data() + off, page.rgba.data() + off, at.w * 4), 0)
                << "frame " << frame << " row " << at.y + r;
          }
        }
      }
    }
  }
}

TEST(FitIn, PlacesAndCropsByModeAlignmentAndSnap) {
  using quarl::pixels::AxisAlign;
  using quarl::pixels::Fit;
  struct Case {
    std::string name;
    Fit mode;
    Align align;
    quarl::Rect rect;
    std::uint32_t w, h;
    // A blend from 0 (none) to 1 (whole pixels): a natural 31 x 41 image centred in 100 x 100 sits
    // at x 34.5, which gives 35 at snap 1 and 34.75 at snap 0.5.
    float snap;
    // The rect to draw, then the part of the image shown, as left, top, right and bottom fractions
    // of its size.
    Fitted want;
  };
  // Contain fits 200 x 100 into 100 x 100 as 100 x 50, so y is 20 + (100 - 50) / 2 = 45. Cover
  // keeps it 200 wide and cuts 50 from each side, so the window runs from 50 / 200 = 0.25 to 0.75.
  // A zero width gives the rect unchanged and the full window, with no division by it.
  const std::vector<Case> cases = {
      {"contain, centred",
       Fit::Contain,
       {},
       {10, 20, 100, 100},
       200,
       100,
       0,
       {{10, 45, 100, 50}, {0, 0, 1, 1}}},
      {"cover, centred",
       Fit::Cover,
       {},
       {10, 20, 100, 100},
       200,
       100,
       0,
       {{10, 20, 100, 100}, {0.25f, 0, 0.75f, 1}}},
      {"cover, at the start",
       Fit::Cover,
       {false, AxisAlign::Start, AxisAlign::Start},
       {0, 0, 100, 100},
       200,
       100,
       0,
       {{0, 0, 100, 100}, {0, 0, 0.5f, 1}}},
      {"cover, at the end",
       Fit::Cover,
       {false, AxisAlign::End, AxisAlign::End},
       {0, 0, 100, 100},
       200,
       100,
       0,
       {{0, 0, 100, 100}, {0.5f, 0, 1, 1}}},
      {"fill", Fit::Fill, {}, {3, 4, 50, 60}, 200, 100, 1, {{3, 4, 50, 60}, {0, 0, 1, 1}}},
      {"no image", Fit::Contain, {}, {3, 4, 50, 60}, 0, 100, 1, {{3, 4, 50, 60}, {0, 0, 1, 1}}},
      {"natural, centred: the middle third",
       Fit::Contain,
       {true, AxisAlign::Centre, AxisAlign::Centre},
       {0, 0, 100, 100},
       300,
       300,
       0,
       {{0, 0, 100, 100}, {1.0f / 3, 1.0f / 3, 2.0f / 3, 2.0f / 3}}},
      {"natural, smaller than the rect, at the end",
       Fit::Contain,
       {true, AxisAlign::End, AxisAlign::End},
       {0, 0, 100, 100},
       31,
       40,
       0,
       {{69, 60, 31, 40}, {0, 0, 1, 1}}},
      {"natural, centred, snapped",
       Fit::Contain,
       {true, AxisAlign::Centre, AxisAlign::Centre},
       {0, 0, 100, 100},
       31,
       41,
       1,
       {{35, 30, 31, 41}, {0, 0, 1, 1}}},
      {"natural, centred, half snapped",
       Fit::Contain,
       {true, AxisAlign::Centre, AxisAlign::Centre},
       {0, 0, 100, 100},
       31,
       41,
       0.5f,
       {{34.75f, 29.75f, 31, 41}, {0, 0, 1, 1}}},
      {"contain, snapped to whole pixels",
       Fit::Contain,
       {},
       {0, 0, 100, 100},
       300,
       101,
       1,
       {{0, 33, 100, 34}, {0, 0, 1, 1}}},
      {"a fractional rect snaps nothing",
       Fit::Contain,
       {},
       {0, 0, 100.3f, 100},
       300,
       101,
       0.5f,
       {{0, 0.5f * (100 - 101 * (100.3f / 300)), 100.3f, 101 * (100.3f / 300)}, {0, 0, 1, 1}}},
      {"contain under a pixel keeps inside the rect",
       Fit::Contain,
       {},
       {0, 0, 0.5f, 0.5f},
       10,
       10,
       0,
       {{0, 0, 0.5f, 0.5f}, {0, 0, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fitted got = quarl::pixels::fit_in(c.mode, c.align, c.rect, c.w, c.h, c.snap);
    const auto lanes = [](const quarl::Rect& r) { return std::array{r.x, r.y, r.w, r.h}; };
    for (int k = 0; k < 4; ++k) {
      // The bounds absorb float rounding: rect values reach about 100, while window fractions stay
      // within 0 to 1 and take a tighter one.
      EXPECT_NEAR(lanes(got.rect)[k], lanes(c.want.rect)[k], 1e-4) << "rect " << k;
      EXPECT_NEAR(got.window[k], c.want.window[k], 1e-6) << "window " << k;
    }
  }
}

}  // namespace
