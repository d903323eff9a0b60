// The glyph atlas against its contract with the renderer: a recording renderer keeps one texture
// per page and uploads only the dirty rows, and must end up with the atlas's own pixels.
#include "text/atlas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "pixels/pixels.h"
#include "render/instance.h"

namespace {

using quarl::text::atlas::Atlas;
using quarl::text::atlas::AtlasGlyph;
using quarl::text::atlas::GlyphKey;
using quarl::text::atlas::kPageSize;
using quarl::text::atlas::Rows;

// One byte per pixel; the braces widen the product to std::size_t before multiplying.
constexpr std::size_t kPageBytes = std::size_t{kPageSize} * kPageSize;

// What the renderer does with the atlas each frame.
class RecordingRenderer {
 public:
  // Whole rows are copied even when the page also reports dirty columns, so this checks the row
  // ranges alone.
  void upload(Atlas& atlas) {
    auto& pages = atlas.pages();
    // After drop() this yields empty vectors, which the test below treats as new textures and
    // fills with zeros.
    textures_.resize(pages.size());  // removed pages drop their textures
    created_.resize(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      auto& texture = textures_[i];
      // A page removed and added again between two frames is a new page.
      if (texture.empty() || created_[i] != pages[i].created) texture.assign(kPageBytes, 0);
      // Stored before the early continue, so a new page with nothing dirty is not zeroed again on
      // the next upload.
      created_[i] = pages[i].created;
      // Taking the rows also clears them in the page, so each change is handed over once.
      auto rows = pages[i].take_dirty();
      if (!rows || rows->start >= rows->end) continue;
      uploads.push_back(*rows);
      std::memcpy(texture.data() + std::size_t{rows->start} * kPageSize,
                  pages[i].pixels.get() + std::size_t{rows->start} * kPageSize,
                  std::size_t{rows->end - rows->start} * kPageSize);
    }
  }
  // The window was hidden: textures are gone.
  void drop() { textures_.clear(); }
  // Compares whole pages, so a pixel the atlas changed without marking its row dirty shows up
  // here. It is meaningful only after upload(), which gives every texture its full size.
  bool matches(const Atlas& atlas) const {
    if (textures_.size() != atlas.pages().size()) return false;
    for (std::size_t i = 0; i < textures_.size(); ++i) {
      if (std::memcmp(textures_[i].data(), atlas.pages()[i].pixels.get(), kPageBytes) != 0) {
        return false;
      }
    }
    return true;
  }
  // Ranges of all pages in upload order, without the page they came from; they pile up until a
  // test clears them.
  std::vector<Rows> uploads;

