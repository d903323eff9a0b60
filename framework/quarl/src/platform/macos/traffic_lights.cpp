/*
 * place() records an offset in SPOTS and moves the buttons through place_in(), which also switches
 * the two title-bar views to generated classes. Those classes run layout() on each layout pass,
 * which looks the offset up again and calls place_in(). PLACING keeps a layout pass set off by the
 * placing itself from starting another.
 */
#include "platform/macos/traffic_lights.h"

#include <string>

#include "quarl_base/fatal.h"

namespace quarl::platform::macos::traffic_lights {

using appkit::Args;
using appkit::as_id;
using appkit::as_int;
using appkit::as_rect;
using appkit::Caller;
using appkit::Class;
using appkit::Id;
using appkit::Object;
using appkit::send;
using appkit::Value;

namespace {

constexpr std::int64_t kFullScreen = 1 << 14;

// Searches upward, so a view whose class was later subclassed still counts as switched.
const Class* placing_class(const Class* cls) {
  for (const Class* c = cls; c; c = c->superclass())
    if (c->name().starts_with(kPrefix)) return c;
  return nullptr;
}

Value layout(Object& self, const Class&, const Args& args, Caller caller) {
  const Class* own = placing_class(self.cls());
  if (!own || !own->superclass()) fatal("Quarl traffic-light view has a superclass");
  // Relative to the placing class, not self's class: from a subclass of it, the superclass would
  // be this method again.
  appkit::send_super(*own, self, "layout", args, caller);
  if (PLACING) return Value{};
  const Id window = as_id(send(self, "window"));
  if (!window) return Value{};
  const auto it = SPOTS.find(window.get());
  if (it != SPOTS.end()) place_in(window, it->second.first, it->second.second);
  return Value{};
}

}  // namespace

// Only remembers the key; the entry itself is written by place().
std::optional<Spot> Spot::make(const Id& view) {
  const Id window = view ? as_id(send(view, "window")) : Id{};
  if (!window) return std::nullopt;
  return Spot(window.get());
}

Spot::~Spot() {
  if (window_) SPOTS.erase(window_);
}

void place(const Id& view, float x, float y) {
  const Id window = view ? as_id(send(view, "window")) : Id{};
  if (!window) return;
  // Recorded before placing, so an offset given in full screen is still there for a later layout
  // pass.
  SPOTS[window.get()] = {double(x), double(y)};
  place_in(window, x, y);
}

// The view must not be null. One class is made per original class name and reused by further
// views.
void hold(const Id& view) {
  if (placing_class(view->cls())) return;
  const std::string name = std::string(kPrefix) + view->cls()->name();
  Class* cls = appkit::class_named(name);
  if (!cls) {
    cls = appkit::allocate_class(view->cls(), name);
    if (!cls) fatal("register Quarl traffic-light view");
    cls->add_method("layout", "v@:", layout);
  }
  view->set_class(cls);
}

void place_in(const Id& window, double x, double y) {
  if (!window || (as_int(send(window, "styleMask")) & kFullScreen)) return;
  const Id close = as_id(send(window, "standardWindowButton:", {std::int64_t(0)}));
  const Id mini = as_id(send(window, "standardWindowButton:", {std::int64_t(1)}));
  const Id zoom = as_id(send(window, "standardWindowButton:", {std::int64_t(2)}));
  if (!close || !mini || !zoom) return;
  const Id bar = as_id(send(close, "superview"));
  const Id container = bar ? as_id(send(bar, "superview")) : Id{};
  if (!container) return;
  // Reached only once all buttons and both enclosing views exist, so an incomplete title bar is
  // left as it was.
  hold(bar);
  hold(container);
  if (PLACING) return;
  PLACING = true;
  const appkit::Rect c = as_rect(send(close, "frame"));
  // The gap between the first two buttons is reused for the third: with x = 12 and a gap of 20
  // they land at 12, 32 and 52.
  const double spacing = as_rect(send(mini, "frame")).origin.x - c.origin.x;
  // Leaves y points above and below the buttons. With y = 10 and 14-point buttons the container is
  // 34 high, and in a 600-point window its origin is at 566.
  const double height = 2 * y + c.size.height;
  const appkit::Rect box = as_rect(send(container, "frame"));
  const double window_height = as_rect(send(window, "frame")).size.height;
  send(container, "setFrame:",
       {appkit::Rect{{box.origin.x, window_height - height}, {box.size.width, height}}});
  send(close, "setFrameOrigin:", {appkit::Point{x, y}});
  send(mini, "setFrameOrigin:", {appkit::Point{x + spacing, y}});
  send(zoom, "setFrameOrigin:", {appkit::Point{x + 2 * spacing, y}});
  PLACING = false;
}

}  // namespace quarl::platform::macos::traffic_lights
