/*
 * Shows AppKit material views beneath a window's Metal layer and keeps them in step with the
 * frames drawn above. For each frame, update() decides whether materials are attached and
 * present() then matches views to requests through sync() inside a Core Animation transaction. The
 * presenting flag is shared with the window's pacing and the live-resize observer, so the layer
 * leaves transaction mode only when none of its three reasons holds. Views are hidden by zero
 * opacity and reused, because sync() prefers an existing slot to a new view.
 */
#include "system_material/macos.h"

#include <algorithm>
#include <string>

#include "platform/macos/geometry.h"

namespace quarl::system_material::macos {

using appkit::Args;
using appkit::as_id;
using appkit::Caller;
using appkit::Class;
using appkit::Id;
using appkit::Object;
using appkit::send;
using appkit::Value;

namespace {

constexpr std::int64_t kWidthHeightSizable = 18;
constexpr std::int64_t kPopover = 6;
constexpr std::int64_t kBehindWindow = 0;
constexpr std::int64_t kActive = 1;

bool is_legacy(const Request& r, Mode mode) {
  // A kit without the glass class falls back to the legacy view whatever the request asks for, so
  // requests and slots are matched by the kind that can really be shown.
  return mode == Mode::Legacy || r.material == Kind::Legacy ||
         !appkit::class_named("NSGlassEffectView");
}

// A new hidden material view of the kind in the host; nil when the kit lacks its class.
Id make_view(bool legacy, const Id& host) {
  Id view = appkit::make(appkit::class_named(legacy ? "NSVisualEffectView" : "NSGlassEffectView"));
  if (!view) return {};
  send(view, "initWithFrame:", {appkit::Rect{}});
  send(view, "setWantsLayer:", {true});
  if (legacy) {
    send(view, "setMaterial:", {kPopover});
    send(view, "setBlendingMode:", {kBehindWindow});
    send(view, "setState:", {kActive});
    // The legacy view is rounded through its layer, and a layer's corner radius clips its contents
    // only when it masks to bounds. The glass view takes its radius directly.
    send(as_id(send(view, "layer")), "setMasksToBounds:", {true});
  } else {
    send(view, "setStyle:", {std::int64_t(0)});
  }
  // The view enters the window transparent because it has no rectangle yet; sync() gives it
  // opacity and frame within the same transaction.
  send(view, "setAlphaValue:", {0.0});
  send(host, "addSubview:", {view});
  send(view, "displayIfNeeded");
  return view;
}

}  // namespace

Class* host_class() {
  static Class* const cls = [] {
    // The Objective-C runtime registers a class name once, so an existing class is reused. The
    // static keeps the outcome, a null one included.
    if (Class* c = appkit::class_named("QuarlMaterialHost")) return c;
    Class* c = appkit::allocate_class(appkit::class_named("NSView"), "QuarlMaterialHost");
    if (!c) return c;
    // A flipped view has its origin at the top left, so request origins need scaling but no
    // vertical mirroring.
    c->add_method("isFlipped",
                  "c@:", [](Object&, const Class&, const Args&, Caller) { return Value{true}; });
    // Clicks go to the window's own content.
    c->add_method("hitTest:", "@@:{CGPoint=dd}",
                  [](Object&, const Class&, const Args&, Caller) { return Value{Id{}}; });
    return c;
  }();
  return cls;
}

std::shared_ptr<gpu::Layer> metal_layer(const gpu::Surface& surface) { return surface.layer(); }

Materials Materials::make() {
  Materials m;
  m.mode = system_material::mode();
  // Held by shared_ptr because the resize observer keeps the flag too, and its address must
  // survive a move of Materials.
  m.flag = std::make_shared<PresentFlag>();
  return m;
}

Materials::~Materials() {
  if (observer) appkit::remove_observer(observer);
  if (host) send(host, "removeFromSuperview");
}

bool Materials::update(bool translucent, bool has_requests, const Id& view,
                       const std::shared_ptr<gpu::Layer>& surface_layer) {
  if (attached) {
    // While requests keep coming, an attached window stays as it is and later view or layer
    // arguments are ignored. Without requests it detaches here, and the next present() hides the
    // views still shown.
    if (has_requests) return false;
    attached = false;
    flag->materials = false;
    flag->apply(layer.get());
    return false;
  }
  if (!translucent || !has_requests || mode == Mode::Off || !view || !surface_layer) return false;
  // Unsynced mode leaves the layer presenting outside transactions, matching the order of commit
  // and frame in present().
  if (mode != Mode::Unsynced) {
    flag->materials = true;
    flag->apply(surface_layer.get());
  }
  content = view;
  if (layer != surface_layer || !metal) {
    metal = appkit::make(appkit::class_named("CAMetalLayer"));
    // A weak reference, so the kit's object does not keep the GPU layer alive.
    if (metal) metal->ivar = std::weak_ptr<gpu::Layer>(surface_layer);
  }
  layer = surface_layer;
  attached = true;
  return true;
}

void Materials::present(std::span<const Request> requests, double scale,
                        const std::function<void()>& present_frame) {
  if (!attached) {
    // After detaching, one more synced frame with no requests is needed to hide the views; from
    // then on frames are presented directly.
    const bool any_shown =
        std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return s.shown; });
    if (!any_shown) return present_frame();
    requests = {};
  }
  const Id transaction = appkit::make(appkit::class_named("CATransaction"));
  if (transaction) {
    send(transaction, "begin");
    // Without this, Core Animation would animate changes of layer properties and the views would
    // trail behind the frame.
    send(transaction, "setDisableActions:", {true});
  }
  sync(requests, scale);
  if (mode == Mode::Unsynced) {
    send(transaction, "commit");
    present_frame();
  } else {
    // The frame is presented before the commit, so the transaction carries both the moved views
    // and the new drawable to the screen. The unsynced branch commits the views first and lets the
    // frame follow by itself.
    present_frame();
    send(transaction, "commit");
  }
}