 private:
  std::vector<std::vector<std::uint8_t>> textures_;
  // Survives drop(); the emptied textures alone are enough to force new ones.
  std::vector<std::uint64_t> created_;
};

// Bytes run from 1 to 255 and never hit 0, so image pixels cannot be mistaken for the zero frame.
// With seed 0, byte 254 is 255 and byte 255 is 1 again.
std::vector<std::uint8_t> image(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(std::size_t{w} * h);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(1 + (seed + i) % 255);
  return bytes;
}

// Only the glyph number is set, so two of these keys differ by that number alone.
GlyphKey key(std::uint32_t glyph) {
  GlyphKey k;
  k.glyph = glyph;
  return k;
}

TEST(Atlas, FirstPlacementLeavesItsShelfAndDirtyRows) {
  Atlas atlas;
  auto placed = atlas.put(10, 12, image(10, 12, 0), 3, -4);
  ASSERT_TRUE(placed);
  EXPECT_EQ(*placed, (AtlasGlyph{1, 1, 10, 12, 3, -4, 0}));
  const auto& page = atlas.pages()[0];
  // The next free column: 1 for the left frame, 10 for the image, 1 for the right frame.
  EXPECT_EQ(page.cursor_x, 12u);
  EXPECT_EQ(page.cursor_y, 1u);
  EXPECT_EQ(page.shelf_height, 12u);
  // The end is exclusive: frame row 0, image rows 1 to 12, frame row 13. The columns work the same
  // way, 0 to 11.
  EXPECT_EQ(page.dirty, (Rows{0, 14}));
  EXPECT_EQ(page.dirty_columns, (Rows{0, 12}));
  EXPECT_EQ(page.written_rows, 14u);
  // Counts image pixels only, 10 * 12, without the frame.
  EXPECT_EQ(page.used, 120u);
  EXPECT_TRUE(page.in_frame);
}

// The dirty rectangle spans each image with its zero frame; rows made dirty whole stay whole.
TEST(Atlas, DirtyColumnsSpanTheImagesWritten) {
  Atlas atlas;
  ASSERT_TRUE(atlas.put(10, 12, image(10, 12, 0), 0, 0));
  ASSERT_TRUE(atlas.put(5, 5, image(5, 5, 1), 0, 0));
  // The reference is kept across the later puts; those images are small enough to stay on page 0,
  // so no page is added meanwhile.
  quarl::text::atlas::Page& page = atlas.pages()[0];
  EXPECT_EQ(page.dirty, (Rows{0, 14}));
  // The second image starts at column 12, and its frame covers 11 to 17; joined with the first
  // image's 0 to 11 that gives 0 to 18.
  EXPECT_EQ(page.dirty_columns, (Rows{0, 18}));
  EXPECT_EQ(page.take_dirty(), (Rows{0, 14}));
  EXPECT_FALSE(page.dirty_columns);
  ASSERT_TRUE(atlas.put(4, 4, image(4, 4, 2), 0, 0));
  EXPECT_EQ(page.dirty, (Rows{0, 6}));
  // Only the third image counts after the take: it sits at column 18 and is 4 wide, so its frame
  // runs from 17 up to 23.
  EXPECT_EQ(page.dirty_columns, (Rows{17, 23}));
  atlas.invalidate();
  ASSERT_TRUE(atlas.put(4, 4, image(4, 4, 3), 0, 0));
  EXPECT_EQ(page.dirty, (Rows{0, kPageSize}));
  // With the whole page dirty, absent columns mean full width; the put after invalidate() must not
  // narrow them to its own image.
  EXPECT_FALSE(page.dirty_columns);
}

TEST(Atlas, SizeLimits) {
  struct Case {
    std::uint32_t w, h;
    bool placed;
  };
  // Each side is limited separately, so 2047 x 1 is refused despite its tiny area. A zero side is
  // refused as well, not treated as an empty placement.
  for (auto [w, h, placed] : {Case{2046, 2046, true}, Case{2047, 1, false}, Case{1, 2047, false},
                              Case{0, 5, false}, Case{5, 0, false}}) {
    // A new atlas for each case, so a refusal comes from the size and not from earlier images.
    Atlas atlas;
    auto got = atlas.put(w, h, image(w, h, 1), 0, 0);
    EXPECT_EQ(got.has_value(), placed) << w << "x" << h;
    if (placed) {
      EXPECT_EQ(got->x, 1u);
    }
  }
}

TEST(Atlas, ShortCoverageIsFatal) {
  Atlas atlas;
  // One byte short of the 3 * 2 = 6 needed.
  std::vector<std::uint8_t> bytes(5);
  EXPECT_DEATH(atlas.put(3, 2, bytes, 0, 0),
               "^atlas coverage holds fewer than width \\* height bytes\n$");
}

TEST(Atlas, NewShelfStartsBelowTheTallestImage) {
  Atlas atlas;
  ASSERT_TRUE(atlas.put(1000, 30, image(1000, 30, 0), 0, 0));
  ASSERT_TRUE(atlas.put(1000, 50, image(1000, 50, 0), 0, 0));
  auto third = atlas.put(100, 10, image(100, 10, 0), 0, 0);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->x, 1u);
  // Two images of 1000 leave the cursor at column 2003, too far right for 100 more. The new shelf
  // clears the taller second image, giving row 52; going by the first image's 30 would overlap it.
  EXPECT_EQ(third->y, 1u + 50 + 1);
}

// Fills page 0 so that a 2046 x 2046 image no longer fits anywhere.
void fill_page0(Atlas& atlas) {
  auto placed = atlas.put(2046, 2046, image(2046, 2046, 9), 0, 0);
  ASSERT_TRUE(placed);
  // One entry points into page 0 and the other has no placement, which lets a caller see which of
  // them a reclaim removes.
  atlas.glyphs[key(1)] = *placed;
  atlas.glyphs[key(2)] = std::nullopt;
}

