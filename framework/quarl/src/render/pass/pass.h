// The render pass the draw step records into, which the backdrop machinery may end and begin
// again mid-stream: the target is copied between the two halves so that records after the split
// can read what was drawn before it. Also what an application's effect hook is told.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "gpu/gpu.h"
#include "quarl_base/geometry.h"
#include "render/backdrop_blur/backdrop_blur.h"
#include "render/instance.h"

namespace quarl::render {

class Renderer;

// One texture per target format, the frame's size, holding the target's pixels at window
// positions once a split copied them.
struct BackdropCopy {
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::TextureView> view;
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What an effect hook learns of an effect slot record.
struct EffectSite {
  Vec4 params;
  std::array<float, 2> origin{};
  std::array<std::uint32_t, 2> size{};
  // The backdrop copy of the target's format, when the slot reads the backdrop.
  std::shared_ptr<gpu::TextureView> backdrop;
  Instance record;
  std::uint32_t index = 0;
  // `border` y in the high 16 bits, `border` x in the low.
  std::uint32_t effect = 0;
  float scale = 0;
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
  bool isolated = false;
  bool srgb = false;
};

// Between passes, with the encoder; or inside the reopened pass.
struct BackdropPhase {
  gpu::CommandEncoder* encoder = nullptr;
};
struct DrawPhase {
  gpu::RenderPass* pass = nullptr;
};
using EffectPhase = std::variant<BackdropPhase, DrawPhase>;

using EffectHook = std::function<void(const EffectPhase&, const EffectSite&)>;

}  // namespace quarl::render

namespace quarl::render::pass {

struct Target {
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::TextureView> view;
  std::array<std::uint32_t, 2> size{};
  bool copyable = false;
};

using Scissor = std::array<std::uint32_t, 4>;

class ActivePass {
 public:
  // A pass the caller owns; it is never split.
  explicit ActivePass(gpu::RenderPass& borrowed);
  // A pass begun on `encoder` into `target`, which splits may end and begin again.
  ActivePass(gpu::CommandEncoder& encoder, std::unique_ptr<gpu::RenderPass> pass, Target target,
             std::optional<gpu::PassTimestampWrites> timestamps, bool isolated);

  gpu::RenderPass& pass() { return *current_; }
  const std::optional<Scissor>& scissor() const { return scissor_; }
  // Sets the pass's scissor and remembers it, so a split sets it again.
  void set_scissor(const Scissor& scissor);
  // Forgets the scissor after the whole target was set back.
  void clear_scissor() { scissor_.reset(); }

  // For a backdrop-blur site: copies the target's pixels under `region` (window pixels) into
  // the backdrop copy of `format`, runs the site's pyramid passes and reopens the pass; none
  // when the pass cannot be split.
  const BackdropCopy* split(Renderer& renderer, gpu::TextureFormat format,
                            std::array<float, 2> origin, std::array<std::uint32_t, 2> size,
                            bool isolated, const quarl::Edges& region,
                            const backdrop_blur::BackdropBlur* blur,
                            const backdrop_blur::Site& site);
  // For an effect slot that reads the backdrop: copies the whole target, calls the hook in its
  // backdrop phase and reopens the pass; none when the pass cannot be split.
  std::shared_ptr<gpu::TextureView> split_for_backdrop(Renderer& renderer, std::uint32_t index,
                                                       const Instance& record,
                                                       gpu::TextureFormat format,
                                                       std::array<float, 2> origin,
                                                       std::array<std::uint32_t, 2> size,
                                                       bool isolated, EffectHook& hook);
  // Ends the pass.
  void end();

 private:
  const BackdropCopy* open_split(Renderer& renderer, gpu::TextureFormat format, bool isolated);
  void reopen(std::array<std::uint32_t, 2> size, bool isolated);

  gpu::CommandEncoder* encoder_ = nullptr;
  std::unique_ptr<gpu::RenderPass> owned_;
  gpu::RenderPass* current_ = nullptr;
  Target target_;
  std::optional<gpu::PassTimestampWrites> timestamps_;
  std::optional<Scissor> scissor_;
};

// The effect identifier of an effect slot record.
std::uint32_t effect_id(const Instance& record);

}  // namespace quarl::render::pass
