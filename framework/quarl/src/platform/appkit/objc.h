// The desktop application kit's object runtime as this build stands it in: classes with methods
// found by selector name along the superclass chain, methods added to a class at run time, objects
// whose class can be switched, and the kit's few process facts (pointer, screens, the cursor) that
// the platform layer reads. Every message carries who sent it (the framework or the kit itself),
// where the real runtime would leave the receiver to look at its return address.
#pragma once

#include <any>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarl::platform::appkit {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Size {
  double width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
// Bottom-left origin, as the kit's screen coordinates.
struct Rect {
  Point origin;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

class Object;
class Class;
using Id = std::shared_ptr<Object>;

enum class Caller : std::uint8_t { Framework, System };

// A reference the kit keeps weakly (a view's window and superview).
struct Weak {
  std::weak_ptr<Object> ref;
  friend bool operator==(const Weak& a, const Weak& b) {
    return !a.ref.owner_before(b.ref) && !b.ref.owner_before(a.ref);
  }
};

using Value = std::variant<std::monostate, bool, std::int64_t, double, Point, Size, Rect,
                           std::string, Id, Weak, std::vector<std::uint8_t>>;
using Args = std::vector<Value>;
// A method: the receiver, the class whose implementation runs (for calls to the superclass), the
// arguments and who sent the message.
using Imp = std::function<Value(Object& self, const Class& owner, const Args& args, Caller caller)>;

struct Method {
  std::string types;
  Imp imp;
};

class Class {
 public:
  Class(std::string name, Class* superclass) : name_(std::move(name)), super_(superclass) {}
  const std::string& name() const { return name_; }
  Class* superclass() const { return super_; }
  // The implementation this class answers with, its own or inherited; null when none.
  const Method* resolve(std::string_view selector) const;
  // The class in the chain that defines the selector's answer.
  const Class* definer(std::string_view selector) const;
  // class_addMethod: false when this class defines the selector itself.
  bool add_method(std::string_view selector, std::string types, Imp imp);
  // class_replaceMethod: this class's own implementation before (empty when it had none, and the
  // method is added).
  Imp replace_method(std::string_view selector, Imp imp);
  bool is_kind_of(const Class* other) const;

 private:
  std::string name_;
  Class* super_;
  std::map<std::string, Method, std::less<>> methods_;
};

class Object : public std::enable_shared_from_this<Object> {
 public:
  explicit Object(Class* cls) : isa_(cls) {}
  Class* cls() const { return isa_; }
  void set_class(Class* cls) { isa_ = cls; }
  // The object's stored properties, read and written by the kit's own methods.
  Value get(std::string_view key) const;
  void put(std::string_view key, Value value);
  // The stored property itself; null when unset.
  Value* find(std::string_view key);
  Id self() { return shared_from_this(); }
  // mutableCopy: an object of the same class with the same properties.
  Id copy() const;
  // An instance variable of a class the framework declared.
  std::any ivar;

