// Device screenshots' PNG work on a 1440 x 900 picture drawn like a desktop app's window (sidebar,
// toolbar, list rows with anti-aliased text-like marks, rounded buttons, a photo thumbnail):
// encoding against libpng at its default settings in the same run (goal: at least 3x faster,
// output at most 1.5x its size), and decoding, downscaling and cropping.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "screen_image.h"

namespace {

using oculet_mcp::screen::Image;

constexpr std::uint32_t kWidth = 1440;
constexpr std::uint32_t kHeight = 900;

// The picture starts as opaque white. The drawing methods write only through blend, which leaves
// the fourth byte alone, so every pixel keeps alpha 255.
struct Canvas {
  Image image{std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, 255), kWidth, kHeight};

  // Mixes the colour 0xRRGGBB over the pixel. Positions outside the picture are dropped, so
  // callers may draw past an edge, and coverage above 1 counts as 1. Half coverage of black over
  // 255 gives 127.5, rounded to 128.
  void blend(int x, int y, std::uint32_t rgb, double coverage) {
    if (x < 0 || y < 0 || x >= int(kWidth) || y >= int(kHeight) || coverage <= 0) return;
    std::uint8_t* p = &image.pixels[(std::size_t(y) * kWidth + x) * 4];
    coverage = std::min(coverage, 1.0);
    for (int c = 0; c < 3; ++c) {
      double v = (rgb >> (16 - 8 * c)) & 0xff;
      p[c] = static_cast<std::uint8_t>(std::lround(p[c] * (1 - coverage) + v * coverage));
    }
  }
  void fill(int x0, int y0, int w, int h, std::uint32_t rgb) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) blend(x, y, rgb, 1);
    }
  }
  // A rounded rectangle with anti-aliased corners.
  void rounded(int x0, int y0, int w, int h, double r, std::uint32_t rgb) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        // The nearest point of the rectangle shrunk by r on each side, taken from the pixel's
        // centre. Both w and h must be at least 2r, or the clamp's bounds cross; at 36 x 36 with r
        // 18 they just meet and the shape is a circle.
        double cx = std::clamp(x + 0.5, x0 + r, x0 + w - r),
               cy = std::clamp(y + 0.5, y0 + r, y0 + h - r);
        double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        // Coverage falls from 1 to 0 over the one pixel around the edge: 0.5 for a centre exactly
        // on it, 0 from half a pixel outside. Away from the corners d is 0 and blend cuts the r +
        // 0.5 down to 1.
        blend(x, y, rgb, r + 0.5 - d);
      }
    }
  }
  // A run of text-like marks: per character a blurred stroke pattern from a fixed table.
  void text(int x, int y, int chars, std::uint32_t rgb, std::mt19937& rng) {
    // Built once from a generator of its own, so making the table takes no draws from the caller's
    // rng.
    static const auto glyphs = [] {
      std::mt19937 g(11);
      std::vector<std::array<double, 7 * 11>> table(40);
      for (auto& glyph : table) {
        std::array<int, 7 * 11> ink{};
        for (int stroke = 0; stroke < 3; ++stroke) {
          bool vertical = g() % 2;
          // Columns 1 to 5 or rows 1 to 9, never the outermost ones, which leaves a pixel on
          // either side of a stroke for the blur.
          int at = g() % (vertical ? 5 : 9) + 1;
          for (int i = 0; i < (vertical ? 11 : 7); ++i) ink[vertical ? i * 7 + at : at * 7 + i] = 1;
        }
        for (int i = 0; i < 7 * 11; ++i) {
          double sum = 0;
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              int xx = i % 7 + dx, yy = i / 7 + dy;
              // The pixel itself weighs 2 and each neighbour 0.5. Midway along a lone stroke that
              // is 2 + 2 x 0.5 = 3, full ink after the division; the pixel beside it sees three
              // inked neighbours, 1.5 / 3 = 0.5. Crossing strokes can exceed 1, hence the min.
              if (xx >= 0 && xx < 7 && yy >= 0 && yy < 11)
                sum += ink[yy * 7 + xx] * (dx || dy ? 0.5 : 2);
            }
          }
          glyph[i] = std::min(1.0, sum / 3);
        }
      }
      return table;
    }();
    for (int c = 0; c < chars; ++c, x += 8) {
      // The skip still advances x by 8. It takes one draw where a mark takes two, so adding or
      // reordering text calls changes all marks and grain drawn later.
      if (rng() % 6 == 0) continue;  // a space
      const auto& glyph = glyphs[rng() % glyphs.size()];
      for (int i = 0; i < 7 * 11; ++i) blend(x + i % 7, y + i / 7, rgb, glyph[i]);
    }
  }
};