TEST(Atlas, AFullPageInUseGrowsTheAtlasAnIdleOneIsReclaimed) {
  {
    Atlas atlas;
    fill_page0(atlas);
    // The put that filled page 0 counts as use in this frame, so the page may not be reclaimed and
    // its entries stay.
    auto next = atlas.put(10, 10, image(10, 10, 0), 0, 0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->page, 1u);
    EXPECT_EQ(atlas.pages().size(), 2u);
    EXPECT_EQ(atlas.glyphs.size(), 2u);
  }
  {
    Atlas atlas;
    fill_page0(atlas);
    atlas.begin_frame(0);
    atlas.begin_frame(0);  // neither this frame nor the last drew from page 0
    const auto clock = atlas.clock();
    auto next = atlas.put(2046, 2046, image(2046, 2046, 3), 0, 0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->page, 0u);
    EXPECT_EQ(atlas.pages().size(), 1u);
    // One reclaim moves the clock by one. The entry for key 1 must go with it, since its pixels
    // have been replaced.
    EXPECT_EQ(atlas.clock(), clock + 1);
    ASSERT_EQ(atlas.glyphs.size(), 1u);  // the known-empty entry stays
    EXPECT_FALSE(atlas.glyphs.at(key(2)));
  }
}

TEST(Atlas, EightBusyPagesRefuse) {
  Atlas atlas;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(atlas.put(2046, 2046, image(2046, 2046, 0), 0, 0));
  EXPECT_EQ(atlas.pages().size(), 8u);
  const auto clock = atlas.clock();
  EXPECT_FALSE(atlas.put(2046, 2046, image(2046, 2046, 0), 0, 0));
  // Even one pixel finds no room, because each big image fills its page and all eight were used in
  // this frame. The unchanged clock shows that the refusals reclaimed nothing.
  EXPECT_FALSE(atlas.put(1, 1, image(1, 1, 0), 0, 0));
  EXPECT_EQ(atlas.clock(), clock);
}

TEST(Atlas, FrameStartShrinksToTheBudget) {
  Atlas atlas;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(atlas.put(2046, 2046, image(2046, 2046, 0), 0, 0));
  atlas.begin_frame(0);
  // 5 MiB drawn in the frame that ends: budget 2 + 2 = 4 pages.
  for (int i = 0; i < 5; ++i) {
    // Not a real placement: the sizes add 1 MiB to the use counted for page i.
    atlas.touch(AtlasGlyph{1, 1, 1024, 1024, 0, 0, static_cast<std::uint16_t>(i)});
  }
  atlas.begin_frame(1u << 6);  // page 6 is pinned
  // Page 7 is removed from the end, but pinned page 6 blocks further removal. Pages 4 and 5 lie
  // over the budget and can only be emptied, as removing them would shift page 6's index.
  ASSERT_EQ(atlas.pages().size(), 7u);
  for (std::size_t i = 4; i < 6; ++i) EXPECT_TRUE(atlas.pages()[i].empty()) << i;
  EXPECT_FALSE(atlas.pages()[6].empty());
  EXPECT_TRUE(atlas.pages()[6].in_frame);
  // Unpinned next frame: the empty end goes, down to the budget of two pages.
  atlas.begin_frame(0);
  EXPECT_EQ(atlas.pages().size(), 2u);
}

TEST(Atlas, PinBit31PinsEveryLaterPage) {
  Atlas atlas;
  atlas.begin_frame(1u << 31);
  // Bit 31 must not reach back to page 0, which answers to bit 0.
  EXPECT_FALSE(atlas.pages()[0].in_frame);
  atlas.begin_frame(1u);
  EXPECT_TRUE(atlas.pages()[0].in_frame);
  // A pin marks the new frame only; the frame before it had not used the page.
  EXPECT_TRUE(atlas.pages()[0].in_last_frame == false);
}

TEST(Atlas, InvalidateUploadsEveryRowOnce) {
  Atlas atlas;
  RecordingRenderer renderer;
  ASSERT_TRUE(atlas.put(4, 4, image(4, 4, 0), 0, 0));
  renderer.upload(atlas);
  // Forgets the upload of the first placement, leaving just what invalidate() causes.
  renderer.uploads.clear();
  atlas.invalidate();
  // A frame start between the invalidation and the upload must not lose the dirty rows. The second
  // upload then finds nothing.
  atlas.begin_frame(0);
  renderer.upload(atlas);
  renderer.upload(atlas);
  EXPECT_EQ(renderer.uploads, (std::vector<Rows>{{0, kPageSize}}));
}

