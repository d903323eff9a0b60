/*
 * Wraps a render pass that can be interrupted in mid-frame, so a record can read what was drawn
 * beneath it. A split ends the pass, copies the target's pixels into the renderer's backdrop copy,
 * lets a blur or an effect hook record work on the encoder, and reopens a pass on the same target
 * with its contents loaded. Viewport and scissor are set again on reopening, while other draw
 * state is left to the caller. A borrowed pass can't be split.
 */
#include "render/pass/pass.h"

#include <algorithm>
#include <cmath>

#include "quarl_base/fatal.h"
#include "render/renderer.h"

namespace quarl::render::pass {

namespace {

// A float as an unsigned 32-bit coordinate: negative and NaN give 0, too large saturates.
std::uint32_t coordinate(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

// Saturates before masking: 65537 gives 1, while anything from 2^32 up gives 0xFFFF.
std::uint32_t low16(float lane) {
  if (!(lane > 0)) return 0;
  if (lane >= 4294967295.0f) return 0xFFFF;
  return static_cast<std::uint32_t>(lane) & 0xFFFF;
}

}  // namespace

// The id is split into 16-bit halves because a float lane can't hold every 32-bit integer exactly.
// Lanes x = 2 and y = 1 give 65538.
std::uint32_t effect_id(const Instance& record) {
  return low16(record.border.y) << 16 | low16(record.border.x);
}

ActivePass::ActivePass(gpu::RenderPass& borrowed) : current_(&borrowed) {}

// `current_` is read from `owned_`, so `owned_` has to be declared before it in the class.
ActivePass::ActivePass(gpu::CommandEncoder& encoder, std::unique_ptr<gpu::RenderPass> pass,
                       Target target, std::optional<gpu::PassTimestampWrites> timestamps, bool)
    : encoder_(&encoder),
      owned_(std::move(pass)),
      current_(owned_.get()),
      target_(std::move(target)),
      timestamps_(std::move(timestamps)) {}

// Remembered as well as applied, because a reopened pass starts without it.
void ActivePass::set_scissor(const Scissor& s) {
  scissor_ = s;
  current_->set_scissor_rect(s[0], s[1], s[2], s[3]);
}

// An owned pass is ended by destroying it, while a borrowed one is left to its owner. The current
// pass must not be used afterwards.
void ActivePass::end() {
  owned_.reset();
  current_ = nullptr;
}

// Every refusal comes before the pass is ended, so on null the caller can go on drawing. After a
// non-null result no pass is open, and the caller must call reopen.
const BackdropCopy* ActivePass::open_split(Renderer& renderer, gpu::TextureFormat format,
                                           bool isolated) {
  if (!encoder_ || !owned_ || !target_.texture || !target_.copyable) return nullptr;
  const BackdropCopy* copy = renderer.backdrop(format);
  if (!copy) return nullptr;
  owned_.reset();
  current_ = nullptr;
  // A layer may cover only part of the window-sized copy, so the rest is cleared to transparent
  // instead of keeping pixels from an earlier use. The pass draws nothing; beginning it with a
  // clear is enough.
  if (isolated) {
    gpu::RenderPassDescriptor d;
    d.label = "backdrop clear";
    d.color_attachments.push_back(gpu::RenderPassColorAttachment{
        .view = copy->view, .load = gpu::LoadOp::clear, .clear_value = {0, 0, 0, 0}});
    encoder_->begin_render_pass(d);
  }
  return copy;
}

void ActivePass::reopen(std::array<std::uint32_t, 2> size, bool isolated) {
  gpu::RenderPassDescriptor d;
  d.label = isolated ? "isolated group" : "frame";
  // Loading keeps what was drawn before the split; clearing would lose it.
  d.color_attachments.push_back(
      gpu::RenderPassColorAttachment{.view = target_.view, .load = gpu::LoadOp::load});
  // The first pass already wrote the beginning timestamp, so only the end is carried over and the
  // measured span covers the whole sequence of passes.
  if (timestamps_ && timestamps_->end) {
    d.timestamp_writes = gpu::PassTimestampWrites{
        .query_set = timestamps_->query_set, .beginning = std::nullopt, .end = timestamps_->end};
  }
  timestamps_ = d.timestamp_writes;
  owned_ = encoder_->begin_render_pass(d);
  current_ = owned_.get();
  current_->set_viewport(0, 0, static_cast<float>(size[0]), static_cast<float>(size[1]), 0, 1);
  if (scissor_)
    current_->set_scissor_rect((*scissor_)[0], (*scissor_)[1], (*scissor_)[2], (*scissor_)[3]);
}

const BackdropCopy* ActivePass::split(Renderer& renderer, gpu::TextureFormat format,
                                      std::array<float, 2> origin,
                                      std::array<std::uint32_t, 2> size, bool isolated,
                                      const quarl::Edges& region,
                                      const backdrop_blur::BackdropBlur* blur,
                                      const backdrop_blur::Site& site) {
  const BackdropCopy* copy = open_split(renderer, format, isolated);
  if (!copy) return nullptr;
  const gpu::Extent3d texture = target_.texture->size();
  const std::array<std::uint32_t, 2> copy_size{copy->width, copy->height};
  const std::array<std::uint32_t, 2> texture_size{texture.width, texture.height};
  std::array<std::uint32_t, 2> d0{}, extent{}, from{};
  for (int a = 0; a < 2; ++a) {
    // Region and copy are in window pixels, the source in target pixels. With origin 10, size 30
    // and a region from 25.4 to 50, lo is 25 and hi is 40, so 15 pixels go from 15 in the target
    // to 25 in a large enough copy.
    const float o = std::ceil(origin[a]);
    const float lo = std::fmax(std::fmax(std::floor(region[a]), o), 0.0f);
    const float hi =
        std::fmin(std::fmin(std::ceil(region[a + 2]),
                            origin[a] + static_cast<float>(std::min(size[a], texture_size[a]))),
                  static_cast<float>(copy_size[a]));
    d0[a] = coordinate(lo);
    extent[a] = coordinate(hi - lo);
    from[a] = coordinate(lo - o);
  }
  // An empty overlap skips only the copy; the pass has already been ended and must still be
  // reopened.
  if (extent[0] > 0 && extent[1] > 0) {
    encoder_->copy_texture_to_texture({.texture = target_.texture, .origin = {from[0], from[1]}},
                                      {.texture = copy->texture, .origin = {d0[0], d0[1]}},
                                      {extent[0], extent[1], 1});
  }
  // Runs after the copy it reads and before reopening, while the encoder has no pass open.
  if (blur) blur->encode_site(*encoder_, format, site);
  reopen(size, isolated);
  return copy;
}

std::shared_ptr<gpu::TextureView> ActivePass::split_for_backdrop(
    Renderer& renderer, std::uint32_t index, const Instance& record, gpu::TextureFormat format,
    std::array<float, 2> origin, std::array<std::uint32_t, 2> size, bool isolated,
    EffectHook& hook) {
  const BackdropCopy* copy = open_split(renderer, format, isolated);
  if (!copy) return nullptr;
  const gpu::Extent3d texture = target_.texture->size();
  const std::array<std::uint32_t, 2> copy_size{copy->width, copy->height};
  const std::array<std::uint32_t, 2> texture_size{texture.width, texture.height};
  std::array<std::uint32_t, 2> from{}, to{}, extent{};
  for (int a = 0; a < 2; ++a) {
    // A target starting left of or above the window skips its hidden part. Origin -30 with size
    // 200 and a copy 100 wide gives from 30, to 0 and an extent of min(170, 100) = 100.
    from[a] = coordinate(-origin[a]);
    to[a] = coordinate(origin[a]);
    const std::int64_t used = std::min(size[a], texture_size[a]);
    // Signed 64-bit, because an offset past the end makes the difference negative; that becomes an
    // extent of 0 instead of wrapping.
    const std::int64_t e =
        std::min(used - std::int64_t{from[a]}, std::int64_t{copy_size[a]} - std::int64_t{to[a]});
    extent[a] = static_cast<std::uint32_t>(std::max<std::int64_t>(e, 0));
  }
  if (extent[0] > 0 && extent[1] > 0) {
    encoder_->copy_texture_to_texture({.texture = target_.texture, .origin = {from[0], from[1]}},
                                      {.texture = copy->texture, .origin = {to[0], to[1]}},
                                      {extent[0], extent[1], 1});
  }
  EffectSite site = renderer.effect_site(index, record, format, origin, size, isolated, copy->view);
  // The hook gets the bare encoder between passes, so any pass it begins must be ended before it
  // returns.
  if (hook) hook(BackdropPhase{encoder_}, site);
  reopen(size, isolated);
  return copy->view;
}

}  // namespace quarl::render::pass
