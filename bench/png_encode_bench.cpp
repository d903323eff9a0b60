// Encoding a window's pixels as PNG: the platform's encoder (one Up filter, zlib level 6, bands
// deflated on the cores this process may use) against libpng's defaults (every filter tried on
// every row) after the straight-colour copy of every row, on the same 1440x900 window. Wall time:
// `taskset -c 0` shows the encoder on one core.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/cg/image.h"
#include "platform/cg/png.h"
#include "platform/cg/text.h"

namespace cg = platform::cg;

namespace {

constexpr long kWidth = 1440;
constexpr long kHeight = 900;

// A window as an app draws it: a sidebar, a toolbar, rows of text and buttons on a background.
const std::shared_ptr<cg::Context>& window() {
  static const std::shared_ptr<cg::Context> context = [] {
    auto space = cg::ColorSpace::createDeviceRGB();
    auto c = cg::Context::createBitmap(nullptr, kWidth, kHeight, 8, 0, space.get(),
                                       cg::ImageAlphaInfo::premultipliedLast);
    c->setFillColor({0.925, 0.925, 0.925, 1});
    c->fillRect(cg::Rect::make(0, 0, kWidth, kHeight));
    c->setFillColor({0.86, 0.88, 0.9, 1});
    c->fillRect(cg::Rect::make(0, 0, 260, kHeight));
    c->setFillColor({0.97, 0.97, 0.97, 1});
    c->fillRect(cg::Rect::make(0, kHeight - 52, kWidth, 52));
    for (int row = 0; row < 30; ++row) {
      double y = kHeight - 80 - row * 27;
      if (row % 2 == 0) {
        c->setFillColor({1, 1, 1, 1});
        c->fillRect(cg::Rect::make(270, y - 20, kWidth - 280, 26));
      }
      cg::drawText(*c, "Row " + std::to_string(row) + " \u2014 a label drawn by the app",
                   {280, y + 4}, 13, {0.1, 0.1, 0.1, 1}, false);
      cg::drawText(*c, "Item " + std::to_string(row), {20, y + 4}, 13, {0.2, 0.2, 0.3, 1}, false);
      c->setFillColor({0.2, 0.45, 0.95, 1});
      c->fillRect(cg::Rect::make(kWidth - 120, y - 17, 90, 20));
    }
    return c;
  }();
  return context;
}

void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// libpng with its defaults, every row copied to straight colour first.
std::vector<std::uint8_t> encode_with_defaults(const std::uint8_t* rows, long bytesPerRow) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth * 4));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (long y = 0; y < kHeight; ++y) {
    const std::uint8_t* from = rows + y * bytesPerRow;
    for (long x = 0; x < kWidth; ++x) {
      const std::uint8_t* p = from + x * 4;
      std::uint8_t* q = row.data() + x * 4;
      unsigned a = p[3];
      for (int i = 0; i < 3; ++i)
        q[i] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[i] * 255u + a / 2) / a));
      q[3] = p[3];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void report(benchmark::State& state, std::size_t bytes) {
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_EncodePlatform(benchmark::State& state) {
  auto& c = window();
  std::size_t size = 0;
  for (auto _ : state) {
    auto png = cg::encodePNG({c->data(), c->bytesPerRow() * kHeight}, kWidth, kHeight,
                             static_cast<long>(c->bytesPerRow()), true);
    size = png ? png->size() : 0;
    benchmark::DoNotOptimize(png);
  }
  report(state, size);
}
BENCHMARK(BM_EncodePlatform)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeLibpngDefaults(benchmark::State& state) {
  auto& c = window();
  std::size_t size = 0;
  for (auto _ : state) {
    auto png = encode_with_defaults(c->data(), static_cast<long>(c->bytesPerRow()));
    size = png.size();
    benchmark::DoNotOptimize(png);
  }
  report(state, size);
}
BENCHMARK(BM_EncodeLibpngDefaults)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