// A long seeded run of placements, lookups, frame starts with pins and invalidations.
TEST(Atlas, RandomRunKeepsTheContract) {
  std::mt19937 rng(20240611);
  Atlas atlas;
  RecordingRenderer renderer;
  // The image as it was put, with its page's stamp at that moment; a different stamp later means
  // the page was reset since.
  struct Expected {
    std::vector<std::uint8_t> bytes;
    std::uint64_t stamp;
  };
  std::map<std::uint32_t, Expected> expected;
  std::uint32_t next_glyph = 1;
  // Eight in ten sides are 1 to 40, the rest reach up to 1399 or 2046. None is 0 or above 2046, so
  // a refused put in this run means lack of room, not a bad size.
  auto dim = [&] {
    switch (rng() % 10) {
      case 0:
        return 200 + rng() % 1200;
      case 1:
        return 1 + rng() % 2046;
      default:
        return 1 + rng() % 40;
    }
  };

  // A failed ASSERT returns from this lambda only, so the frame loop carries on after it.
  auto check = [&](const char* when) {
    ASSERT_LE(atlas.pages().size(), quarl::text::atlas::kMaxPages) << when;
    std::vector<std::vector<AtlasGlyph>> by_page(atlas.pages().size());
    for (const auto& [k, placement] : atlas.glyphs) {
      if (!placement) continue;
      ASSERT_LT(placement->page, atlas.pages().size()) << when;
      const auto& page = atlas.pages()[placement->page];
      const Expected& want = expected.at(k.glyph);
      // The page index can still be valid after a reset, so the stamp is compared before the
      // pixels.
      ASSERT_EQ(page.stamp, want.stamp) << when << ": an entry survived its page's reset";
      const std::uint8_t* px = page.pixels.get();
      auto at = [&](std::uint32_t x, std::uint32_t y) {
        return px[std::size_t{y} * kPageSize + x];
      };
      for (std::uint32_t r = 0; r < placement->h; ++r) {
        // Row by row, since rows lie kPageSize apart in the page but only w apart in the image.
        ASSERT_EQ(std::memcmp(px + std::size_t{placement->y + r} * kPageSize + placement->x,
                              want.bytes.data() + std::size_t{r} * placement->w, placement->w),
                  0)
            << when << ": pixels of glyph " << k.glyph;
      }
      // Both ends are included to cover the frame's corners. The subtraction relies on placements
      // starting at column 1 or later.
      for (std::uint32_t x = placement->x - 1; x <= placement->x + placement->w; ++x) {
        ASSERT_EQ(at(x, placement->y - 1), 0) << when;
        ASSERT_EQ(at(x, placement->y + placement->h), 0) << when;
      }
      for (std::uint32_t y = placement->y; y < placement->y + placement->h; ++y) {
        ASSERT_EQ(at(placement->x - 1, y), 0) << when;
        ASSERT_EQ(at(placement->x + placement->w, y), 0) << when;
      }
      for (const AtlasGlyph& other : by_page[placement->page]) {
        // The strict comparison demands a gap of at least one pixel, which neighbours may share as
        // frame: an image ending at 11 allows the next at 12, not at 11.
        bool apart = other.x + other.w < placement->x || placement->x + placement->w < other.x ||
                     other.y + other.h < placement->y || placement->y + placement->h < other.y;
        ASSERT_TRUE(apart) << when << ": placements overlap";
      }
      by_page[placement->page].push_back(*placement);
    }
  };

  for (int frame = 0; frame < 150; ++frame) {
    const int puts = static_cast<int>(rng() % 40);
    for (int i = 0; i < puts; ++i) {
      if (rng() % 4 == 0 && !atlas.glyphs.empty()) {
        // Draw a known glyph again.
        auto it = atlas.glyphs.begin();
        std::advance(it, rng() % atlas.glyphs.size());
        atlas.find_glyph(it->first);
        continue;
      }
      const std::uint32_t w = dim(), h = dim();
      // Numbers are never reused, even after a refusal, so an entry in expected always describes a
      // single image.
      const std::uint32_t glyph = next_glyph++;
      auto bytes = image(w, h, static_cast<std::uint8_t>(glyph));
      auto placed = atlas.put(w, h, bytes, 0, 0);
      if (placed) {
        // Read after the put, which may itself have reset the page; an earlier stamp would be out
        // of date.
        expected[glyph] = {std::move(bytes), atlas.pages()[placed->page].stamp};
        atlas.glyphs[key(glyph)] = *placed;
      } else {
        atlas.glyphs[key(glyph)] = std::nullopt;
      }
    }
    check("after placing");
    // Both steps belong together: without invalidate() the new zeroed textures would receive only
    // recently changed rows and fail to match.
    if (rng() % 7 == 0) {
      renderer.drop();
      atlas.invalidate();
    }
    renderer.upload(atlas);
    ASSERT_TRUE(renderer.matches(atlas)) << "frame " << frame;

    // Summed before begin_frame(), which sizes the atlas by the use of the frame that is ending.
    std::uint64_t used = 0;
    for (const auto& page : atlas.pages()) used += page.used;
    // Two pages plus one for each full 2 MiB drawn, at most eight: 5 MiB gives 4, and 12 MiB or
    // more gives 8.
    const std::size_t budget = 2 + std::min<std::uint64_t>(6, used / (2 * 1024 * 1024));
    const std::uint32_t pins = rng() % 3 == 0 ? static_cast<std::uint32_t>(rng()) : 0;
    atlas.begin_frame(pins);
    // Pinned pages may hold the atlas above its budget, so the bound is checked only without pins.
    if (pins == 0) {
      ASSERT_LE(atlas.pages().size(), budget) << frame;
    }
    check("after the frame start");
  }
}

