// Backdrop blurs and effect slots that read their backdrop: the sites, levels and pyramid sizes
// on the CPU, the split passes on the recording backend, and the pixels on lavapipe against
// numpy's downsample of the same backdrop.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "blur_reference.h"
#include "gpu/recording.h"
#include "quarl_test/gpu/fixture.h"
#include "recorded_frames.h"
#include "reference.h"
#include "render/backdrop_blur/backdrop_blur.h"
#include "render/renderer.h"
#include "runtime/paint/paint_slots.h"

namespace quarl::render::backdrop_tests {
namespace {

namespace bb = backdrop_blur;
namespace slots = runtime::paint_slots;

// Builds the record through the runtime's own push function, so the tests plan and draw what
// painting would produce. at(0) throws if nothing was pushed.
Instance blur(Vec4 rect, float radius) {
  std::vector<Instance> out;
  slots::push_backdrop_blur(out, {.rect = rect}, {}, radius, 1, 1);
  return out.at(0);
}

// The params are fixed at 1 to 4 so that a hook can check they arrive unchanged. `backdrop`
// decides whether the slot splits the frame, and `clip` holds edges (left, top, right, bottom),
// unlike `rect`, which holds a position and a size.
Instance effect(Vec4 rect, Edges clip, bool backdrop, std::uint32_t id = 0) {
  std::vector<Instance> out;
  slots::push_effect(out, {.params = {1, 2, 3, 4}, .backdrop = backdrop, .id = id},
                     {.rect = rect, .clip = clip}, 1, 1);
  return out.at(0);
}

// Written by hand rather than pushed. The record's kind sits in params.y, the same field that the
// end of a group sets further down.
Instance fill(Vec4 rect, Vec4 colour) {
  Instance r;
  r.rect = rect;
  r.fill = colour;
  r.params = {0, kind::kRect, 0, 1};
  r.clip = as_vec(kUnclipped);
  return r;
}

// Keeps each record's position in the whole list, because a planned site's index refers to that
// list and not to the effects alone. With a fill at 0 and a blur at 1, the blur is paired with 1.
std::vector<std::pair<std::uint32_t, Instance>> effect_list(const std::vector<Instance>& list) {
  std::vector<std::pair<std::uint32_t, Instance>> out;
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    if (list[i].is(kind::kEffect) || list[i].is(kind::kBackdropBlur)) out.emplace_back(i, list[i]);
  }
  return out;
}

// The rows agree with a margin of 3 * radius + 2 pixels on each side, cut to the 640 by 480
// window: radius 4 gives 14, so 100 becomes 86 and 150 becomes 164. The weight is the share of the
// coarsest level. It reaches 1 at radius 4.53 with one level and starts again near 0 at 4.6 with
// two, so the look does not jump where a level is added.
TEST(RenderBackdropSites, LevelsReachMarginsAndOrigins) {
  struct Case {
    std::string name;
    Instance record;
    std::uint64_t levels;
    float weight;
    std::array<float, 2> lo, hi, origin;
  };
  const std::vector<Case> cases = {
      {"radius 4: one level, a margin of 14",
       blur({100, 100, 50, 40}, 4),
       1,
       0.7492f,
       {86, 86},
       {164, 154},
       {84, 84}},
      {"radius 4.53: one level, all coarse",
       blur({100, 100, 50, 40}, 4.53f),
       1,
       1,
       {84.41f, 84.41f},
       {165.59f, 155.59f},
       {84, 84}},
      {"radius 4.6: two levels, nearly all fine",
       blur({100, 100, 50, 40}, 4.6f),
       2,
       0.00887f,
       {84.2f, 84.2f},
       {165.8f, 155.8f},
       {80, 80}},
      {"radius 200 counts as 156.2",
       blur({300, 200, 50, 40}, 200),
       6,
       1,
       {0, 0},
       {640, 480},
       {0, 0}},
      {"radius 0.5: margin 3.5",
       blur({100, 100, 50, 40}, 0.5f),
       1,
       0,
       {96.5f, 96.5f},
       {153.5f, 143.5f},
       {96, 96}},
      {"at the top-left corner the region starts at 0",
       blur({2, 3, 20, 20}, 8),
       2,
       0.6037f,
       {0, 0},
       {48, 49},
       {0, 0}},
      {"origins snap to the coarsest texel",
       blur({61, 45, 20, 20}, 8),
       2,
       0.6037f,
       {35, 19},
       {107, 91},
       {32, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The leading fill makes the record's list position 1, so the index check would catch a plan
    // that counted only effects.
    const std::vector<Instance> list{fill({0, 0, 10, 10}, {1, 0, 0, 1}), c.record};
    const auto plan = bb::plan_sites(effect_list(list), 640, 480);
    ASSERT_EQ(plan.sites.size(), 1u);
    const auto& s = plan.sites[0];
    EXPECT_EQ(s.levels, c.levels);
    EXPECT_NEAR(s.weight, c.weight, 1e-4);
    EXPECT_EQ(s.index, 1u);
    for (int a = 0; a < 2; ++a) {
      EXPECT_NEAR(s.lo[a], c.lo[a], 1e-3) << a;
      EXPECT_NEAR(s.hi[a], c.hi[a], 1e-3) << a;
      EXPECT_EQ(s.origin[a], c.origin[a]) << a;
      // Level 0 is already half resolution, so a texel of the coarsest level covers 2^(levels + 1)
      // pixels, 8 for two levels. The origin is rounded down to a multiple of that: 35 becomes 32
      // and 19 becomes 16.
      const float step = static_cast<float>(1u << (s.levels + 1));
      EXPECT_EQ(std::fmod(s.origin[a], step), 0.0f) << a;
    }
  }
}

// The limit counts blurs in list order before looking at whether they are visible. The one outside
// the window uses up a place without giving a site, so records 1 to 3 become sites and the blur at
// index 4 is dropped.
TEST(RenderBackdropSites, AtMostFourSitesAndTheirPyramid) {
  std::vector<Instance> list;
  list.push_back(blur({-500, -500, 10, 10}, 4));  // outside the window: no site, still counted
  for (int i = 0; i < 4; ++i) list.push_back(blur({10.0f + 100 * i, 10, 40, 40}, 4));
  list.push_back(effect({0, 0, 5, 5}, kUnclipped, true));
  const auto plan = bb::plan_sites(effect_list(list), 640, 480);
  ASSERT_EQ(plan.sites.size(), 3u);
  EXPECT_EQ(plan.sites[0].index, 1u);
  EXPECT_EQ(plan.sites[2].index, 3u);
  // Half of 64 by 64 pixels at most rounds up to the 64-texel floor.
  EXPECT_EQ(plan.needed, (std::array<std::uint32_t, 2>{64, 64}));
  // Radius 20 has a margin of 62, so the region is 640 by 362 pixels. Half of that is 320 by 181,
  // and each side rounds up to a multiple of 64, giving 320 by 192.
  const auto big = bb::plan_sites(effect_list({blur({0, 0, 640, 300}, 20)}), 640, 480);
  EXPECT_EQ(big.needed, (std::array<std::uint32_t, 2>{320, 192}));
  // A window without width must give no sites rather than an empty region.
  EXPECT_TRUE(bb::plan_sites(effect_list({blur({0, 0, 64, 64}, 4)}), 0, 480).sites.empty());
}

// Entries 0 to 6 work in the pyramid's own coordinates. Level 0 is 64 by 128 texels and so covers
// 128 by 256 pixels from the origin, and the region is measured from there: the top is (20 - 16) /
// 256 and the bottom (84 - 16) / 256.
TEST(RenderBackdropSites, LevelEntries) {
  const bb::Prepared site{.lo = {40, 20},
                          .hi = {104, 84},
                          .levels = 2,
                          .index = 5,
                          .weight = 0.25f,
                          .origin = {40, 16}};
  const auto levels = bb::site_levels(site, {64, 128}, 320, 200);
  for (std::size_t k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    // With two levels the weight goes into entry 1, which is levels - 1, the entry the first
    // upward pass uses. The others keep 1.
    EXPECT_EQ(levels[k].w, (std::array<float, 4>{k == 1 ? 0.25f : 1.0f, 0, 0, 0}));
    EXPECT_EQ(levels[k].region, (std::array<float, 4>{0, 4.0f / 256, 64.0f / 128, 68.0f / 256}));
    EXPECT_EQ(levels[k].map, (std::array<float, 4>{1, 1, 0, 0}));
    EXPECT_EQ(levels[k].place, (std::array<float, 4>{40, 16, 128, 256}));
  }
  EXPECT_EQ(levels[7].w, (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(levels[7].region,
            (std::array<float, 4>{40.0f / 320, 20.0f / 200, 104.0f / 320, 84.0f / 200}));
  // Entry 7 serves the pass that reads the backdrop, so its region is in window coordinates. The
  // map scales and then shifts a pyramid coordinate into the window: the region's top at 4 / 256
  // becomes 4 / 200 + 16 / 200 = 20 / 200.
  EXPECT_EQ(levels[7].map,
            (std::array<float, 4>{128.0f / 320, 256.0f / 200, 40.0f / 320, 16.0f / 200}));
}

// Per axis the result is the larger of what is needed and the current size cut to the limit. A
// pyramid therefore keeps its size when less is needed, shrinks only to the limit, and may pass
// the limit when the need does, as 320 does over 192.
TEST(RenderBackdropSites, PyramidSizes) {
  using Size = std::array<std::uint32_t, 2>;
  struct Case {
    Size needed, current, limit, want;
  };
  const std::vector<Case> cases = {
      {{64, 64}, {256, 128}, {192, 192}, {192, 128}},
      {{64, 64}, {192, 128}, {192, 192}, {192, 128}},
      {{320, 64}, {192, 128}, {192, 192}, {320, 128}},
      {{64, 64}, {0, 0}, {192, 192}, {64, 64}},
  };
  for (const auto& c : cases) EXPECT_EQ(bb::pyramid_size(c.needed, c.current, c.limit), c.want);
}

// For n levels there are 2n + 1 passes: one from the backdrop into level 0, n down and n up, so 3
// for one level and 13 for six. The last field is the level entry the pass binds, which the
// recorded offsets below show again as multiples of 256.
TEST(RenderBackdropSites, PassSequences) {
  using R = bb::PyramidPass::Reads;
  EXPECT_EQ(bb::pyramid_passes(1),
            (std::vector<bb::PyramidPass>{
                {false, 0, R::backdrop, 7}, {false, 1, R::down, 1}, {true, 0, R::up_first, 0}}));
  const auto six = bb::pyramid_passes(6);
  ASSERT_EQ(six.size(), 13u);
  EXPECT_EQ(six[0], (bb::PyramidPass{false, 0, R::backdrop, 7}));
  for (std::uint32_t k = 1; k <= 6; ++k) EXPECT_EQ(six[k], (bb::PyramidPass{false, k, R::down, k}));
  EXPECT_EQ(six[7], (bb::PyramidPass{true, 5, R::up_first, 5}));
  for (std::uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(six[8 + k], (bb::PyramidPass{true, 4 - k, R::up_second, 4 - k}));
  }
  // Scissors: the region plus two texels of the level, within the level.
  const bb::Site site{.region = {40, 20, 104, 84}, .levels = 2, .origin = {40, 16}};
  // Seen from the origin the region spans 0 to 64 across and 4 to 68 down. In level 0 texels that
  // is 0 to 32 and 2 to 34, and two more on each side, cut at 0, give 34 by 36. At level 2 a texel
  // is 8 pixels, so the lower edge 8.5 rounds up to 9 before the two are added. Level 6 is a
  // single texel.
  EXPECT_EQ(bb::pass_scissor(0, {64, 64}, site), (std::array<std::uint32_t, 4>{0, 0, 34, 36}));
  EXPECT_EQ(bb::pass_scissor(2, {64, 64}, site), (std::array<std::uint32_t, 4>{0, 0, 10, 11}));
  EXPECT_EQ(bb::pass_scissor(6, {64, 64}, site), (std::array<std::uint32_t, 4>{0, 0, 1, 1}));
}

// --- structure on the recording backend ----------------------------------------------------

struct Calls {
  // The hook appends to both lists in one call, so phases[i] and sites[i] describe the same call.
  std::vector<std::string> phases;
  std::vector<EffectSite> sites;
};

// Renders a frame on the recording device and returns only the log lines that frame caused. With
// `copyable` the target is replaced by one that also allows copying from it, which reading a
// backdrop needs. Without it the base's target stays.
struct Frames : RecordedFrames {
  explicit Frames(bool copyable) {
    if (copyable) {
      target = device->create_texture(
          {.size = {64, 64, 1},
           .format = gpu::TextureFormat::Rgba8UnormSrgb,
           .usage = gpu::texture_usage::render_attachment | gpu::texture_usage::copy_src});
    }
  }
  std::vector<std::string> frame(std::span<const Instance> list, Calls* calls = nullptr,
                                 std::optional<gpu::PassTimestampWrites> timestamps = {}) {
    // The log keeps growing over the device's life, so its length is noted first. Without this a
    // second frame in the same test would also return the first frame's passes.
    const std::size_t from = device->log().size();
    renderer.prepare(device, device->queue(), atlas, list, 64, 64);
    auto encoder = device->create_command_encoder();
    EffectHook hook = [&](const EffectPhase& phase, const EffectSite& site) {
      if (!calls) return;
      calls->phases.push_back(std::holds_alternative<BackdropPhase>(phase) ? "backdrop" : "draw");
      calls->sites.push_back(site);
    };
    renderer.draw_load(*encoder, target->create_view({}), gpu::TextureFormat::Rgba8UnormSrgb,
                       gpu::LoadOp::clear, {0, 0, 0, 1}, std::move(timestamps), hook);
    renderer.submit(*device->queue(), *encoder);
    device->finish(device->last_submitted());
    device->poll({});
    const auto log = device->log();
    return {log.begin() + from, log.end()};
  }
};

std::vector<std::string> matching(const std::vector<std::string>& lines, std::string_view part) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.find(part) != std::string::npos) out.push_back(l);
  }
  return out;
}

// The dynamic offsets the pyramid passes bind, in order.
std::vector<std::uint32_t> pyramid_offsets(const std::vector<std::string>& lines) {
  std::vector<std::uint32_t> out;
  bool in_pyramid = false;
  for (const auto& l : lines) {
    if (l.find("begin_render_pass") != std::string::npos) {
      // Decided anew at each pass, so binds made in the frame's own passes are left out. The
      // offset is the last number on the bind line.
      in_pyramid = l.ends_with("backdrop blur");
    }
    const auto at = l.find("set_bind_group 0 ");
    if (in_pyramid && at != std::string::npos) {
      out.push_back(static_cast<std::uint32_t>(std::stoul(l.substr(l.rfind(' ') + 1))));
    }
  }
  return out;
}

TEST(RenderBackdropSplit, PyramidPassesBetweenTheHalvesOfTheFrame) {
  Frames f(true);
  const std::vector<Instance> one{fill({0, 0, 64, 64}, {0, 0, 1, 1}), blur({8, 8, 40, 40}, 4),
                                  fill({4, 4, 8, 8}, {1, 0, 0, 1})};
  const auto lines = f.frame(one);
  // The pyramid's fourteen single-level views.
  EXPECT_EQ(matching(matching(lines, "create_view"), " mips ").size(), 14u);
  const auto passes = matching(lines, "begin_render_pass");
  // The encoder names are taken from the log itself, so the comparison pins the number, order and
  // labels of the passes and not how encoders are numbered.
  EXPECT_EQ(
      passes,
      (std::vector<std::string>{
          "encoder" + passes[0].substr(7, passes[0].find(' ') - 7) + " begin_render_pass 1 frame",
          passes[1].substr(0, passes[1].find(' ')) + " begin_render_pass 1 backdrop blur",
          passes[2].substr(0, passes[2].find(' ')) + " begin_render_pass 1 backdrop blur",
          passes[3].substr(0, passes[3].find(' ')) + " begin_render_pass 1 backdrop blur",
          passes[4].substr(0, passes[4].find(' ')) + " begin_render_pass 1 frame"}));
  EXPECT_EQ(matching(lines, "copy_texture_to_texture").size(), 1u);
  // Entries 7, 1 and 0 at 256 bytes each, in the order pyramid_passes(1) gives them.
  EXPECT_EQ(pyramid_offsets(lines), (std::vector<std::uint32_t>{7 * 256, 256, 0}));
  // The composite draws the record itself at the site's offset.
  EXPECT_EQ(matching(lines, "set_bind_group 1 ").back().ends_with("offsets 1 0"), true);
  // Four vertices, one instance, first instance 1: the blur's own position in the list.
  EXPECT_EQ(matching(lines, "draw 4 1 0 1").size(), 1u);

  // Six levels, and a second site at the next 2048 bytes.
  const std::vector<Instance> two{fill({0, 0, 64, 64}, {0, 0, 1, 1}), blur({8, 8, 20, 20}, 2),
                                  blur({0, 0, 64, 64}, 150)};
  const auto offsets = pyramid_offsets(f.frame(two));
  std::vector<std::uint32_t> want{7 * 256, 256, 0};
  for (std::uint32_t k : {7u, 1u, 2u, 3u, 4u, 5u, 6u, 5u, 4u, 3u, 2u, 1u, 0u}) {
    // A site has eight entries of 256 bytes, so the second site starts at 2048. Radius 150 uses
    // all six levels, hence entry 7, then 1 to 6 down and 5 to 0 up.
    want.push_back(2048 + 256 * k);
  }
  EXPECT_EQ(offsets, want);
}

// The reopened frame pass keeps writing the end timestamp into the same slot.
TEST(RenderBackdropSplit, TheEndTimestampMovesToTheReopenedPass) {
  // The blur and the effect slot each split the frame, which makes three frame passes. Only the
  // first may write the beginning, shown as slot 0. Every one writes the end, so slot 1 finally
  // holds the end of the last.
  Frames f(true);
  auto set = f.device->create_query_set({.type = gpu::QueryType::timestamp, .count = 2});
  const std::vector<Instance> list{fill({0, 0, 64, 64}, {0, 0, 1, 1}), blur({8, 8, 40, 40}, 4),
                                   effect({10, 10, 20, 20}, kUnclipped, true)};
  const auto passes = matching(
      f.frame(list, nullptr, gpu::PassTimestampWrites{.query_set = set, .beginning = 0, .end = 1}),
      " frame");
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_TRUE(passes[0].ends_with("begin_render_pass 1 frame timestamps 0 1"));
  EXPECT_TRUE(passes[1].ends_with("begin_render_pass 1 frame timestamps - 1"));
  EXPECT_TRUE(passes[2].ends_with("begin_render_pass 1 frame timestamps - 1"));
}

// The frame falls back to a single pass. The effect still gets its draw call, but with a null
// backdrop, so a hook has to check the pointer before it binds it.
TEST(RenderBackdropSplit, ATargetThatCannotBeCopiedDrawsNoBlurAndCallsNoBackdropHook) {
  Frames f(false);
  Calls calls;
  const std::vector<Instance> list{fill({0, 0, 64, 64}, {0, 0, 1, 1}), blur({8, 8, 40, 40}, 4),
                                   effect({10, 10, 20, 20}, {10, 10, 30, 30}, true)};
  const auto lines = f.frame(list, &calls);
  EXPECT_TRUE(matching(lines, "begin_render_pass 1 backdrop blur").empty());
  EXPECT_TRUE(matching(lines, "copy_texture_to_texture").empty());
  EXPECT_EQ(matching(lines, "begin_render_pass").size(), 1u);
  EXPECT_EQ(calls.phases, (std::vector<std::string>{"draw"}));
  EXPECT_EQ(calls.sites.at(0).backdrop, nullptr);
}

// An effect slot reading its backdrop splits the pass without any backdrop blur in the frame.
TEST(RenderBackdropSplit, AnEffectSlotReadingTheBackdropSplitsTheFrame) {
  Frames f(true);
  Calls calls;
  const std::vector<Instance> list{
      fill({0, 0, 64, 64}, {0, 0, 1, 1}),
      effect({10, 10, 20, 20}, {10.5f, 10, 30, 29.5f}, true, 3u << 16 | 7)};
  const auto lines = f.frame(list, &calls);
  EXPECT_EQ(f.renderer.backdrops().size(), 1u);
  // The renderer holds the backdrop copy apart from the blur pyramid, and with no blur in the list
  // the pyramid is never made.
  EXPECT_FALSE(f.renderer.backdrop_blur().has_value());
  EXPECT_EQ(matching(lines, "copy_texture_to_texture").size(), 1u);
  EXPECT_EQ(matching(lines, "begin_render_pass 1 frame").size(), 2u);
  EXPECT_EQ(calls.phases, (std::vector<std::string>{"backdrop", "draw"}));
  // Both phases must describe the same site. The id goes through the record and must come back bit
  // for bit.
  for (const auto& s : calls.sites) {
    EXPECT_NE(s.backdrop, nullptr);
    EXPECT_EQ(s.effect, 3u << 16 | 7);
    EXPECT_EQ(s.index, 1u);
    EXPECT_EQ(s.params, (Vec4{1, 2, 3, 4}));
    EXPECT_EQ(s.size, (std::array<std::uint32_t, 2>{64, 64}));
    EXPECT_FALSE(s.isolated);
  }
  // A target format added later gets its copy at the frame's size.
  f.renderer.add_format(*f.device, gpu::TextureFormat::Bgra8Unorm);
  ASSERT_EQ(f.renderer.backdrops().size(), 2u);
  EXPECT_EQ(f.renderer.backdrops()[1].format, gpu::TextureFormat::Bgra8Unorm);
  EXPECT_EQ(f.renderer.backdrops()[1].width, 64u);
  // The slot's scissor is its clip rounded outwards, then the whole target again.
  const auto scissors = matching(lines, "set_scissor_rect");
  ASSERT_EQ(scissors.size(), 2u);
  // The clip's edges 10.5, 10, 30 and 29.5 round outwards to 10, 10, 30 and 30, a rectangle of 20
  // by 20 at 10, 10.
  EXPECT_TRUE(scissors[0].ends_with("set_scissor_rect 10 10 20 20"));
  EXPECT_TRUE(scissors[1].ends_with("set_scissor_rect 0 0 64 64"));

  // Without params.x the slot reads nothing: no copies, no split.
  Frames g(true);
  Calls plain;
  const std::vector<Instance> quiet{effect({10, 10, 20, 20}, kUnclipped, false)};
  const auto none = g.frame(quiet, &plain);
  EXPECT_TRUE(g.renderer.backdrops().empty());
  EXPECT_EQ(matching(none, "begin_render_pass").size(), 1u);
  EXPECT_EQ(plain.phases, (std::vector<std::string>{"draw"}));
}

// The group is drawn into its own layer before the frame's pass opens. A blur inside it therefore
// splits the group's pass, which is reopened after the pyramid, and the frame's pass comes last
// with no split of its own.
TEST(RenderBackdropSplit, InsideAnIsolatedGroupTheCopyIsClearedFirst) {
  Frames f(true);
  const std::vector<Instance> list{
      fill({0, 0, 64, 64}, {1, 0, 0, 1}),
      Instance::begin_layer({8, 8, 48, 48}, kUnclipped, {.opacity = 0.5f}),
      fill({8, 8, 20, 20}, {0, 0, 1, 1}), blur({8, 8, 48, 48}, 4), [] {
        // A group needs an end record to match its beginning. Only the kind has to be set on it.
        Instance r;
        r.params.y = kind::kScopeEnd;
        return r;
      }()};
  const auto lines = f.frame(list);
  const auto passes = matching(lines, "begin_render_pass");
  ASSERT_GE(passes.size(), 3u);
  EXPECT_TRUE(passes[0].ends_with("isolated group"));
  EXPECT_TRUE(passes[1].ends_with("backdrop clear"));
  EXPECT_TRUE(passes[2].ends_with("backdrop blur"));
  EXPECT_TRUE(passes[passes.size() - 2].ends_with("isolated group"));
  EXPECT_TRUE(passes.back().ends_with("frame"));
  // Copies of the frame's format and of the layers' format.
  EXPECT_EQ(f.renderer.backdrops().size(), 2u);
}

// --- pixels on lavapipe -------------------------------------------------------------------

using quarl_test::gpu::device;
// A format without sRGB encoding, so a fill of 0.6 reads back as 0.6 to within 8-bit rounding and
// the tests can compare with the fills' own numbers.
constexpr gpu::TextureFormat kPlain = gpu::TextureFormat::Rgba8Unorm;
// The pixel tests write 64, 48 and the middle column 32 out as numbers, so a change here has to be
// made there as well.
constexpr std::uint32_t kWidth = 64, kHeight = 48;
using Pixels = std::vector<float>;  // rows of RGBA, 0..1

// Keeps one renderer and atlas over several draws, so a test can draw a plain backdrop and then
// the same list with a blur on it.
struct Lavapipe {
  text::atlas::Atlas atlas;
  Renderer renderer{device(), kPlain};

  Pixels draw(const std::vector<Instance>& list, EffectHook hook = {}) {
    const Offscreen target =
        reference::drawn(renderer, atlas, list, kWidth, kHeight, kPlain, &hook);
    Pixels out;
    for (const auto& p : reference::texels(target, kPlain))
      out.insert(out.end(), p.begin(), p.end());
    // The texels are copied out before this, since the mapped memory may not be read afterwards.
    target.readback->unmap();
    return out;
  }
};

// Rows follow each other from the top with four floats a pixel, so x 1, y 2, channel 3 is element
// (2 * 64 + 1) * 4 + 3 = 519. Nothing checks the range.
float at(const Pixels& p, std::uint32_t x, std::uint32_t y, int c) {
  return p[(std::size_t{y} * kWidth + x) * 4 + c];
}

// numpy's 13-tap half-resolution downsample of `backdrop`, sampled back at every pixel
// bilinearly (edges clamped).
Pixels downsampled(const Pixels& backdrop) {
  return blur_reference::run(fmt::format("downsample {} {}", kWidth, kHeight), backdrop);
}

// An opaque backdrop: a flat ground to the right and bottom edges, shapes away from them.
std::vector<Instance> backdrop() {
  return {fill({0, 0, 64, 48}, {0.2f, 0.4f, 0.6f, 1}), fill({4, 6, 20, 14}, {0.9f, 0.1f, 0, 1}),
          fill({14, 16, 22, 18}, {0, 0.8f, 0.3f, 1}), fill({40, 4, 3, 30}, {1, 1, 1, 1}),
          fill({0, 30, 30, 4}, {0.05f, 0.05f, 0.05f, 1})};
}

// At radius 1.2 there is one level and its coarse share should not show, which leaves level 0
// sampled back at full size. The numpy side starts from the backdrop as the renderer itself drew
// it, so only the blur can differ.
TEST(RenderBackdropPixels, TheSmallestBlurIsTheHalfResolutionDownsample) {
  Lavapipe l;
  const auto ground = l.draw(backdrop());
  auto list = backdrop();
  list.push_back(blur({0, 0, 64, 48}, 1.2f));
  const auto got = l.draw(list);
  const auto want = downsampled(ground);
  ASSERT_EQ(want.size(), got.size());
  int bad = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The count goes up only on a mismatch, and only the first five are printed, while the check
    // after the loop sees them all.
    if (std::fabs(got[i] - want[i]) > 1.0f / 255 + 2e-3f && ++bad <= 5) {
      ADD_FAILURE() << "pixel " << (i / 4) % kWidth << "," << i / 4 / kWidth << " channel " << i % 4
                    << ": got " << got[i] << ", numpy " << want[i];
    }
  }
  EXPECT_EQ(bad, 0);
  // No dark fringe at the window's edges: the flat ground stays flat there.
  for (std::uint32_t y = 0; y < kHeight; ++y) EXPECT_NEAR(at(got, kWidth - 1, y, 2), 0.6f, 0.005f);
  // Starts at 45 to stay clear of the white bar, which ends at x 43. If samples past the edge
  // counted as black, the last row and column would darken.
  for (std::uint32_t x = 45; x < kWidth; ++x) EXPECT_NEAR(at(got, x, kHeight - 1, 1), 0.4f, 0.005f);
}

TEST(RenderBackdropPixels, AStepEdgeBlursMonotoneAndSymmetric) {
  Lavapipe l;
  const std::vector<Instance> list{fill({0, 0, 32, 48}, {0.1f, 0.1f, 0.1f, 1}),
                                   fill({32, 0, 32, 48}, {0.9f, 0.9f, 0.9f, 1}),
                                   blur({0, 0, 64, 48}, 12)};
  const auto got = l.draw(list);
  for (std::uint32_t y : {10u, 24u, 40u}) {
    SCOPED_TRACE(y);
    for (std::uint32_t x = 1; x < kWidth; ++x) {
      // One 8-bit step of slack, since rounding alone may make a neighbour dip.
      EXPECT_GE(at(got, x, y, 0) + 1.0f / 255, at(got, x - 1, y, 0)) << x;
    }
    for (std::uint32_t k = 0; k < 32; ++k) {
      // The two halves are 0.1 and 0.9, so pixels mirrored about x 32 must add up to 1. A blur
      // shifted by part of a texel would break this while still rising evenly.
      EXPECT_NEAR(at(got, 31 - k, y, 0) + at(got, 32 + k, y, 0), 1.0f, 2.0f / 255) << k;
    }
    EXPECT_LT(at(got, 31, y, 0), 0.5f);
    // Without any blur this pixel would still read 0.1.
    EXPECT_GT(at(got, 31, y, 0), 0.2f);
  }
}

// Radius 4.5 still has one level and 4.6 has two, the second with a weight below 0.01. The
// pictures may differ by no more than two 8-bit steps, so a radius that is animated past the
// change shows no jump.
TEST(RenderBackdropPixels, RadiiEitherSideOfALevelChangeAgree) {
  Lavapipe l;
  auto a = backdrop();
  a.push_back(blur({0, 0, 64, 48}, 4.5f));
  auto b = backdrop();
  b.push_back(blur({0, 0, 64, 48}, 4.6f));
  const auto fine = l.draw(a);
  const auto coarse = l.draw(b);
  float worst = 0;
  for (std::size_t i = 0; i < fine.size(); ++i)
    worst = std::max(worst, std::fabs(fine[i] - coarse[i]));
  EXPECT_LE(worst, 2.0f / 255 + 1e-4f);
}

TEST(RenderBackdropPixels, AnEffectHookReadsTheBackdropAndDrawsUnderItsSlot) {
  const auto& d = device();
  auto shown = d->create_bind_group_layout({.label = "shown",
                                            .entries = {{.binding = 0,
                                                         .visibility = gpu::shader_stage::fragment,
                                                         .type = gpu::TextureBindingLayout{}}}});
  auto vertex =
      d->create_shader_module({.label = "fill",
                               .source = {.kind = gpu::ShaderSource::Kind::glsl,
                                          .text = std::string(shader_source("draw.glsl"))}});
  auto fragment =
      d->create_shader_module({.label = "show",
                               .source = {.kind = gpu::ShaderSource::Kind::glsl,
                                          .text = std::string(shader_source("show.glsl"))}});
  gpu::RenderPipelineDescriptor pd;
  pd.label = "show";
  pd.layout = d->create_pipeline_layout({.label = "show", .bind_group_layouts = {shown}});
  pd.vertex.module = vertex;
  pd.vertex.entry_point = "fill";
  gpu::FragmentState fs;
  fs.module = fragment;
  fs.entry_point = "show_swapped";
  // The pipeline's target format has to match the pass it is used in, which here draws to kPlain.
  fs.targets.push_back(gpu::ColorTargetState{.format = kPlain});
  pd.fragment = std::move(fs);
  auto pipeline = d->create_render_pipeline(pd);

  std::vector<std::string> phases;
  std::uint32_t id = 0;
  std::shared_ptr<gpu::TextureView> copy;
  // Called twice for the slot. The backdrop phase comes first with an encoder and hands over the
  // copy, and the draw phase then binds it inside the frame's pass. Keeping the shared pointer
  // between the two calls holds the view alive.
  EffectHook hook = [&](const EffectPhase& phase, const EffectSite& site) {
    id = site.effect;
    if (std::holds_alternative<BackdropPhase>(phase)) {
      phases.push_back("backdrop");
      EXPECT_NE(std::get<BackdropPhase>(phase).encoder, nullptr);
      copy = site.backdrop;
      return;
    }
    phases.push_back("draw");
    gpu::RenderPass& pass = *std::get<DrawPhase>(phase).pass;
    pass.set_pipeline(pipeline);
    pass.set_bind_group(
        0, d->create_bind_group(
               {.label = "shown", .layout = shown, .entries = {{.binding = 0, .resource = copy}}}));
    // The hook sets no scissor itself. The renderer has already set it to the slot's clip, which
    // is what keeps this triangle off the rest of the frame.
    pass.draw(3, 1, 0, 0);
  };
  Lavapipe l;
  // The slot's clip is smaller than its rect and cuts through the red fill, so red can be checked
  // both swapped and untouched. The green fill comes after the slot and must be drawn once the
  // frame's pass is reopened.
  const std::vector<Instance> list{fill({0, 0, 64, 48}, {0, 0, 0.5f, 1}),
                                   fill({20, 14, 12, 8}, {0.8f, 0, 0, 1}),
                                   effect({20, 10, 30, 20}, {24, 12, 40, 28}, true, 3u << 16 | 7),
                                   fill({50, 30, 8, 8}, {0, 1, 0, 1})};
  const auto got = l.draw(list, hook);
  EXPECT_EQ(phases, (std::vector<std::string>{"backdrop", "draw"}));
  EXPECT_EQ(id, 3u << 16 | 7);
  // Under the slot's clip: the backdrop as it was before the slot, red and blue swapped.
  EXPECT_NEAR(at(got, 30, 18, 0), 0, 1e-3);
  // Pixel 30, 18 lies in the red fill, so its 0.8 turns up in blue. Pixel 36, 24 lies on the
  // ground, whose blue 0.5 turns up in red.
  EXPECT_NEAR(at(got, 30, 18, 2), 0.8f, 0.003f);
  EXPECT_NEAR(at(got, 36, 24, 0), 0.5f, 0.003f);
  EXPECT_NEAR(at(got, 36, 24, 2), 0, 1e-3);
  // Outside it, the frame as drawn.
  EXPECT_NEAR(at(got, 22, 18, 0), 0.8f, 0.003f);
  EXPECT_NEAR(at(got, 22, 30, 2), 0.5f, 0.003f);
  // Inside the slot's rect, which reaches x 50, but right of the clip's edge at 40, so the ground
  // is unchanged.
  EXPECT_NEAR(at(got, 41, 18, 2), 0.5f, 0.003f);
  EXPECT_NEAR(at(got, 54, 34, 1), 1, 1e-3);
}

}  // namespace
}  // namespace quarl::render::backdrop_tests
