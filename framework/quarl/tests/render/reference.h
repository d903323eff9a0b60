// The pixel tests' side of the numpy reference rasteriser (reference.py beside this file): scenes
// of records written for it, its frames read back, and frames from the GPU compared with them.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "quarl_test/gpu/fixture.h"
#include "render/instance.h"
#include "render/offscreen.h"
#include "render/renderer.h"
#include "text/atlas.h"

namespace quarl::render::reference {

using Rgba = std::array<float, 4>;

// A frame the reference draws: records over transparent black in the frame's blend space, with
// an 8-bit glyph atlas excerpt and an RGBA image page when given (rows tightly packed).
struct Scene {
  std::uint32_t width = 0, height = 0;
  bool srgb_blend = false;
  std::vector<Instance> records;
  std::uint32_t atlas_width = 0, atlas_height = 0;
  std::vector<std::uint8_t> atlas;
  std::uint32_t image_width = 0, image_height = 0;
  std::vector<std::uint8_t> image;
};

// The reference's frame: blended premultiplied colours, and 1 where a shape's edge crosses the
// pixel.
struct Frame {
  std::vector<Rgba> pixels;
  std::vector<float> edge;
};

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

inline std::string vec(const Vec4& v) { return fmt::format("[{},{},{},{}]", v.x, v.y, v.z, v.w); }

inline std::string json(const Scene& s) {
  std::string out = fmt::format(R"({{"width":{},"height":{},"srgb_blend":{},"records":[)", s.width,
                                s.height, s.srgb_blend);
  for (std::size_t i = 0; i < s.records.size(); ++i) {
    const Instance& r = s.records[i];
    out += fmt::format(
        R"({}{{"rect":{},"radii":{},"fill":{},"border":{},"params":{},"uv":{},"clip":{},"fade":[{},{},{},{}]}})",
        i ? "," : "", vec(r.rect), vec(r.radii), vec(r.fill), vec(r.border), vec(r.params),
        vec(r.uv), vec(r.clip), r.fade[0], r.fade[1], r.fade[2], r.fade[3]);
  }
  out += "]";
  if (!s.atlas.empty()) {
    out += fmt::format(R"(,"atlas":{{"width":{},"height":{},"data":"{}"}})", s.atlas_width,
                       s.atlas_height, hex(s.atlas));
  }
  if (!s.image.empty()) {
    out += fmt::format(R"(,"image":{{"width":{},"height":{},"data":"{}"}})", s.image_width,
                       s.image_height, hex(s.image));
  }
  return out + "}";
}

// Draws every scene in one run of the reference.
inline std::vector<Frame> draw(const std::vector<Scene>& scenes) {
  char dir[] = "/tmp/quarl-render-XXXXXX";
  if (!::mkdtemp(dir)) {
    ADD_FAILURE() << "no folder for the reference's input";
    return {};
  }
  const std::string input = std::string(dir) + "/scenes.json";
  {
    std::ofstream f(input);
    f << R"({"scenes":[)";
    for (std::size_t i = 0; i < scenes.size(); ++i) f << (i ? "," : "") << json(scenes[i]);
    f << "]}";
  }
  const std::string command =
      fmt::format("/usr/bin/python3 {}/framework/quarl/tests/render/reference.py < {}",
                  OCULET_SOURCE_DIR, input);
  FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<float> floats;
  float buffer[4096];
  while (std::size_t n = std::fread(buffer, sizeof(float), 4096, pipe)) {
    floats.insert(floats.end(), buffer, buffer + n);
  }
  EXPECT_EQ(::pclose(pipe), 0);
  ::unlink(input.c_str());
  ::rmdir(dir);
  std::size_t want = 0;
  for (const Scene& s : scenes) want += std::size_t{s.width} * s.height * 5;
  std::vector<Frame> out;
  if (floats.size() != want) {
    ADD_FAILURE() << "the reference gave " << floats.size() << " floats, not " << want;
    return out;
  }
  const float* at = floats.data();
  for (const Scene& s : scenes) {
    const std::size_t per = std::size_t{s.width} * s.height;
    Frame f;
    f.pixels.resize(per);
    std::memcpy(f.pixels.data(), at, per * 16);
    f.edge.assign(at + per * 4, at + per * 5);
    at += per * 5;
    out.push_back(std::move(f));
  }
  return out;
}

inline float decode(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}
inline float encode(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
}

// `records` prepared and drawn over transparent black into a new width x height target of
// `format` on the test device (with `hook` for its effect slots), copied into its readback
// buffer, which comes back mapped.
inline Offscreen drawn(Renderer& renderer, text::atlas::Atlas& atlas,
                       std::span<const Instance> records, std::uint32_t width, std::uint32_t height,
                       gpu::TextureFormat format, EffectHook* hook = nullptr) {
  const auto& d = quarl_test::gpu::device();
  Offscreen target = Offscreen::with_format(*d, width, height, format);
  renderer.prepare(d, d->queue(), atlas, records, width, height);
  auto encoder = d->create_command_encoder();
  if (hook) {
    renderer.draw_load(*encoder, target.view, format, gpu::LoadOp::clear, {0, 0, 0, 0},
                       std::nullopt, *hook);
  } else {
    renderer.draw(*encoder, target.view, format, {0, 0, 0, 0});
  }
  target.copy_to(*encoder, target.readback);
  renderer.submit(*d->queue(), *encoder);
  bool mapped = false;
  target.readback->map_async(gpu::MapMode::read, 0, target.readback->size(),
                             [&] { mapped = true; });
  d->poll({.wait = true});
  EXPECT_TRUE(mapped);
  return target;
}

// An 8-bit RGBA or BGRA target's texels as stored, 0..1, in RGBA order, from its mapped
// readback buffer.
inline std::vector<Rgba> texels(const Offscreen& target, gpu::TextureFormat format) {
  std::vector<Rgba> out(std::size_t{target.width} * target.height);
  const bool bgra =
      format == gpu::TextureFormat::Bgra8Unorm || format == gpu::TextureFormat::Bgra8UnormSrgb;
  for (std::uint32_t y = 0; y < target.height; ++y) {
    auto row =
        target.readback->mapped_range(std::uint64_t{y} * target.bytes_per_row, target.width * 4);
    for (std::uint32_t x = 0; x < target.width; ++x) {
      Rgba& p = out[std::size_t{y} * target.width + x];
      for (int c = 0; c < 4; ++c) p[c] = std::to_integer<int>(row[x * 4 + c]) / 255.0f;
      if (bgra) std::swap(p[0], p[2]);
    }
  }
  return out;
}

// A part of a frame: x, y, width, height.
struct Region {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// Within `region` of frames `width` pixels wide: interior and exterior pixels within `interior`
// of the reference (as stored), edge pixels within `edge` of it (in blend space), and the summed
// alpha within the share `area` of the reference's.
inline void compare(const std::vector<Rgba>& got, const Frame& want, std::uint32_t width,
                    const Region& region, bool srgb_target, float interior = 1.0f / 255,
                    float edge = 0.06f, double area = 0.005) {
  int bad = 0;
  double got_area = 0, want_area = 0;
  for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
    for (std::uint32_t x = region.x; x < region.x + region.width; ++x) {
      const std::size_t i = std::size_t{y} * width + x;
      got_area += got[i][3];
      want_area += want.pixels[i][3];
      for (int c = 0; c < 4; ++c) {
        const bool encoded = srgb_target && c < 3;
        const float blend = want.pixels[i][c];
        bool ok;
        if (want.edge[i] > 0) {
          ok = std::abs((encoded ? decode(got[i][c]) : got[i][c]) - blend) <= edge;
        } else {
          ok = std::abs(got[i][c] - (encoded ? encode(blend) : blend)) <= interior + 1e-4f;
        }
        if (!ok && ++bad <= 6) {
          ADD_FAILURE() << "pixel " << x - region.x << "," << y - region.y << " channel " << c
                        << ": got " << got[i][c] << ", reference " << blend
                        << (want.edge[i] > 0 ? " (edge)" : "");
        }
      }
    }
  }
  EXPECT_EQ(bad, 0);
  EXPECT_NEAR(got_area, want_area, want_area * area + 0.01);
}

}  // namespace quarl::render::reference
