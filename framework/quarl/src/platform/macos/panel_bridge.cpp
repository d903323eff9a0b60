/*
 * Bridge::new_kind patches the window's class through install(), then enters the window in WINDOWS
 * and, with a pointer state, the view in VIEWS. From then on a forwarded message looks its
 * receiver up with source() and goes either to the panel or to super_call(). Patched methods stay
 * on the class, while the map entries belong to single objects and go with the Bridge, after which
 * the forwards act like plain inheritance for that window. reattach() repairs a panel whose
 * content view was taken away and notes it in LOST.
 */
#include "platform/macos/panel_bridge.h"

#include <algorithm>

#include "quarl_base/fatal.h"

namespace quarl::platform::macos::panel_bridge {

using appkit::Args;
using appkit::as_bool;
using appkit::as_id;
using appkit::as_point;
using appkit::as_rect;
using appkit::Caller;
using appkit::Class;
using appkit::Id;
using appkit::Imp;
using appkit::Object;
using appkit::send;
using appkit::Value;

// Classes are shared by the whole process while WINDOWS and VIEWS are per thread, so this list
// carries its own mutex.
Installed& INSTALLED() {
  static Installed installed;
  return installed;
}

const std::vector<Caller>& IMAGES() {
  static const std::vector<Caller> own{Caller::Framework};
  return own;
}

bool from_quarl(Caller caller) {
  const auto& own = IMAGES();
  return std::find(own.begin(), own.end(), caller) != own.end();
}

// Climbs from the receiver's current class, since the object may belong to a subclass of the
// patched one. The lock ends on return, before the caller runs a method: the mutex is not
// recursive, and a nested forward would deadlock on it.
Class* base(const Object& receiver) {
  Installed& installed = INSTALLED();
  std::lock_guard lock(installed.mutex);
  for (const Class* c = receiver.cls(); c; c = c->superclass())
    for (const auto& [cls, super] : installed.classes)
      if (cls == c) return super;
  fatal(
      "internal error: entered unreachable code: Quarl's forwards only run on classes it "
      "installed them into");
}

// The result points into WINDOWS and dies with the entry. The map is thread-local, so on another
// thread a bridged window looks unbridged.
const Source* source(Object& window) {
  const auto it = WINDOWS.find(&window);
  return it == WINDOWS.end() ? nullptr : &it->second;
}

namespace {

// The superclass's own answer for a receiver of a patched class.
Value super_call(Object& self, std::string_view selector, const Args& args, Caller caller) {
  // The lookup starts above the patched class; starting at self's own class would find the forward
  // again and recurse.
  Class* super = base(self);
  const appkit::Method* m = super->resolve(selector);
  if (!m) fatal("unrecognized selector sent to superclass: " + std::string(selector));
  return m->imp(self, *super->definer(selector), args, caller);
}

enum class When : std::uint8_t {
  BridgedOwn,   // bridged and the framework asks
  Bridged,      // any bridged window
  Adopted,      // the panel adopted the window
  AdoptedOwn,   // adopted and the framework sends it
  AdoptedBoth,  // adopted: the panel and the window's own superclass
};

Imp forward(std::string selector, When when) {
  return [selector, when](Object& self, const Class&, const Args& args, Caller caller) -> Value {
    const Source* s = source(self);
    bool to_panel = false;
    if (s) {
      switch (when) {
        case When::BridgedOwn:
          to_panel = from_quarl(caller);
          break;
        case When::Bridged:
          to_panel = true;
          break;
        case When::Adopted:
        case When::AdoptedBoth:
          to_panel = s->adopted;
          break;
        // For example, setFrameOrigin: on an adopted window reaches the panel when the framework
        // sends it, but the superclass when the kit does.
        case When::AdoptedOwn:
          to_panel = s->adopted && from_quarl(caller);
          break;
      }
    }
    if (!to_panel) return super_call(self, selector, args, caller);
    // Answered from the entry, not the panel, so the framework still gets the view while the panel
    // has lost it.
    if (selector == "contentView") return s->view;
    // Copied: the send may drop the window's entry.
    const Id panel = s->panel;
    Value answer = send(panel, selector, args, caller);
    // The superclass runs second and its answer is discarded. This works even if the send dropped
    // the entry, because super_call goes by class.
    if (when == When::AdoptedBoth) super_call(self, selector, args, caller);
    return answer;
  };
}

// The fifteen forwards, in their order.
std::vector<std::pair<std::string, Imp>> window_forwards() {
  // The first six apply to any bridge. The others need adoption, so otherwise the window keeps its
  // own frame, key state and setters.
  const std::vector<std::pair<std::string, When>> table{
      {"contentView", When::BridgedOwn},
      {"isVisible", When::Bridged},
      {"occlusionState", When::Bridged},
      {"backingScaleFactor", When::Bridged},
      {"screen", When::Bridged},
      {"invalidateCursorRectsForView:", When::Bridged},
      {"frame", When::Adopted},
      {"isKeyWindow", When::Adopted},
      {"inLiveResize", When::Adopted},
      {"setFrame:display:", When::AdoptedOwn},
      {"setFrameOrigin:", When::AdoptedOwn},
      {"setContentSize:", When::AdoptedOwn},
      {"setTitle:", When::AdoptedBoth},
      {"setLevel:", When::AdoptedOwn},
      {"setIgnoresMouseEvents:", When::AdoptedOwn},
  };
  std::vector<std::pair<std::string, Imp>> out;
  for (const auto& [selector, when] : table) out.emplace_back(selector, forward(selector, when));
  return out;
}

}  // namespace

bool install(Class* cls, Class* base_class,
             const std::vector<std::pair<std::string, Imp>>& methods) {
  Installed& installed = INSTALLED();
  std::lock_guard lock(installed.mutex);
  // A class already listed is accepted without comparing methods, so each class must be used with
  // one set of methods.
  for (const auto& [c, super] : installed.classes)
    if (c == cls) return true;
  // Patching the base class itself would reach every window or view derived from it, and a root
  // class has no superclass to fall back on.
  if (!cls || cls == base_class || !cls->superclass()) return false;
  Class* super = cls->superclass();
  // Only methods the class inherits unchanged: its own would be replaced behind its back.
  for (const auto& [selector, imp] : methods) {
    // The same Method found from the class and from its superclass means there is no override
    // between them. All are checked before the first is added, so a refusal here leaves the class
    // untouched.
    const appkit::Method* own = cls->resolve(selector);
    if (!own || own != super->resolve(selector)) return false;
  }
  installed.classes.emplace_back(cls, super);
  for (const auto& [selector, imp] : methods)
    if (!cls->add_method(selector, super->resolve(selector)->types, imp)) return false;
  return true;
}

Value hit_test(Object& view, const Class&, const Args& args, Caller caller) {
  const auto it = VIEWS.find(&view);
  if (it == VIEWS.end()) return super_call(view, "hitTest:", args, caller);
  const PointerState& pointer = *it->second;
  // The kit passes hitTest: a point in the superview's coordinates, while regions are relative to
  // the view.
  const appkit::Point p =
      as_point(send(view, "convertPoint:fromView:",
                    {args.empty() ? Value{} : args[0], as_id(send(view, "superview"))}));
  const appkit::Rect bounds = as_rect(send(view, "bounds"));
  const float x = float(p.x - bounds.origin.x);
  // Regions count down from the top. In an unflipped view with origin 0 and height 200, p.y = 150
  // becomes y = 50.
  const float y = as_bool(send(view, "isFlipped"))
                      ? float(p.y - bounds.origin.y)
                      : float(bounds.origin.y + bounds.size.height - p.y);
  // A captured press keeps hitting the view after the pointer has left the regions. The empty Id
  // below means nothing was hit.
  if (pointer.captured || pointer.input == OverlayInput::All ||
      (pointer.input == OverlayInput::Regions && in_regions(pointer.regions, x, y)))
    return super_call(view, "hitTest:", args, caller);
  return Id{};
}

// Both installs precede the map writes, so a failure leaves the window unbridged and any forwards
// already added just call the superclass.
std::optional<Bridge> Bridge::new_kind(const Id& window, const Id& panel, const Id& view,
                                       std::shared_ptr<PointerState> pointer, bool adopted) {
  if (!window || !panel || !view) return std::nullopt;
  if (!install(window->cls(), appkit::class_named("NSWindow"), window_forwards()))
    return std::nullopt;
  // Remembered now because the pointer is moved into VIEWS before the bridge is filled in.
  const bool with_pointer = pointer != nullptr;
  if (with_pointer &&
      !install(view->cls(), appkit::class_named("NSView"), {{"hitTest:", panel_bridge::hit_test}}))
    return std::nullopt;
  WINDOWS[window.get()] = Source{view, panel, adopted};
  if (with_pointer) VIEWS[view.get()] = std::move(pointer);
  Bridge b;
  b.hit_test = with_pointer;
  b.view = view;
  b.window = window;
  return b;
}

// Moving a bool only copies it, so it is cleared by hand to keep the source from erasing the VIEWS
// entry.
Bridge::Bridge(Bridge&& other) noexcept
    : hit_test(other.hit_test), view(std::move(other.view)), window(std::move(other.window)) {
  other.hit_test = false;
}

Bridge& Bridge::operator=(Bridge&& other) noexcept {
  if (this != &other) {
    // The old entries go first; once the members are overwritten, nothing would know their keys.
    drop();
    hit_test = other.hit_test;
    view = std::move(other.view);
    window = std::move(other.window);
    other.hit_test = false;
  }
  return *this;
}

Bridge::~Bridge() { drop(); }

void Bridge::drop() {
  if (window) {
    const auto it = WINDOWS.find(window.get());
    if (it != WINDOWS.end()) {
      // The panel is known only through the entry, so LOST is cleared before the entry is erased.
      LOST.erase(it->second.panel.get());
      WINDOWS.erase(it);
    }
  }
  if (hit_test && view) VIEWS.erase(view.get());
  hit_test = false;
  window.reset();
  view.reset();
}

bool reattach(const Id& panel) {
  if (!panel) return false;
  const auto it = std::find_if(WINDOWS.begin(), WINDOWS.end(),
                               [&](const auto& e) { return e.second.panel == panel; });
  if (it == WINDOWS.end()) return false;
  const Id view = it->second.view;
  const Id content = as_id(send(panel, "contentView"));
  // Both directions must agree: the panel names the view as its content, and the view reports the
  // panel as its window.
  if (content == view && as_id(send(view, "window")) == panel) return false;
  // The layer's window's own content view, asked past the forwards.
  Object& window = *it->first;
  // The contentView forward would answer with the view from the entry whether or not the window
  // really holds it.
  if (as_id(super_call(window, "contentView", {}, Caller::Framework)) == view)
    send(window, "setContentView:", {Id{}});
  send(view, "removeFromSuperview");
  // The panel can still name a view that has left it; clearing first makes the next
  // setContentView: a real change.
  if (content == view) send(panel, "setContentView:", {Id{}});
  send(panel, "setContentView:", {view});
  // A view taken out of its window loses first responder status, so a key panel must hand it back
  // for key events to arrive.
  if (as_bool(send(panel, "isKeyWindow"))) send(panel, "makeFirstResponder:", {view});
  LOST.insert(panel.get());
  return true;
}

}  // namespace quarl::platform::macos::panel_bridge