 private:
  Class* isa_;
  std::map<std::string, Value, std::less<>> props_;
};

// Sends a message; an unknown selector is the runtime's fatal error.
Value send(Object& self, std::string_view selector, const Args& args = {},
           Caller caller = Caller::Framework);
Value send(const Id& self, std::string_view selector, const Args& args = {},
           Caller caller = Caller::Framework);
// The superclass's answer, for a method that `owner` implements.
Value send_super(const Class& owner, Object& self, std::string_view selector, const Args& args,
                 Caller caller);

// Value readers: the default value when the variant holds another type.
bool as_bool(const Value& v);
std::int64_t as_int(const Value& v);
double as_double(const Value& v);
Rect as_rect(const Value& v);
Point as_point(const Value& v);
Size as_size(const Value& v);
// An object held strongly or weakly; null otherwise or when gone.
Id as_id(const Value& v);
std::string as_string(const Value& v);

// NSNotFound: an index that names nothing.
inline constexpr std::int64_t kNotFound = INT64_MAX;

// NSClassFromString; null when the class does not exist (or a test took it away).
Class* class_named(std::string_view name);
// objc_allocateClassPair and objc_registerClassPair in one: null when the name is taken.
Class* allocate_class(Class* superclass, std::string name);
// alloc: a new object of the class.
Id make(Class* cls);

// A screen: its frame (bottom-left origin) and its display identifier.
struct Screen {
  Rect frame;
  std::uint32_t id = 0;
};

// An event monitor: local monitors answer the event to deliver (nil drops it).
struct Monitor {
  bool global = false;
  std::uint64_t mask = 0;
  std::function<Id(const Id& event)> handler;
  Id token;
};

// An observer of the default notification center.
struct Observation {
  std::string name;
  Weak object;
  std::function<void()> block;
  Id token;
};

// The kit's process facts, as tests set them. Main thread only.
struct Kit {
  Point mouse;                  // NSEvent mouseLocation
  std::uint64_t buttons = 0;    // NSEvent pressedMouseButtons
  std::vector<Screen> screens;  // NSScreen screens; the first is the primary one
  // What menu bar and Dock leave of a screen, by identifier (the frame when absent).
  std::map<std::uint32_t, Rect> visible_frames;
  bool main_thread = true;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::set<std::string, std::less<>> absent_classes;
  // "Class selector" pairs whose call answers nil (or zero) instead.
  std::set<std::string, std::less<>> failures;
  Id cursor;                       // the cursor last sent `set`
  std::vector<std::string> sends;  // "selector" of every message to a window or panel
  std::vector<Monitor> monitors;
  std::int64_t last_window_number = 0;
  // Completions of timed animation groups, in order, until finish_animations runs them.
  std::vector<std::function<void()>> completions;
  std::vector<double> durations;  // of every animation group
  std::vector<Observation> observations;
  // CATransaction's class messages in order ("begin", "disableActions", "commit").
  std::vector<std::string> transactions;
};
Kit& kit();
// The kit as it starts: no screens, the pointer at the origin, nothing recorded.
void reset_kit();

// NSScreen screens, as objects answering frame, visibleFrame and deviceDescription (whose
// "NSScreenNumber" is the identifier); empty without the class.
std::vector<Id> screens();
// NSScreen mainScreen: the stand-in's first screen; nil without screens.
Id main_screen();

// The standard NSCursor of a class selector ("arrowCursor"), created once per process.
Id standard_cursor(std::string_view selector);
// NSEvent addGlobalMonitorForEventsMatchingMask:handler: (global) or the local form; the token,
// nil when the kit refused ("NSEvent addGlobalMonitor" or "NSEvent addLocalMonitor" failures).
Id add_monitor(bool global, std::uint64_t mask, std::function<Id(const Id& event)> handler);
// NSEvent removeMonitor:
void remove_monitor(const Id& token);
// Hands an event to the monitors whose mask takes its type: global ones for an event of another
// application, local ones for the application's own (the answer: the event to deliver, or nil).
Id dispatch_event(const Id& event, bool own);

// NSNotificationCenter defaultCenter addObserverForName:object:queue:usingBlock: (queue nil): the
// token, nil when the kit refused ("NSNotificationCenter addObserver" failure).
Id add_observer(std::string name, const Id& object, std::function<void()> block);
void remove_observer(const Id& token);
// Runs the blocks observing the name for the object, on this thread.
void post_notification(std::string_view name, const Id& object);

// An NSAnimationContext group: the changes land at once (as the animator's final values), a
// completion waits for finish_animations.
void animate(double seconds, std::function<void()> completion,
             const std::function<void()>& changes);
void finish_animations();

// A bitmap image rep's pixel buffer (bitmapData); null when it has none.
std::vector<std::uint8_t>* bitmap_data(Object& rep);

}  // namespace quarl::platform::appkit
