/*
 * Stands in for the Objective-C runtime and the window kit with a class table built on first use,
 * whose methods are closures over string-keyed properties. A send looks the selector up along the
 * superclass chain and hands the closure its receiver and the class that defines the method, from
 * which an override can go on with send_super. The kit record in the same registry holds screens,
 * monitors, observers and injected failures, and logs window sends, transactions and animations.
 * Animations and their completions are driven by hand, so tests decide when a completion runs.
 */
#include "platform/appkit/objc.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <utility>

#include "quarl_base/fatal.h"

namespace quarl::platform::appkit {

// The nearest class wins, so a method on a subclass hides the one it would inherit. Null means
// that no class in the chain answers the selector.
const Method* Class::resolve(std::string_view selector) const {
  for (const Class* c = this; c; c = c->super_) {
    const auto it = c->methods_.find(selector);
    if (it != c->methods_.end()) return &it->second;
  }
  return nullptr;
}

// Finds the class whose table holds the method that resolve returns. Closures need it for
// send_super: starting from the receiver's class instead could find the same override again when
// the receiver is of a further subclass.
const Class* Class::definer(std::string_view selector) const {
  for (const Class* c = this; c; c = c->super_)
    if (c->methods_.contains(selector)) return c;
  return nullptr;
}

// Looks at this class's own table alone. An inherited selector can therefore be added and
// overrides the superclass's, while a second add to the same class answers false and leaves the
// first closure in place.
bool Class::add_method(std::string_view selector, std::string types, Imp imp) {
  if (methods_.contains(selector)) return false;
  methods_.emplace(std::string(selector), Method{std::move(types), std::move(imp)});
  return true;
}

// Hands back the closure it displaced, so that the caller can chain to it. An empty result means
// this class had no entry of its own, though a superclass may have one. An existing entry keeps
// its type string; a new one gets an empty string.
Imp Class::replace_method(std::string_view selector, Imp imp) {
  const auto it = methods_.find(selector);
  if (it == methods_.end()) {
    methods_.emplace(std::string(selector), Method{std::string(), std::move(imp)});
    return {};
  }
  return std::exchange(it->second.imp, std::move(imp));
}

// A shallow copy: the property map is duplicated, but an object held in a property is shared
// between the original and the copy.
Id Object::copy() const {
  auto out = std::make_shared<Object>(isa_);
  out->props_ = props_;
  out->ivar = ivar;
  return out;
}

bool Class::is_kind_of(const Class* other) const {
  for (const Class* c = this; c; c = c->super_)
    if (c == other) return true;
  return false;
}

// Points at the stored value itself, so a caller can change it in place. A key that was put with
// an empty Value is still found; null means it was not put.
Value* Object::find(std::string_view key) {
  const auto it = props_.find(key);
  return it == props_.end() ? nullptr : &it->second;
}

// A missing key and one holding an empty Value read the same, so putting Value{} is enough to
// clear a property.
Value Object::get(std::string_view key) const {
  const auto it = props_.find(key);
  return it == props_.end() ? Value{} : it->second;
}

void Object::put(std::string_view key, Value value) {
  const auto it = props_.find(key);
  if (it != props_.end())
    it->second = std::move(value);
  else
    props_.emplace(std::string(key), std::move(value));
}

// Takes a bool or an integer; a double, even 1.0, reads as false. The converters below likewise
// answer zero or an empty value for a kind they do not accept, so an unset property can be read
// without a check.
bool as_bool(const Value& v) {
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
  return false;
}
std::int64_t as_int(const Value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  return 0;
}
double as_double(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return double(*i);
  return 0;
}
Rect as_rect(const Value& v) {
  const auto* r = std::get_if<Rect>(&v);
  return r ? *r : Rect{};
}
Point as_point(const Value& v) {
  const auto* p = std::get_if<Point>(&v);
  return p ? *p : Point{};
}
Size as_size(const Value& v) {
  const auto* s = std::get_if<Size>(&v);
  return s ? *s : Size{};
}
// Accepts strong and weak references alike. A weak one whose object has gone reads as nil.
Id as_id(const Value& v) {
  if (const auto* o = std::get_if<Id>(&v)) return *o;
  if (const auto* w = std::get_if<Weak>(&v)) return w->ref.lock();
  return {};
}
std::string as_string(const Value& v) {
  const auto* s = std::get_if<std::string>(&v);
  return s ? *s : std::string{};
}

namespace {

// The map owns classes through unique_ptr, so the raw pointers kept by subclasses and objects stay
// good as it grows. The window pointer repeats the NSWindow entry, which lets send recognise
// windows without a lookup by name.
struct Registry {
  std::map<std::string, std::unique_ptr<Class>, std::less<>> classes;
  std::map<std::string, Id, std::less<>> cursors;
  Kit kit;
  Class* window = nullptr;
};

Registry& registry();

// The name must be new: for one already present, emplace would not keep the new class and the
// returned pointer would dangle. allocate_class checks this before it calls here.
Class* define(Registry& r, const std::string& name, Class* super) {
  auto cls = std::make_unique<Class>(name, super);
  Class* raw = cls.get();
  r.classes.emplace(name, std::move(cls));
  return raw;
}

// A getter of a stored property, with its value when never set.
void getter(Class* c, std::string_view selector, std::string key, Value fallback = {}) {
  // An empty stored Value counts as unset too, so clearing a property brings the fallback back:
  // alphaValue reads 1.0 again.
  c->add_method(selector, "@@:", [key, fallback](Object& self, const Class&, const Args&, Caller) {
    Value v = self.get(key);
    return std::holds_alternative<std::monostate>(v) ? fallback : v;
  });
}
// A setter: its first argument becomes the stored property.
void setter(Class* c, std::string_view selector, std::string key) {
  c->add_method(selector, "v@:@", [key](Object& self, const Class&, const Args& args, Caller) {
    // Arguments after the first are ignored, and a call with none clears the property.
    self.put(key, args.empty() ? Value{} : args[0]);
    return Value{};
  });
}
void constant(Class* c, std::string_view selector, Value value) {
  c->add_method(selector,
                "@@:", [value](Object&, const Class&, const Args&, Caller) { return value; });
}
// A command that stores fixed values.
void effect(Class* c, std::string_view selector, std::vector<std::pair<std::string, Value>> sets) {
  // The values are fixed when the class is defined; arguments, such as the sender given to
  // orderOut:, are ignored.
  c->add_method(selector, "v@:", [sets](Object& self, const Class&, const Args&, Caller) {
    for (const auto& [key, value] : sets) self.put(key, value);
    return Value{};
  });
}
// An initialiser that stores its arguments under the keys and answers the receiver.
void init(Class* c, std::string_view selector, std::vector<std::string> keys) {
  c->add_method(selector, "@@:", [keys](Object& self, const Class&, const Args& args, Caller) {
    // Stops at the shorter list: missing arguments leave their keys unset, and surplus ones are
    // dropped.
    for (std::size_t i = 0; i < keys.size() && i < args.size(); ++i) self.put(keys[i], args[i]);
    return Value{};  // the caller keeps its object: send answers it (see `send`)
  });
}

// setFrameOrigin: keeps the stored frame's size.
void origin_setter(Class* c) {
  c->add_method("setFrameOrigin:", "v@:{CGPoint=dd}",
                [](Object& self, const Class&, const Args& args, Caller) {
                  Rect f = as_rect(self.get("frame"));
                  f.origin = as_point(args.at(0));
                  self.put("frame", f);
                  return Value{};
                });
}

// A view's place in the tree: its superview, its window, its subviews and whether it hides.
void view_hierarchy(Class* view) {
  getter(view, "superview", "superview");
  getter(view, "window", "window");
  setter(view, "setHidden:", "hidden");
  view->add_method("isHiddenOrHasHiddenAncestor",
                   "c@:", [](Object& self, const Class&, const Args&, Caller) {
                     // Begins with the view itself, so its own flag counts, and ends where a
                     // superview is unset or no longer alive.
                     for (Id v = self.self(); v; v = as_id(v->get("superview")))
                       if (as_bool(v->get("hidden"))) return Value{true};
                     return Value{false};
                   });
  // A subview knows its superview and its place (-1 below the others).
  view->add_method("addSubview:", "v@:@", [](Object& self, const Class&, const Args& args, Caller) {
    // The link upwards is weak and the parent records no list of subviews, so adding a view does
    // not keep it alive. The child's window property is not set here either.
    if (Id child = as_id(args.at(0))) child->put("superview", Weak{self.self()});
    return Value{};
  });
  view->add_method("addSubview:positioned:relativeTo:", "v@:@q@",
                   [](Object& self, const Class&, const Args& args, Caller) {
                     if (Id child = as_id(args.at(0))) {
                       child->put("superview", Weak{self.self()});
                       child->put("ordering", args.at(1));
                     }
                     return Value{};
                   });
  view->add_method("removeFromSuperview",
                   "v@:", [](Object& self, const Class&, const Args&, Caller) {
                     self.put("superview", Value{});
                     // The window is read before the property is cleared below. If this view is
                     // its content view, the window must let go of it as well, or it would still
                     // hold a view that names no window.
                     if (Id w = as_id(self.get("window"))) {
                       if (as_id(w->get("contentView")).get() == &self)
                         w->put("contentView", Value{});
                     }
                     self.put("window", Value{});
                     return Value{};
                   });
}

// A view's frame and the conversions between its coordinates and its superviews'.
void view_geometry(Class* view) {
  getter(view, "bounds", "bounds");
  getter(view, "isFlipped", "flipped", false);
  // The stand-in's views sit at the origin of their superview.
  view->add_method("convertPoint:fromView:", "{CGPoint=dd}@:{CGPoint=dd}@",
                   [](Object&, const Class&, const Args& args, Caller) {
                     return args.empty() ? Value{Point{}} : args[0];
                   });
  view->add_method(
      "hitTest:", "@@:{CGPoint=dd}",
      [](Object& self, const Class&, const Args&, Caller) { return Value{self.self()}; });
  getter(view, "frame", "frame", Rect{});
  setter(view, "setFrame:", "frame");
  // Up to the window's coordinates (a nil view): the frames' origins of the view and of each of
  // its superviews added on.
  view->add_method("convertRect:toView:", "{CGRect={CGPoint=dd}{CGSize=dd}}@:{CGRect}@",
                   [](Object& self, const Class&, const Args& args, Caller) {
                     Rect rect = as_rect(args.at(0));
                     const Id to = args.size() > 1 ? as_id(args[1]) : Id{};
                     // A rect at (1, 1) in a view at (10, 20), whose superview sits at (5, 5),
                     // comes out at (16, 26) with its size unchanged. The target's own origin is
                     // not added, and a target outside the chain acts like nil because the walk
                     // runs to the top.
                     for (Id v = self.self(); v && v != to; v = as_id(v->get("superview"))) {
                       const Rect f = as_rect(v->get("frame"));
                       rect.origin.x += f.origin.x;
                       rect.origin.y += f.origin.y;
                     }
                     return Value{rect};
                   });
  origin_setter(view);
  init(view, "initWithFrame:", {"frame"});
  setter(view, "setAutoresizingMask:", "autoresizingMask");
}

// What a view shows: its layer and alpha, the display and layout passes it counts, and the
// dragged types it takes.
void view_display(Class* view) {
  view->add_method("setNeedsDisplay:", "v@:c", [](Object& self, const Class&, const Args&, Caller) {
    // A count of requests, not a flag; the argument is not looked at, so a call with false counts
    // too.
    self.put("needsDisplay", as_int(self.get("needsDisplay")) + 1);
    return Value{};
  });
  getter(view, "layer", "layer");
  view->add_method("setWantsLayer:", "v@:c",
                   [](Object& self, const Class&, const Args& args, Caller) {
                     self.put("wantsLayer", args.at(0));
                     // The layer is made once: a repeated request keeps it, and a request with
                     // false does not remove it. If CALayer is set as absent, make answers nil and
                     // so does the layer getter.
                     if (as_bool(args.at(0)) && !as_id(self.get("layer")))
                       self.put("layer", make(class_named("CALayer")));
                     return Value{};
                   });
  getter(view, "alphaValue", "alphaValue", 1.0);
  setter(view, "setAlphaValue:", "alphaValue");
  // Each count is kept under the selector's own name, so the property displayIfNeeded tells how
  // often that method ran.
  for (const char* counted : {"displayIfNeeded", "layoutSubtreeIfNeeded"}) {
    const std::string key(counted);
    view->add_method(counted, "v@:", [key](Object& self, const Class&, const Args&, Caller) {
      self.put(key, as_int(self.get(key)) + 1);
      return Value{};
    });
  }
  // The types, one a line.
  setter(view, "registerForDraggedTypes:", "draggedTypes");
  getter(view, "draggedTypes", "draggedTypes", std::string());
  // Counted, so tests see the kit's layout passes.
  view->add_method("layout", "v@:", [](Object& self, const Class&, const Args&, Caller) {
    self.put("layouts", as_int(self.get("layouts")) + 1);
    return Value{};
  });
}

// NSView and the views the kit derives from it.
void define_view(Registry& r, Class* responder) {
  // The shared methods sit on NSView alone and reach the derived views through the superclass
  // chain, so replacing one here changes it for them too.
  Class* view = define(r, "NSView", responder);
  view_hierarchy(view);
  view_geometry(view);
  view_display(view);
  Class* effect_view = define(r, "NSVisualEffectView", view);
  setter(effect_view, "setMaterial:", "material");
  setter(effect_view, "setBlendingMode:", "blendingMode");
  setter(effect_view, "setState:", "state");
  Class* glass = define(r, "NSGlassEffectView", view);
  setter(glass, "setStyle:", "style");
  setter(glass, "setCornerRadius:", "cornerRadius");
  define(r, "NSButton", view);
}

// A window's stored properties, and the commands that set them.
void window_properties(Class* window) {
  // The fallbacks describe a window that was not yet shown: not visible, not key, scale 1, full
  // alpha, with a shadow. Some keys differ from their selectors (isVisible reads visible) and the
  // effects below write by key, so a key must be renamed in both places.
  getter(window, "isVisible", "visible", false);
  getter(window, "occlusionState", "occlusionState", std::int64_t(0));
  getter(window, "backingScaleFactor", "backingScaleFactor", 1.0);
  getter(window, "screen", "screen");
  setter(window, "invalidateCursorRectsForView:", "invalidatedView");
  getter(window, "isKeyWindow", "key", false);
  // The stand-in knows no mouse until a test places it.
  getter(window, "mouseLocationOutsideOfEventStream", "mouseLocation");
  getter(window, "inLiveResize", "inLiveResize", false);
  getter(window, "title", "title", std::string());
  setter(window, "setTitle:", "title");
  getter(window, "level", "level", std::int64_t(0));
  setter(window, "setLevel:", "level");
  getter(window, "ignoresMouseEvents", "ignoresMouseEvents", false);
  setter(window, "setIgnoresMouseEvents:", "ignoresMouseEvents");
  getter(window, "windowNumber", "windowNumber", std::int64_t(0));
  getter(window, "areCursorRectsEnabled", "cursorRects", true);
  effect(window, "enableCursorRects", {{"cursorRects", true}});
  effect(window, "disableCursorRects", {{"cursorRects", false}});
  setter(window, "makeFirstResponder:", "firstResponder");
  getter(window, "styleMask", "styleMask", std::int64_t(0));
  setter(window, "setStyleMask:", "styleMask");
  getter(window, "collectionBehavior", "collectionBehavior", std::int64_t(0));
  setter(window, "setCollectionBehavior:", "collectionBehavior");
  getter(window, "alphaValue", "alphaValue", 1.0);
  setter(window, "setAlphaValue:", "alphaValue");
  // Leaving the screen also gives up key status, whereas orderFrontRegardless shows a window
  // without making it key and resignKeyWindow leaves it visible.
  effect(window, "orderOut:", {{"visible", false}, {"key", false}});
  effect(window, "orderFrontRegardless", {{"visible", true}});
  effect(window, "makeKeyAndOrderFront:", {{"visible", true}, {"key", true}});
  effect(window, "makeKeyWindow", {{"key", true}});
  effect(window, "resignKeyWindow", {{"key", false}});
  getter(window, "sharingType", "sharingType", std::int64_t(1));
  setter(window, "setSharingType:", "sharingType");
  getter(window, "hasShadow", "hasShadow", true);
  setter(window, "setHasShadow:", "hasShadow");
  getter(window, "delegate", "delegate");
  // Stored as it was passed: an Id is held strongly, so a delegate that owns the window should be
  // handed over as a Weak to avoid a cycle.
  setter(window, "setDelegate:", "delegate");
  getter(window, "isOnActiveSpace", "onActiveSpace", true);
  setter(window, "setOpaque:", "opaque");
  setter(window, "setAcceptsMouseMovedEvents:", "acceptsMouseMoved");
  setter(window, "setReleasedWhenClosed:", "releasedWhenClosed");
  setter(window, "setBackgroundColor:", "backgroundColor");
}

// A window's frame, its content's size and the rectangles between them.
void window_geometry(Class* window) {
  getter(window, "frame", "frame", Rect{});
  // The display flag is dropped, and the rectangle is stored without going through
  // constrainFrameRect:toScreen:.
  setter(window, "setFrame:display:", "frame");
  origin_setter(window);
  window->add_method("setContentSize:", "v@:{CGSize=dd}",
                     [](Object& self, const Class&, const Args& args, Caller) {
                       Rect f = as_rect(self.get("frame"));
                       f.size = as_size(args.at(0));
                       self.put("frame", f);
                       return Value{};
                     });
  getter(window, "contentMinSize", "contentMinSize", Size{});
  setter(window, "setContentMinSize:", "contentMinSize");
  getter(window, "contentMaxSize", "contentMaxSize", Size{});
  setter(window, "setContentMaxSize:", "contentMaxSize");
  window->add_method("constrainFrameRect:toScreen:", "{CGRect}@:{CGRect}@",
                     [](Object&, const Class&, const Args& args, Caller) {
                       // Kept below a menu bar of 24 points on the primary screen.
                       Rect rect = as_rect(args.at(0));
                       const auto& screens = registry().kit.screens;
                       if (!screens.empty()) {
                         const Rect s = screens.front().frame;
                         // On a screen 900 points high at y 0 the limit is 876, so a window 300
                         // high at y 600 moves down to 576. Its height is kept, the screen
                         // argument is ignored, and without screens the rectangle comes back
                         // unchanged.
                         const double top = s.origin.y + s.size.height - 24;
                         if (rect.origin.y + rect.size.height > top)
                           rect.origin.y = top - rect.size.height;
                       }
                       return Value{rect};
                     });
  // A title bar of 28 points, unless the content fills the whole window.
  const auto title_bar = [](const Object& self) {
    const std::int64_t style = as_int(self.get("styleMask"));
    // Bit 0 of the style mask gives a title bar and bit 15 lets the content run under it: a mask
    // of 1 yields 28, while 0 and 32769 yield 0.
    return (style & 1) && !(style & (1 << 15)) ? 28.0 : 0.0;
  };
  window->add_method("frameRectForContentRect:", "{CGRect}@:{CGRect}",
                     [title_bar](Object& self, const Class&, const Args& args, Caller) {
                       Rect rect = as_rect(args.at(0));
                       // Content 300 high becomes a frame of 328 in a titled window, and the
                       // method below takes the 28 off again. The origin stays in both, so they
                       // undo each other as long as the style mask does not change.
                       rect.size.height += title_bar(self);
                       return Value{rect};
                     });
  window->add_method("contentRectForFrameRect:", "{CGRect}@:{CGRect}",
                     [title_bar](Object& self, const Class&, const Args& args, Caller) {
                       Rect rect = as_rect(args.at(0));
                       rect.size.height -= title_bar(self);
                       return Value{rect};
                     });
  // The content area below the title bar: the frame unless a test sets it.
  window->add_method(
      "contentLayoutRect", "{CGRect}@:", [](Object& self, const Class&, const Args&, Caller) {
        // The default is the frame of the moment, so it is worked out at each call; a getter's
        // fallback is fixed when the class is defined.
        const Value set = self.get("contentLayoutRect");
        return std::holds_alternative<Rect>(set) ? set : Value{as_rect(self.get("frame"))};
      });
}

// NSWindow and NSPanel.
void define_window(Registry& r, Class* responder) {
  Class* window = define(r, "NSWindow", responder);
  r.window = window;
  getter(window, "contentView", "contentView");
  window->add_method(
      "setContentView:", "v@:@", [](Object& self, const Class&, const Args& args, Caller) {
        Id old = as_id(self.get("contentView"));
        Id content = args.empty() ? Id{} : as_id(args[0]);
        // The replaced view must forget this window, or it would name one that no longer shows it.
        // Setting the same view again skips this.
        if (old && old != content) old->put("window", Value{});
        self.put("contentView", content);
        if (content) {
          // A view has one window: the one it leaves forgets it.
          if (Id before = as_id(content->get("window"));
              before && before.get() != &self && as_id(before->get("contentView")) == content)
            before->put("contentView", Value{});
          // Weak, because the window holds its content view strongly and a strong link back would
          // keep both alive.
          content->put("window", Weak{self.self()});
        }
        return Value{};
      });
  window_properties(window);
  window_geometry(window);
  // Keeps the type only: an event names its window, which would then hold itself.
  window->add_method("sendEvent:", "v@:@",
                     [](Object& self, const Class&, const Args& args, Caller) {
                       const Id event = args.empty() ? Id{} : as_id(args[0]);
                       self.put("lastEventType", event ? event->get("type") : Value{});
                       return Value{};
                     });
  constant(window, "canBecomeKeyWindow", true);
  constant(window, "canBecomeMainWindow", true);
  window->add_method("initWithContentRect:styleMask:backing:defer:", "@@:{CGRect}QQc",
                     [](Object& self, const Class&, const Args& args, Caller) {
                       const char* keys[] = {"frame", "styleMask", "backing", "defer"};
                       for (std::size_t i = 0; i < 4 && i < args.size(); ++i)
                         self.put(keys[i], args[i]);
                       // Numbers of windows the server knows start at 1.
                       self.put("windowNumber", ++registry().kit.last_window_number);
                       return Value{};
                     });
  // The close, miniaturize and zoom buttons as "button0" to "button2".
  window->add_method("standardWindowButton:", "@@:Q",
                     [](Object& self, const Class&, const Args& args, Caller) {
                       return self.get("button" + std::to_string(as_int(args.at(0))));
                     });
  window->add_method("invalidateShadow",
                     "v@:", [](Object& self, const Class&, const Args&, Caller) {
                       self.put("shadowInvalidations", as_int(self.get("shadowInvalidations")) + 1);
                       return Value{};
                     });

  // Derived from NSWindow, so panels answer its methods and their sends are logged like a
  // window's.
  Class* panel = define(r, "NSPanel", window);
  setter(panel, "setFloatingPanel:", "floatingPanel");
  setter(panel, "setBecomesKeyOnlyIfNeeded:", "becomesKeyOnlyIfNeeded");
  setter(panel, "setHidesOnDeactivate:", "hidesOnDeactivate");
}

void define_views(Registry& r, Class* object) {
  Class* responder = define(r, "NSResponder", object);
  define_view(r, responder);
  define_window(r, responder);
}

void define_images(Registry& r, Class* object) {
  Class* cursor = define(r, "NSCursor", object);
  init(cursor, "initWithImage:hotSpot:", {"image", "hotSpot"});
  getter(cursor, "image", "image");
  getter(cursor, "hotSpot", "hotSpot", Point{});
  cursor->add_method("set", "v@:", [](Object& self, const Class&, const Args&, Caller) {
    registry().kit.cursor = self.self();
    return Value{};
  });

  Class* image = define(r, "NSImage", object);
  init(image, "initWithSize:", {"size"});
  getter(image, "size", "size", Size{});
  setter(image, "addRepresentation:", "representation");
  // Files and data of the stand-in are images of 16 x 16 points.
  image->add_method("initByReferencingFile:", "@@:@",
                    [](Object& self, const Class&, const Args& args, Caller) {
                      // The path is recorded and the file is not opened, so a path that leads
                      // nowhere still gives an image.
                      self.put("file", args.at(0));
                      self.put("size", Size{16, 16});
                      return Value{};
                    });
  image->add_method("initWithData:", "@@:@",
                    [](Object& self, const Class&, const Args& args, Caller) {
                      self.put("data", args.at(0));
                      self.put("size", Size{16, 16});
                      return Value{};
                    });

  Class* rep = define(r, "NSBitmapImageRep", object);
  rep->add_method(
      "initWithBitmapDataPlanes:pixelsWide:pixelsHigh:bitsPerSample:samplesPerPixel:"
      "hasAlpha:isPlanar:colorSpaceName:bitmapFormat:bytesPerRow:bitsPerPixel:",
      "@@:^*qqqqBB@Qqq", [](Object& self, const Class&, const Args& a, Caller) {
        // Arguments are taken by their place in the selector: 1 and 2 are the pixel size, 7 the
        // colour space name and 9 the bytes per row. The others, among them the plane pointer at
        // 0, are not used.
        const std::int64_t wide = as_int(a.at(1)), high = as_int(a.at(2));
        const std::int64_t row = as_int(a.at(9));
        self.put("pixelsWide", wide);
        self.put("pixelsHigh", high);
        self.put("bytesPerRow", row);
        self.put("colorSpaceName", a.at(7));
        // A zeroed buffer of bytes per row times height: 256 and 64 give 16384 bytes. A negative
        // product is raised to 0 first, since converted to size_t it would ask for a huge buffer.
        self.put("bitmapData",
                 std::vector<std::uint8_t>(std::size_t(std::max<std::int64_t>(row * high, 0))));
        return Value{};
      });
  getter(rep, "bytesPerRow", "bytesPerRow", std::int64_t(0));
  getter(rep, "pixelsWide", "pixelsWide", std::int64_t(0));
  getter(rep, "pixelsHigh", "pixelsHigh", std::int64_t(0));
  getter(rep, "colorSpace", "colorSpace");
  rep->add_method(
      "bitmapImageRepByRetaggingWithColorSpace:", "@@:@",
      [](Object& self, const Class&, const Args& args, Caller) {
        // The bytes are stored by value, so the new rep gets a buffer of its own and later writes
        // to one do not show in the other. The colour space name from the initialiser is not
        // carried over.
        auto copy = make(self.cls());
        for (const char* key : {"pixelsWide", "pixelsHigh", "bytesPerRow", "bitmapData"})
          copy->put(key, self.get(key));
        copy->put("colorSpace", args.at(0));
        return Value{copy};
      });

  Class* space = define(r, "NSColorSpace", object);
  (void)space;
}

Registry& registry() {
  // Built on the first call and not destroyed, so it can still be reached while other statics are
  // torn down at exit. The builder must work through reg: calling registry() here would re-enter
  // the static's own initialisation. The closures that call it run later.
  static Registry* r = [] {
    auto* reg = new Registry;
    Class* object = define(*reg, "NSObject", nullptr);
    define_views(*reg, object);
    define_images(*reg, object);
    Class* screen = define(*reg, "NSScreen", object);
    getter(screen, "frame", "frame", Rect{});
    getter(screen, "visibleFrame", "visibleFrame", Rect{});
    getter(screen, "deviceDescription", "deviceDescription");
    Class* dictionary = define(*reg, "NSDictionary", object);
    dictionary->add_method("objectForKey:", "@@:@",
                           [](Object& self, const Class&, const Args& args, Caller) {
                             // The entries are the object's own properties, so keys are strings;
                             // screens() fills them with put.
                             return self.get(as_string(args.at(0)));
                           });
    Class* number = define(*reg, "NSNumber", object);
    getter(number, "unsignedIntValue", "value", std::int64_t(0));
    Class* layer = define(*reg, "CALayer", object);
    for (const char* key : {"cornerRadius", "cornerCurve", "masksToBounds", "contentsGravity",
                            "colorspace", "presentsWithTransaction", "zPosition"}) {
      // The getter is registered before the first letter is raised for the setter: cornerRadius
      // and setCornerRadius: then both work on the property cornerRadius, since the setter takes
      // the untouched key.
      std::string name(key);
      getter(layer, name, name);
      name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
      setter(layer, "set" + name + ":", key);
    }
    getter(layer, "contentsAreFlipped", "contentsAreFlipped", false);
    Class* transaction = define(*reg, "CATransaction", object);
    // Calls are logged in order under a fixed word, so a test can check the sequence begin,
    // disableActions, commit. The argument of setDisableActions: is not logged, and layer changes
    // do not wait for the commit.
    for (const auto& [selector, entry] : {std::pair{"begin", "begin"},
                                          {"commit", "commit"},
                                          {"setDisableActions:", "disableActions"}}) {
      const std::string logged(entry);
      transaction->add_method(selector,
                              "v@:", [logged](Object&, const Class&, const Args&, Caller) {
                                registry().kit.transactions.push_back(logged);
                                return Value{};
                              });
    }
    getter(layer, "superlayer", "superlayer");
    getter(layer, "delegate", "delegate");
    // An array of objects: its members in the ivar, compared by identity.
    Class* array = define(*reg, "NSArray", object);
    array->add_method("count", "Q@:", [](Object& self, const Class&, const Args&, Caller) {
      // The pointer form of any_cast answers null when the ivar holds no such vector, so an array
      // made without members counts 0 and does not throw.
      const auto* members = std::any_cast<std::vector<Id>>(&self.ivar);
      return Value{std::int64_t(members ? members->size() : 0)};
    });
    array->add_method("indexOfObjectIdenticalTo:", "Q@:@",
                      [](Object& self, const Class&, const Args& args, Caller) {
                        const auto* members = std::any_cast<std::vector<Id>>(&self.ivar);
                        const Id wanted = as_id(args.at(0));
                        // The first match wins; an array whose ivar was not filled also answers
                        // kNotFound.
                        for (std::size_t i = 0; members && i < members->size(); ++i)
                          if ((*members)[i] == wanted) return Value{std::int64_t(i)};
                        return Value{kNotFound};
                      });
    array->add_method("objectAtIndex:", "@@:Q",
                      [](Object& self, const Class&, const Args& args, Caller) {
                        const auto* members = std::any_cast<std::vector<Id>>(&self.ivar);
                        // A negative index becomes a huge unsigned one and fails the same test as
                        // an index past the end, so both answer nil.
                        const auto i = std::size_t(as_int(args.at(0)));
                        return Value{members && i < members->size() ? (*members)[i] : Id{}};
                      });
    // A layer's sublayers, lowest first; a new one goes just above its sibling, or on top when
    // the sibling is not among them.
    layer->add_method("sublayers", "@@:", [](Object& self, const Class&, const Args&, Caller) {
      // A fresh array over a copy of the list, so a caller may insert layers while it walks the
      // result. Two calls give two different array objects.
      Id list = make(class_named("NSArray"));
      std::vector<Id> members;
      if (const Value* held = self.find("sublayerList"))
        if (const Id kept = as_id(*held)) members = std::any_cast<std::vector<Id>>(kept->ivar);
      list->ivar = std::move(members);
      return Value{list};
    });
    layer->add_method(
        "insertSublayer:above:", "v@:@@", [](Object& self, const Class&, const Args& args, Caller) {
          const Id child = as_id(args.at(0));
          if (!child) return Value{};
          Id kept = as_id(self.get("sublayerList"));
          if (!kept) {
            kept = make(class_named("NSArray"));
            // The ivar must hold a vector before the reference cast below, which throws on an
            // empty one.
            kept->ivar = std::vector<Id>{};
            self.put("sublayerList", kept);
          }
          auto& members = std::any_cast<std::vector<Id>&>(kept->ivar);
          // Removed first, so that a layer already present moves and is not listed twice, and
          // before the search, because erasing would invalidate the sibling's iterator. In [a, b,
          // c], inserting a above b gives [b, a, c].
          std::erase(members, child);
          const auto sibling = std::find(members.begin(), members.end(), as_id(args.at(1)));
          members.insert(sibling == members.end() ? sibling : sibling + 1, child);
          child->put("superlayer", Weak{self.self()});
          return Value{};
        });
    define(*reg, "CAMetalLayer", layer);
    define(*reg, "NSEvent", object);
    define(*reg, "NSAnimationContext", object);
    reg->kit.now = [] { return std::chrono::steady_clock::now(); };
    return reg;
  }();
  return *r;
}

// Failures are written as the class name, a space and the selector. The walk up the chain applies
// an entry to subclasses too: NSWindow setTitle: also fails on an NSPanel. With no failures set,
// no strings are built.
bool failed(const Class* cls, std::string_view selector) {
  const auto& failures = registry().kit.failures;
  if (failures.empty()) return false;
  for (const Class* c = cls; c; c = c->superclass())
    if (failures.contains(c->name() + " " + std::string(selector))) return true;
  return false;
}

}  // namespace

// Logs first, then checks for an injected failure, then dispatches. A failing send to a window is
// therefore still logged, but its method does not run and the answer is empty. A selector that no
// class answers is fatal unless it is set to fail.
Value send(Object& self, std::string_view selector, const Args& args, Caller caller) {
  Class* cls = self.cls();
  if (registry().window && cls->is_kind_of(registry().window))
    registry().kit.sends.emplace_back(selector);
  if (failed(cls, selector)) return Value{};
  const Method* m = cls->resolve(selector);
  if (!m) fatal("unrecognized selector sent to instance: " + std::string(selector));
  Value v = m->imp(self, *cls->definer(selector), args, caller);
  // Initialisers answer their receiver.
  if (selector.starts_with("init") && std::holds_alternative<std::monostate>(v)) return self.self();
  return v;
}

Value send(const Id& self, std::string_view selector, const Args& args, Caller caller) {
  if (!self) return Value{};  // a message to nil answers nil
  return send(*self, selector, args, caller);
}

// The search starts above owner, not above the receiver's class: with C below B below A, a method
// of B running on a C object goes on at A. Unlike send, it neither logs nor checks the injected
// failures, so an override that calls up is logged once.
Value send_super(const Class& owner, Object& self, std::string_view selector, const Args& args,
                 Caller caller) {
  const Class* super = owner.superclass();
  const Method* m = super ? super->resolve(selector) : nullptr;
  if (!m) fatal("unrecognized selector sent to superclass: " + std::string(selector));
  Value v = m->imp(self, *super->definer(selector), args, caller);
  if (selector.starts_with("init") && std::holds_alternative<std::monostate>(v)) return self.self();
  return v;
}

Class* class_named(std::string_view name) {
  Registry& r = registry();
  // Plays a system that lacks the class. It stays defined and existing objects keep working, but a
  // lookup by name answers null.
  if (r.kit.absent_classes.contains(name)) return nullptr;
  const auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second.get();
}

Class* allocate_class(Class* superclass, std::string name) {
  Registry& r = registry();
  // Also refuses a name that class_named hides as absent, because the class is still in the table.
  if (r.classes.contains(name)) return nullptr;
  return define(r, name, superclass);
}

// Nil for a null class, so the result of class_named can be passed straight in. No initialiser
// runs: properties start unset and getters answer their fallbacks.
Id make(Class* cls) {
  if (!cls) return {};
  return std::make_shared<Object>(cls);
}

Kit& kit() { return registry().kit; }

// Makes new screen objects at each call, so the same screen is a different object the next time;
// compare the NSScreenNumber in the device description, not the references.
std::vector<Id> screens() {
  std::vector<Id> out;
  Class* cls = class_named("NSScreen");
  Class* dictionary = class_named("NSDictionary");
  Class* number = class_named("NSNumber");
  if (!cls) return out;
  for (const Screen& s : registry().kit.screens) {
    Id screen = make(cls);
    screen->put("frame", s.frame);
    const auto visible = registry().kit.visible_frames.find(s.id);
    screen->put("visibleFrame",
                visible == registry().kit.visible_frames.end() ? s.frame : visible->second);
    // If either class is set as absent, the screen is still listed but its device description is
    // nil.
    if (dictionary && number) {
      Id description = make(dictionary);
      Id id = make(number);
      id->put("value", std::int64_t(s.id));
      description->put("NSScreenNumber", id);
      screen->put("deviceDescription", description);
    }
    out.push_back(std::move(screen));
  }
  return out;
}

Id main_screen() {
  auto all = screens();
  return all.empty() ? Id{} : all.front();
}

// Drops the logs, monitors, observers and failures, and pending completions without running them.
// The class table and the cached cursors lie outside the kit record, so classes a test allocated
// and methods it replaced remain.
void reset_kit() {
  Kit& k = registry().kit;
  k = Kit{};
  k.now = [] { return std::chrono::steady_clock::now(); };
}

// Answers the same object for a selector each time, so cursors can be compared by identity. A nil
// answer, when NSCursor is absent, is not cached, and a later call may succeed.
Id standard_cursor(std::string_view selector) {
  Registry& r = registry();
  const auto it = r.cursors.find(selector);
  if (it != r.cursors.end()) return it->second;
  Id cursor = make(class_named("NSCursor"));
  if (!cursor) return {};
  cursor->put("name", std::string(selector));
  r.cursors.emplace(std::string(selector), cursor);
  return cursor;
}

// The token's identity stands for the registration and is what remove_monitor compares. An
// injected failure for the chosen kind of monitor answers nil and registers nothing.
Id add_monitor(bool global, std::uint64_t mask, std::function<Id(const Id& event)> handler) {
  Registry& r = registry();
  if (r.kit.failures.contains(global ? "NSEvent addGlobalMonitor" : "NSEvent addLocalMonitor"))
    return {};
  Id token = make(class_named("NSObject"));
  r.kit.monitors.push_back(Monitor{global, mask, std::move(handler), token});
  return token;
}

void remove_monitor(const Id& token) {
  auto& monitors = registry().kit.monitors;
  std::erase_if(monitors, [&](const Monitor& m) { return m.token == token; });
}

// Events of the application itself (own) go to the local monitors, and others to the global ones.
// The answer is the event as the local monitors left it, or nil when one of them swallowed it.
Id dispatch_event(const Id& event, bool own) {
  const std::int64_t type = as_int(event->get("type"));
  // Handlers may add or remove monitors: walk a copy.
  const auto monitors = registry().kit.monitors;
  Id delivered = event;
  for (const Monitor& m : monitors) {
    // The mask has one bit per event type: type 5 needs bit 5, the value 32. The shift requires a
    // type from 0 to 63.
    if (m.global == own || !(m.mask & (std::uint64_t(1) << type))) continue;
    if (m.global) {
      m.handler(event);
    } else if (delivered) {
      // Local monitors form a chain in which each gets what the one before returned; after a nil
      // the rest are skipped. A global monitor just watches, and its result is dropped.
      delivered = m.handler(delivered);
    }
  }
  return delivered;
}

// The observed object is held weakly, so an observation does not keep it alive. Nil is answered
// when the failure for adding observers is set.
Id add_observer(std::string name, const Id& object, std::function<void()> block) {
  Registry& r = registry();
  if (r.kit.failures.contains("NSNotificationCenter addObserver")) return {};
  Id token = make(class_named("NSObject"));
  r.kit.observations.push_back(Observation{std::move(name), Weak{object}, std::move(block), token});
  return token;
}

void remove_observer(const Id& token) {
  std::erase_if(registry().kit.observations,
                [&](const Observation& o) { return o.token == token; });
}

void post_notification(std::string_view name, const Id& object) {
  // A copy, so a block may add or remove observers; one removed during the post still runs if its
  // turn has yet to come.
  const auto observations = registry().kit.observations;
  // Name and object must both match: an observer registered for nil hears posts made with nil, not
  // those made for an object.
  for (const Observation& o : observations)
    if (o.name == name && o.object.ref.lock() == object) o.block();
}

// The changes run at once, so their effects are in place on return. The duration is recorded, not
// waited for, and the completion is held until finish_animations.
void animate(double seconds, std::function<void()> completion,
             const std::function<void()>& changes) {
  Kit& k = registry().kit;
  k.durations.push_back(seconds);
  changes();
  if (completion) k.completions.push_back(std::move(completion));
}

void finish_animations() {
  // Taken out of the kit before running, so a completion that starts another animation queues its
  // own for the next call and does not alter the list being walked.
  auto pending = std::move(registry().kit.completions);
  registry().kit.completions.clear();
  for (auto& done : pending) done();
}

// Writes through the pointer change the rep's stored pixels; it holds until that property is put
// again or the rep is destroyed. Null when a failure is set for bitmapData or the rep has no
// buffer.
std::vector<std::uint8_t>* bitmap_data(Object& rep) {
  if (failed(rep.cls(), "bitmapData")) return nullptr;
  // The rep's own buffer, as the kit hands it out.
  Value* v = rep.find("bitmapData");
  return v ? std::get_if<std::vector<std::uint8_t>>(v) : nullptr;
}

}  // namespace quarl::platform::appkit