// Drawn on the first call and shared by all the benchmarks; the fixed seed keeps its random marks
// the same from run to run.
const Image& screen() {
  static const Image image = [] {
    Canvas c;
    std::mt19937 rng(3);
    c.fill(0, 0, kWidth, kHeight, 0xf5f5f7);
    // One grey level darker every 8 rows, from 0xececec down to 0xe6e6e6 at the bottom.
    for (int y = 0; y < 52; ++y) c.fill(0, y, kWidth, 1, 0xececec - 0x010101 * (y / 8));
    c.fill(0, 52, kWidth, 1, 0xd0d0d0);
    c.fill(0, 53, 260, kHeight - 53, 0xe8e8ed);
    for (int i = 0; i < 3; ++i)
      c.rounded(16 + i * 22, 18, 13, 13, 6.5, i == 0 ? 0xff5f57 : i == 1 ? 0xfebc2e : 0x28c840);
    c.text(560, 20, 24, 0x333333, rng);
    for (int b = 0; b < 4; ++b) c.rounded(1100 + b * 78, 12, 70, 28, 6, 0xffffff);
    for (int row = 0; row < 22; ++row) {
      if (row == 3) c.rounded(8, 63 + row * 36, 244, 30, 6, 0x0a84ff);
      c.rounded(20, 70 + row * 36, 16, 16, 4, row == 3 ? 0xffffff : 0x8e8e93);
      c.text(44, 72 + row * 36, 10 + rng() % 14, row == 3 ? 0xffffff : 0x1d1d1f, rng);
    }
    // Starts at 261 while the sidebar ends at 259, so column 260 keeps the background colour as a
    // dividing line.
    c.fill(261, 53, kWidth - 261, kHeight - 53, 0xffffff);
    for (int row = 0; row < 16; ++row) {
      int y = 70 + row * 52;
      if (row % 2) c.fill(261, y - 8, kWidth - 261, 52, 0xfafafa);
      c.rounded(285, y, 36, 36, 18, 0x5e5ce6 + 0x1010 * row);
      c.text(335, y + 2, 20 + rng() % 30, 0x1d1d1f, rng);
      c.text(335, y + 20, 40 + rng() % 40, 0x6e6e73, rng);
      c.fill(335, y + 43, kWidth - 335 - 340, 1, 0xe5e5ea);
    }
    // A photo thumbnail: smooth colour with grain.
    for (int y = 0; y < 220; ++y) {
      for (int x = 0; x < 300; ++x) {
        double u = x / 300.0, v = y / 220.0;
        // From -4 to 4, drawn anew for each channel. The cast comes before the subtraction because
        // rng() is unsigned and would wrap below zero.
        auto grain = [&] { return int(rng() % 9) - 4; };
        std::uint32_t r = std::clamp(int(90 + 120 * u + 30 * std::sin(v * 9)) + grain(), 0, 255);
        std::uint32_t g = std::clamp(int(140 + 60 * v - 40 * u) + grain(), 0, 255);
        std::uint32_t b = std::clamp(int(200 - 100 * v + 20 * std::cos(u * 7)) + grain(), 0, 255);
        c.blend(1110 + x, 90 + y, (r << 16) | (g << 8) | b, 1);
      }
    }
    c.rounded(1110, 330, 300, 40, 8, 0x0a84ff);
    c.text(1200, 344, 12, 0xffffff, rng);
    for (int line = 0; line < 14; ++line)
      c.text(1110, 400 + line * 18, 30 + rng() % 7, 0x3a3a3c, rng);
    return c.image;
  }();
  return image;
}

// libpng's write callback: the io pointer is the vector given to png_set_write_fn, which grows
// with each piece.
void append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// libpng with nothing but the picture's format set: its default filters and compression.
std::vector<std::uint8_t> libpng_default(const Image& image) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handlers given, libpng reports a failure by jumping back here, so this must come
  // before the calls that write.
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + std::size_t{y} * image.width * 4);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Filled by the two encode benchmarks and read by Summary::Finalize once they have run.
std::map<std::string, double> sizes;

void BM_EncodeOurs(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    auto png = screen().encode();
    size = png->size();
    benchmark::DoNotOptimize(png);
  }
  sizes["ours"] = double(size);
  state.counters["bytes"] = double(size);
}
BENCHMARK(BM_EncodeOurs)->Unit(benchmark::kMillisecond);

void BM_EncodeLibpngDefault(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    auto png = libpng_default(screen());
    size = png.size();
    benchmark::DoNotOptimize(png);
  }
  sizes["libpng"] = double(size);
  state.counters["bytes"] = double(size);
}
BENCHMARK(BM_EncodeLibpngDefault)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  // Encoded before the loop, so only the decoding is timed, and on libpng's output whatever our
  // encoder does.
  auto png = libpng_default(screen());
  for (auto _ : state) benchmark::DoNotOptimize(Image::decode(png));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_DownscaleBy3(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(screen().downscale(3.0));
}
BENCHMARK(BM_DownscaleBy3)->Unit(benchmark::kMillisecond);

void BM_CropHalf(benchmark::State& state) {
  // 720 x 450 is half of each side, a quarter of the picture's area.
  for (auto _ : state) benchmark::DoNotOptimize(screen().crop(100.5, 50.5, 720, 450));
}
BENCHMARK(BM_CropHalf)->Unit(benchmark::kMillisecond);

class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregates such as means are left out; with repetitions the last one stays. Both encoders
      // report in milliseconds, so the unit cancels in the ratio.
      if (run.run_type == Run::RT_Iteration) ms_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // A filter on the command line may leave out either encoder, and then no ratio is printed.
    if (ms_.count("BM_EncodeOurs") && ms_.count("BM_EncodeLibpngDefault")) {
      std::printf(
          "encode 1440 x 900: %.2fx faster than libpng's defaults (goal >= 3), %.2fx its "
          "size (goal <= 1.5)\n",
          ms_["BM_EncodeLibpngDefault"] / ms_["BM_EncodeOurs"], sizes["ours"] / sizes["libpng"]);
    }
  }

 private:
  std::map<std::string, double> ms_;
};

}  // namespace

// The goals are only printed: missing them does not change the exit status, while an unknown
// argument ends the run with 1.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  benchmark::Shutdown();
  return 0;
}