TEST(PackFade, Table) {
  using quarl::render::Edges;
  using quarl::render::pack_fade;
  struct Case {
    Edges widths, origin, clip;
    std::array<std::uint32_t, 4> words;
  };
  const Edges box{0, 0, 100, 100};
  // The first two words hold the widths as half floats, two per word with the earlier one in the
  // low bits; 100000 is clamped to the largest finite value. The third holds a byte per edge for
  // the share of the fade the clip cuts off: 5 of 10 gives 128, while 10 of 4 stops at 255.
  for (const Case& c : {
           Case{{0, 0, 0, 0}, box, box, {0, 0, 0, 0}},
           Case{{100000, 0, 0, 0}, box, box, {0x7BFF, 0, 0, 0}},  // 65504
           Case{{10, 0, 0, 0}, box, {5, 0, 100, 100}, {0x4900, 0, 128, 0}},
           Case{{1, 2, -3, 0.5},
                box,
                box,
                {0x3C00 | (0x4000u << 16), 0xC200 | (0x3800u << 16), 0, 0}},
           Case{{0, 4, 0, 4},
                box,
                {0, 10, 100, 98},
                {0x4400u << 16, 0x4400u << 16, (255u << 8) | (128u << 24), 0}},
       }) {
    EXPECT_EQ(pack_fade(c.widths, c.origin, c.clip), c.words);
  }
}

TEST(Pixels, SetCountsAndRefusesWrongSizes) {
  quarl::pixels::Pixels a, b;
  EXPECT_NE(a.id(), b.id());
  EXPECT_EQ(a.size(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  a.set(2, 1, std::vector<std::uint8_t>(8, 7));
  EXPECT_EQ(a.size(), (std::pair<std::uint32_t, std::uint32_t>{2, 1}));
  EXPECT_EQ(a.signature().second, 1u);
  // The copy shares its state with a: setting through the copy raises a's count to 2 under the
  // same id.
  auto copy = a;
  copy.set(1, 1, std::vector<std::uint8_t>(4));
  EXPECT_EQ(a.signature(), (std::pair<std::uint64_t, std::uint64_t>{a.id(), 2}));
  // 2 x 2 pixels of four bytes need 16, one more than given.
  EXPECT_DEATH(a.set(2, 2, std::vector<std::uint8_t>(15)),
               "^rgba must hold width \\* height pixels\n$");
  // The byte count for these sides does not fit in 64 bits, and must still end in the ordinary
  // message.
  EXPECT_DEATH(a.set(0xFFFFFFFF, 0xFFFFFFFF, {}), "^rgba must hold width \\* height pixels\n$");
}

}  // namespace
