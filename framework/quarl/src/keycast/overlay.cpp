/*
 * Builds the key-cast elements and drives them from a private runtime. On each frame the overlay
 * drops expired caps and ripples from its own lists, copies what remains into a new Scene, and
 * hands that to the runtime only if it differs; view then turns the Scene into elements. Leaving
 * the Scene is what starts an element's exit transition, so the lists decide when things go and
 * grows_in decides how.
 */
#include "keycast/overlay.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "runtime/runtime.h"
#include "text/text_system.h"

namespace quarl::input::keycaps {
namespace {

using color::Color;
using el::El;
using quarl_layout::style::Align;
using quarl_motion::transition::Transition;

constexpr float kEdge = 24;

struct Look {
  Color fill, border, shadow, text;
};
constexpr Look kLight{{0.9703f, 0.9703f, 0.9703f, 0.96f},
                      {0, 0, 0, 0.12f},
                      {0, 0, 0, 0.18f},
                      {0.008f, 0.008f, 0.008f, 1}};
constexpr Look kDark{
    {0.010648f, 0.010648f, 0.010648f, 0.96f}, {1, 1, 1, 0.16f}, {0, 0, 0, 0.4f}, {1, 1, 1, 1}};

Transition grows_in(float enter_scale, float exit_scale) {
  Transition t;
  t.enter_spring = {0.3f, 0.0f};
  t.exit_spring = {0.24f, 0.0f};
  t.enter.opacity = 0;
  t.enter.scale = enter_scale;
  t.exit.opacity = 0;
  t.exit.scale = exit_scale;
  return t;
}

// The caps box placed 24 points from the corner's two edges; top and bottom centre it.
El caps_box(std::uint8_t corner) {
  // Corners 0 to 2 lie at the bottom and 3 to 5 at the top. Corner 5 gives side 2, so the box is
  // pinned 24 from the top and right; corner 1 is pinned to both sides at 0 and 24 from the
  // bottom.
  const bool top = corner >= 3;
  const std::uint8_t side = corner % 3;  // left, centre, right
  const std::optional<float> edge = kEdge;
  const std::optional<float> none;
  const std::optional<float> zero = 0.0f;
  El box = El().gap(8).pin(side == 0   ? edge
                           : side == 1 ? zero
                                       : none,
                           top ? edge : none,
                           side == 2   ? edge
                           : side == 1 ? zero
                                       : none,
                           top ? none : edge);
  if (side == 1) box.style_mut().set_justify_content(Align{0, Align::kCenter});
  return box;
}

}  // namespace

El cap(std::uint64_t id, std::string_view label, bool dark) {
  const Look& look = dark ? kDark : kLight;
  tok::Font font;
  font.size = 18;
  font.weight = 600;
  return El()
      .key("cap-" + std::to_string(id))
      .px(12)
      .py(6)
      .rounded(9)
      .border(look.border, 1)
      .box_shadow({look.shadow, {0, 4, 14, 0}, false})
      .fill(look.fill)
      .transition(grows_in(0.85f, 1))
      .child(el::text(label).font(std::move(font)).color(look.text));
}

// Position is shifted by half the size: a press at (100, 50) puts the box at (86, 36).
El ripple(std::uint64_t id, float x, float y) {
  return El()
      .key("ripple-" + std::to_string(id))
      .absolute(x - 14, y - 14)
      .size(28, 28)
      .rounded(14)
      .fill({0.125f, 0.125f, 0.125f, 0.3f})
      .border({1, 1, 1, 0.95f}, 2)
      .box_shadow({{0, 0, 0, 0.55f}, {0, 0, 6, 0}, false})
      .transition(grows_in(0.4f, 2.2f));
}

El view(const Scene& scene, const runtime::ViewContext&) {
  std::vector<El> caps;
  for (const auto& [id, label] : scene.caps) caps.push_back(cap(id, label, scene.dark));
  El root = El().w_full().h_full().child(caps_box(scene.corner).children(std::move(caps)));
  for (const SceneRipple& r : scene.ripples) root = std::move(root).child(ripple(r.id, r.x, r.y));
  return root;
}

Overlay::Overlay(std::optional<std::uint8_t> corner, Theme theme, bool ripples, float width,
                 float height, float scale)
    : theme_(theme) {
  Scene scene;
  // Without a corner the 0 is only a filler: keycaps_ stays empty, so frame adds no caps.
  scene.corner = corner.value_or(0);
  // Auto starts light here; the first frame call sets the application's real theme.
  scene.dark = theme == Theme::Dark;
  runtime_ = std::make_unique<runtime::Runtime>(
      runtime::Runtime::create(std::move(scene), view, 0, width, height, scale));
  if (corner) keycaps_ = Keycaps{};
  if (ripples) ripples_ = Ripples{};
}

Overlay::Overlay(Overlay&&) noexcept = default;
Overlay& Overlay::operator=(Overlay&&) noexcept = default;
Overlay::~Overlay() = default;

const Scene& Overlay::scene() const { return runtime_->app_state().as<Scene>(); }

void Overlay::frame(bool app_is_dark, double time) {
  // A copy, because scene() refers to the runtime's live state and the edits must be compared with
  // it below.
  Scene next = scene();
  next.dark = theme_ == Theme::Auto ? app_is_dark : theme_ == Theme::Dark;
  if (keycaps_) {
    // A cap stamped 10.0 is still shown at 11.4 and gone at 11.5.
    std::erase_if(keycaps_->caps, [&](const Cap& c) { return time - c.time >= 1.5; });
    // Drops from the front: of five caps the first two go. The size test keeps end() - 3 inside
    // the list.
    if (keycaps_->caps.size() > 3) {
      keycaps_->caps.erase(keycaps_->caps.begin(), keycaps_->caps.end() - 3);
    }
    next.caps.clear();
    for (const Cap& c : keycaps_->caps) next.caps.emplace_back(c.id, c.label());
  }
  if (ripples_) {
    // A ripple stays only 0.12 seconds; its growth to 2.2 and its fade happen in the exit
    // transition afterwards.
    std::erase_if(ripples_->list, [&](const Ripple& r) { return time - r.time >= 0.12; });
    next.ripples.clear();
    for (const Ripple& r : ripples_->list) next.ripples.push_back({r.id, r.x, r.y});
  }
  if (next != scene()) {
    runtime_->update_if([&](runtime::AppState& state, el::tx::Tx&) {
      state.as<Scene>() = std::move(next);
      return true;
    });
    ++scene_changes_;
  }
  // The first frame, or a time that runs backwards, advances by 0 rather than a negative step. The
  // runtime is run even when the scene is unchanged, so that transitions keep moving.
  const double dt = last_frame_ ? std::max(0.0, time - *last_frame_) : 0.0;
  last_frame_ = time;
  runtime_->frame(dt);
}

}  // namespace quarl::input::keycaps