void Materials::sync(std::span<const Request> requests, double scale) {
  // Requests beyond kMaxRequests are dropped from the end.
  requests = requests.first(std::min(requests.size(), kMaxRequests));
  const bool any_shown =
      std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return s.shown; });
  if (requests.empty() && !any_shown) return;
  if (!content) return;
  if (!host) {
    Class* cls = host_class();
    if (!cls) return;
    host = appkit::make(cls);
    send(host, "initWithFrame:", {send(content, "bounds")});
    send(host, "setAutoresizingMask:", {kWidthHeightSizable});
    send(host, "setWantsLayer:", {true});
    send(content, "addSubview:positioned:relativeTo:", {host, std::int64_t(-1), Id{}});
  }
  const Id content_layer = as_id(send(content, "layer"));
  const Id host_layer = as_id(send(host, "layer"));
  if (content_layer && host_layer && metal) {
    const Id below = as_id(send(content_layer, "sublayers"));
    // Inserted only when absent, so the layer tree is not rearranged on every frame.
    if (!below ||
        appkit::as_int(send(below, "indexOfObjectIdenticalTo:", {metal})) == appkit::kNotFound)
      send(content_layer, "insertSublayer:above:", {metal, host_layer});
    send(metal, "setZPosition:", {1.0});
  }
  std::vector<std::pair<bool, std::optional<std::uint64_t>>> have;
  for (const Slot& s : slots) have.emplace_back(s.legacy, s.key);
  std::vector<std::pair<bool, std::uint64_t>> want;
  for (const Request& r : requests) want.emplace_back(is_legacy(r, mode), r.key);
  const auto chosen = assign(have, want);

  std::vector<bool> used(slots.size(), false);
  // Requests come in device pixels and views take points: at scale 2 an origin of 100 becomes 50.
  // The floor avoids dividing by zero.
  const double points = std::max(scale, 0.001);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    std::size_t index = 0;
    if (chosen[i]) {
      index = *chosen[i];
    } else {
      Id view = make_view(want[i].first, host);
      if (!view) continue;
      slots.push_back(Slot{
          std::nullopt, false, 0, {}, {}, 0, std::nullopt, view, want[i].first, !want[i].first});
      used.push_back(false);
      index = slots.size() - 1;
    }
    used[index] = true;
    // Taken only after the push_back above, which may move the slots and would leave an earlier
    // reference dangling.
    Slot& s = slots[index];
    s.key = r.key;
    const double alpha = std::clamp(double(r.opacity), 0.0, 1.0);
    // Hiding sends opacity 0 but leaves s.alpha at its old value. A slot hidden at 1.0 and reused
    // at 1.0 would look unchanged, so a slot that was not shown is always sent its opacity.
    if (!s.shown || s.alpha != alpha) send(s.view, "setAlphaValue:", {alpha});
    s.alpha = alpha;
    const std::array<double, 2> origin{r.origin[0] / points, r.origin[1] / points};
    const std::array<double, 2> size{r.size[0] / points, r.size[1] / points};
    const double radius = r.radius / points;
    const CornerCurve curve = r.continuous ? CornerCurve::Continuous : CornerCurve::Circular;
    // A new slot has no curve, so this test is always true for it and its first frame and radius
    // are sent even when they are zero.
    if (s.curve != curve || s.origin != origin || s.size != size || s.radius != radius) {
      send(s.view, "setFrame:", {appkit::Rect{{origin[0], origin[1]}, {size[0], size[1]}}});
      if (s.glass) {
        send(s.view, "setCornerRadius:", {radius});
      } else {
        const Id view_layer = as_id(send(s.view, "layer"));
        send(view_layer, "setCornerRadius:", {radius});
        send(view_layer, "setCornerCurve:",
             {std::string(curve == CornerCurve::Continuous ? "continuous" : "circular")});
      }
      send(s.view, "layoutSubtreeIfNeeded");
      send(s.view, "displayIfNeeded");
    }
    s.origin = origin;
    s.size = size;
    s.radius = radius;
    s.curve = curve;
    s.shown = true;
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (used[i] || !slots[i].shown) continue;
    send(slots[i].view, "setAlphaValue:", {0.0});
    slots[i].shown = false;
    // Without its key the slot no longer wins the same-key pass of assign(), but stays free for a
    // request of its kind.
    slots[i].key.reset();
  }
  // One hidden spare of each kind is kept.
  for (std::size_t i = slots.size(); i-- > 1;) {
    if (slots[i].shown) continue;
    const bool spare_before =
        std::any_of(slots.begin(), slots.begin() + std::ptrdiff_t(i),
                    [&](const Slot& s) { return !s.shown && s.legacy == slots[i].legacy; });
    if (!spare_before) continue;
    send(slots[i].view, "removeFromSuperview");
    slots.erase(slots.begin() + std::ptrdiff_t(i));
  }
}

void Materials::set_live(const Id& view, const std::shared_ptr<gpu::Layer>& surface_layer,
                         bool live) {
  if (live && !observer) {
    const Id window = view ? as_id(send(view, "window")) : Id{};
    if (window && surface_layer) {
      std::weak_ptr<gpu::Layer> weak = surface_layer;
      // Added once, when a live resize first starts with a window and a layer. The callback
      // captures the flag and a weak layer instead of this, since Materials may move and the layer
      // may be gone by then.
      observer = appkit::add_observer(
          "NSWindowDidEndLiveResizeNotification", window, [shared = flag, weak] {
            shared->live = false;
            // live was just cleared, so only the other two reasons are left to keep transactions
            // on.
            const bool wanted = shared->host || shared->materials;
            if (wanted != shared->applied) {
              if (auto l = weak.lock()) platform::macos::present_with_transaction(l.get(), wanted);
            }
            shared->applied = wanted;
          });
    }
  }
  flag->live = live;
  flag->apply(surface_layer.get());
}

}  // namespace quarl::system_material::macos
