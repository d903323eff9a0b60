/*
 * Moves a window's content view into a floating panel of a class declared at run time, shows,
 * hides and fades that panel, and gives the view back when the Panel dies. The adopt functions
 * build the panel; for a window known by its X number, an overlay window then follows the panel's
 * order, frame, alpha and click-through. The panel's record, the Panel and fade completions share
 * the prewarming and fading flags, and a generation counter tells a completion that a newer show
 * or hide replaced its own. The last part lends a layer a delegate that reports a visible window
 * until a guard ends.
 */
#include "platform/macos/panel.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/macos/appearance.h"
#include "platform/macos/cursor.h"
#include "quarl_base/fatal.h"

namespace quarl::platform::macos {

using appkit::Args;
using appkit::as_bool;
using appkit::as_double;
using appkit::as_id;
using appkit::as_int;
using appkit::as_point;
using appkit::as_rect;
using appkit::Caller;
using appkit::Class;
using appkit::Id;
using appkit::Object;
using appkit::send;
using appkit::Value;

namespace {

// Reads the record from the object's ivar. The class's methods rely on it, so a panel must have
// its record before it is sent a message they answer.
OverlayRecord& record(Object& self) {
  auto* r = std::any_cast<OverlayRecord>(&self.ivar);
  if (!r) fatal("a QuarlOverlayPanel without its record");
  return *r;
}

// Passes on the class that owns the method, so the search for the parent's answer starts from that
// class and an override does not find itself again.
Value superclass_answer(const Class& owner, Object& self, std::string_view selector,
                        const Args& args, Caller caller) {
  return appkit::send_super(owner, self, selector, args, caller);
}

struct TopLeftFrame {
  std::array<int, 2> position;
  std::array<int, 2> size;
};

// A frame in the kit's coordinates (bottom-left origin) on a screen of height h0, as X11's.
TopLeftFrame top_left_frame(appkit::Rect r, double h0) {
  // The top edge is the screen height less the bottom edge and the frame's height: with h0 900, a
  // frame at y 200 and 150 high gets top 550. Position and size are rounded separately.
  return {{int(std::lround(r.origin.x)), int(std::lround(h0 - r.origin.y - r.size.height))},
          {int(std::lround(r.size.width)), int(std::lround(r.size.height))}};
}

}  // namespace

Class* overlay_panel_class() {
  static Class* cls = [] {
    Class* c = appkit::allocate_class(appkit::class_named("NSPanel"), "QuarlOverlayPanel");
    if (!c) fatal("could not declare the class QuarlOverlayPanel");
    c->add_method("canBecomeKeyWindow", "c@:", [](Object& self, const Class&, const Args&, Caller) {
      return Value{record(self).focusable};
    });
    c->add_method("canBecomeMainWindow",
                  "c@:", [](Object&, const Class&, const Args&, Caller) { return Value{false}; });
    // The answer 2 is the kit's visible flag. A panel at alpha 0 during a prewarm or a fade would
    // otherwise count as hidden, and its view could stop drawing.
    c->add_method("occlusionState",
                  "Q@:", [](Object& self, const Class& owner, const Args& args, Caller caller) {
                    const OverlayRecord& r = record(self);
                    if (*r.prewarming || *r.fading) return Value{std::int64_t(2)};
                    return superclass_answer(owner, self, "occlusionState", args, caller);
                  });
    // An overlay of its own may cover the menu bar; an adopted window is kept as any window.
    c->add_method("constrainFrameRect:toScreen:", "{CGRect}@:{CGRect}@",
                  [](Object& self, const Class& owner, const Args& args, Caller caller) {
                    if (record(self).adopted)
                      return superclass_answer(owner, self, "constrainFrameRect:toScreen:", args,
                                               caller);
                    // The proposed frame goes back unchanged, so the kit does not push the panel
                    // below the menu bar.
                    return args.empty() ? Value{} : args[0];
                  });
    // On X11 the panel's window follows what the panel is told, whoever tells it.
    const auto mirrored = [c](const char* selector, const char* types,
                              void (*apply)(x11::OverlayWindow&, Object&, const Args&)) {
      c->add_method(
          selector, types,
          [selector, apply](Object& self, const Class& owner, const Args& args, Caller caller) {
            // The parent acts first, so `apply` can read the value the panel really took rather
            // than the one it was asked for. Without an X11 window in the record only the parent's
            // part happens.
            Value answer = superclass_answer(owner, self, selector, args, caller);
            if (const auto& x11 = record(self).x11) apply(*x11, self, args);
            return answer;
          });
    };
    mirrored("orderFrontRegardless",
             "v@:", [](x11::OverlayWindow& w, Object&, const Args&) { w.show(); });
    mirrored("orderOut:", "v@:@", [](x11::OverlayWindow& w, Object&, const Args&) { w.hide(); });
    mirrored("setAlphaValue:", "v@:d", [](x11::OverlayWindow& w, Object& self, const Args&) {
      w.set_alpha(as_double(send(self, "alphaValue")));
    });
    mirrored("setIgnoresMouseEvents:", "v@:c",
             [](x11::OverlayWindow& w, Object& self, const Args&) {
               (void)w.set_click_through(as_bool(send(self, "ignoresMouseEvents")));
             });
    // Reads the frame back after the parent has set it, then turns it top-down against the height
    // of the overlay's own screen.
    mirrored(
        "setFrame:display:", "v@:{CGRect}c", [](x11::OverlayWindow& w, Object& self, const Args&) {
          const TopLeftFrame f = top_left_frame(as_rect(send(self, "frame")), w.screen_height());
          w.set_frame(f.position, f.size);
        });
    // A view that has left the panel is put back before the event is passed on, so this same event
    // can still reach it.
    c->add_method("sendEvent:", "v@:@",
                  [](Object& self, const Class& owner, const Args& args, Caller caller) {
                    if (panel_bridge::reattach(self.self()))
                      std::fputs("quarl: panel lost its view; reattached on input\n", stderr);
                    return superclass_answer(owner, self, "sendEvent:", args, caller);
                  });
    return c;
  }();
  return cls;
}

namespace presentation {

// A moved-from guard holds no flag and does nothing. Otherwise the panel is ordered out unless a
// show has made it visible in the meantime; then it stays on screen.
Prewarm::~Prewarm() {
  if (!prewarming_) return;
  *prewarming_ = false;
  if (!visibility_->visible) send(panel_, "orderOut:", {Id{}});
}

}  // namespace presentation

// Builds the panel with the window's own style, title and frame, then lays the given options over
// it. An option left empty keeps what adopt_kind set.
std::optional<Panel> Panel::adopt_window(const Id& view, const MacWindowOptions& options,
                                         bool launcher_hidden, appkit::Size content) {
  PanelKind kind;
  kind.input = OverlayInput::All;
  kind.hidden_start = launcher_hidden;
  auto made = adopt_kind(view, true, kind, nullptr, content, true);
  if (!made) return made;
  Panel& p = *made;
  if (options.private_sharing) {
    p.visibility->is_private = *options.private_sharing;
    // A new panel is not yet visible, so this sends 1, readable by screen capture, even for a
    // private one; show() sends 0 once the panel is to be seen.
    const bool hidden_from_capture = p.visibility->visible && p.visibility->is_private;
    send(p.panel, "setSharingType:", {std::int64_t(hidden_from_capture ? 0 : 1)});
  }
  if (options.shadow) send(p.panel, "setHasShadow:", {*options.shadow});
  // Replaces the floating level that adopt_kind gave the adopted panel.
  if (options.level) send(p.panel, "setLevel:", {*options.level});
  if (options.collection_behavior)
    send(p.panel, "setCollectionBehavior:", {std::int64_t(*options.collection_behavior)});
  return made;
}

// Returns nothing, with the view still in its window, off the main thread, without a view or
// window, or when the panel or its bridge cannot be made. With `adopt` the panel copies the look
// and limits of the window; without it, it is a bare overlay at status level.
std::optional<Panel> Panel::adopt_kind(const Id& view, bool legacy_interactive, PanelKind kind,
                                       Wake wake, appkit::Size content, bool adopt) {
  if (!appkit::kit().main_thread) return std::nullopt;
  appearance::install();
  if (!view) return std::nullopt;
  const Id window = as_id(send(view, "window"));
  if (!window) return std::nullopt;

  auto prewarming = std::make_shared<bool>(false);
  auto fading = std::make_shared<bool>(false);
  std::int64_t style = kNonactivatingPanel;
  // The non-activating bit is added to the window's own style: a mask of 15 becomes 15 | 128 =
  // 143.
  if (adopt) style |= as_int(send(window, "styleMask"));

  Id panel = appkit::make(overlay_panel_class());
  // Set before the init message, because the kit may call the class's overrides during
  // initialisation and they are fatal without a record. The X11 window is filled in later, if
  // there is one.
  panel->ivar = OverlayRecord{prewarming, fading, kind.focusable, adopt, nullptr};
  panel = as_id(send(panel, "initWithContentRect:styleMask:backing:defer:",
                     {appkit::Rect{{0, 0}, content}, style, std::int64_t(2), false}));
  if (!panel) fatal("could not initialise a QuarlOverlayPanel");

  // The panel's lifetime is left to the references held here; closing it must not release it as
  // well.
  send(panel, "setReleasedWhenClosed:", {false});
  send(panel, "setFloatingPanel:", {true});
  send(panel, "setBecomesKeyOnlyIfNeeded:", {!kind.focusable});
  // Panels hide by default when their application loses focus, which would take an overlay away
  // while the user works elsewhere.
  send(panel, "setHidesOnDeactivate:", {false});
  send(panel, "setBackgroundColor:", {std::string("clearColor")});
  send(panel, "setCollectionBehavior:", {std::int64_t(kPanelCollection)});
  send(panel, "setHasShadow:", {false});
  // Status level plus the offset, so an offset of 2 gives 27. An adopted panel gets the floating
  // level, 3, just below.
  send(panel, "setLevel:", {kStatusLevel + kind.level_offset});
  if (adopt) {
    send(panel, "setTitle:", {send(window, "title")});
    send(panel, "setLevel:", {kFloatingLevel});
    send(panel, "setHasShadow:", {send(window, "hasShadow")});
    send(panel, "setContentMinSize:", {send(window, "contentMinSize")});
    send(panel, "setContentMaxSize:", {send(window, "contentMaxSize")});
    // Comes after the size limits and replaces the placeholder origin of 0, 0 with the window's
    // real frame.
    send(panel, "setFrame:display:", {send(window, "frame"), false});
  }
  send(panel, "setOpaque:", {false});
  const OverlayInput input = kind.input == OverlayInput::Legacy
                                 ? (legacy_interactive ? OverlayInput::All : OverlayInput::None)
                                 : kind.input;
  // Regions also starts out ignoring the mouse, like None; just All takes events from the start.
  send(panel, "setIgnoresMouseEvents:", {input != OverlayInput::All});
  send(panel, "setAcceptsMouseMovedEvents:", {true});
  // Hidden at first means transparent and click-through, whatever input mode was chosen.
  if (kind.hidden_start) {
    send(panel, "setAlphaValue:", {0.0});
    send(panel, "setIgnoresMouseEvents:", {true});
  }
  // A number below 1 means there is no real window behind the panel. Checked before the view
  // moves, so nothing has to be undone.
  if (as_int(send(panel, "windowNumber")) < 1) return std::nullopt;

  // The window lets go of the view before the panel takes it, since a view belongs to one window
  // at a time.
  send(window, "setContentView:", {Id{}});
  send(panel, "setContentView:", {view});
  auto pointer = std::make_shared<PointerState>(input, kind.track_screen);
  // An adopted window's bridge gets no pointer state, though the Panel keeps one in either case.
  auto bridge =
      panel_bridge::Bridge::new_kind(window, panel, view, adopt ? nullptr : pointer, adopt);
  // Undoes the move in reverse order, so the caller's window is left with its view.
  if (!bridge) {
    send(panel, "setContentView:", {Id{}});
    send(window, "setContentView:", {view});
    return std::nullopt;
  }
  send(panel, "setDelegate:", {send(window, "delegate")});

  Panel p;
  p.bridge = std::move(bridge);
  // Keeps the kind as asked for, so its input may still say Legacy; the resolved mode is in
  // `pointer`.
  p.kind = kind;
  p.pointer = std::move(pointer);
  p.prewarming = std::move(prewarming);
  p.fading = std::move(fading);
  // Generation 0 and not visible: the panel counts as hidden until the first show().
  p.visibility = std::make_shared<PanelVisibility>(PanelVisibility{0, false, kind.is_private});
  p.panel = panel;
  p.window = window;
  p.view = view;
  p.wake = std::move(wake);
  p.track_screen = kind.track_screen;
  return std::optional<Panel>(std::move(p));
}

namespace {

// The window layer's windows on X11 as the kit would hold them: a class of their own, since the
// bridge installs into none that is NSWindow itself.
Class* x11_layer_window_class() {
  static Class* cls = [] {
    Class* c = appkit::allocate_class(appkit::class_named("NSWindow"), "QuarlX11LayerWindow");
    if (!c) fatal("could not declare the class QuarlX11LayerWindow");
    return c;
  }();
  return cls;
}

}  // namespace

std::optional<Panel> Panel::adopt_layer_window(const LayerWindow& window,
                                               const MacWindowOptions& options,
                                               bool launcher_hidden, appkit::Size content) {
  if (window.kit_view) return adopt_window(window.kit_view, options, launcher_hidden, content);
  const std::optional<std::int64_t> number = window.number;
  if (!number || *number <= 0) return std::nullopt;
  const std::array<int, 2>& position = window.position;
  const std::array<int, 2>& size = window.size;
  auto made_overlay = x11::OverlayWindow::create(window.title, position, size);
  if (!made_overlay) {
    std::fputs(("quarl: " + made_overlay.error() + "\n").c_str(), stderr);
    return std::nullopt;
  }
  auto overlay = std::make_shared<x11::OverlayWindow>(std::move(*made_overlay));
  const double h0 = overlay->screen_height();

  Id kit_window = appkit::make(x11_layer_window_class());
  // The frame turned bottom-up: at y 50 and 600 high on a screen of height 1000, the origin's y is
  // 1000 - 50 - 600 = 350.
  kit_window->put("frame", appkit::Rect{{double(position[0]), h0 - position[1] - size[1]},
                                        {double(size[0]), double(size[1])}});
  kit_window->put("title", window.title);
  kit_window->put("windowNumber", *number);
  const Id view = appkit::make(appkit::class_named("NSView"));
  send(kit_window, "setContentView:", {view});
  std::optional<Panel> made = adopt_window(view, options, launcher_hidden, content);
  if (!made || !overlay->adopt(std::uint64_t(*number))) return std::nullopt;

  // The panel's state so far, which its window now follows.
  const Id& panel = made->panel;
  // From here on the panel's messages reach the overlay. Earlier ones did not, so the three sends
  // below repeat the present frame, alpha and click-through. The order is not repeated: the
  // overlay appears with the next orderFrontRegardless.
  record(*panel).x11 = overlay;
  send(panel, "setFrame:display:", {send(panel, "frame"), false});
  send(panel, "setAlphaValue:", {send(panel, "alphaValue")});
  send(panel, "setIgnoresMouseEvents:", {send(panel, "ignoresMouseEvents")});
  return made;
}

// The source is left with a null panel, which turns its destructor into a no-op, so the view is
// handed back just once. The busy flag is not carried over.
Panel::Panel(Panel&& other) noexcept
    : bridge(std::move(other.bridge)),
      kind(other.kind),
      pointer(std::move(other.pointer)),
      prewarming(std::move(other.prewarming)),
      fading(std::move(other.fading)),
      visibility(std::move(other.visibility)),
      panel(std::move(other.panel)),
      window(std::move(other.window)),
      view(std::move(other.view)),
      monitors(std::move(other.monitors)),
      wake(std::move(other.wake)),
      track_screen(other.track_screen),
      shown(other.shown) {
  // Moving from an optional leaves it engaged, so the emptied bridge is removed explicitly.
  other.bridge.reset();
}

// The order matters: the monitors stop first, so no event arrives during teardown; the bridge goes
// while both windows still exist; and the view leaves the panel before it returns to its window.
Panel::~Panel() {
  if (!panel) return;
  monitors.reset();
  send(panel, "setDelegate:", {Id{}});
  bridge.reset();
  send(panel, "orderOut:", {Id{}});
  send(panel, "setContentView:", {Id{}});
  send(window, "setContentView:", {view});
}

// The member is already empty when the caller destroys the result. Returns null when no monitors
// are installed.
std::unique_ptr<MouseMonitors> Panel::take_monitors() {
  if (monitors_busy_) fatal("quarl: the panel's mouse monitors were used while in use");
  monitors_busy_ = true;
  auto taken = std::move(monitors);
  monitors_busy_ = false;
  return taken;
}

// Sets `shown` before refresh_monitors, which does nothing for a hidden panel, and raises the
// generation so that a hide still fading out cannot order the panel out afterwards.
void Panel::show(Duration duration) {
  keep_view();
  shown = true;
  refresh_monitors();
  pointer->observe(*panel, wake.get());

  const std::uint64_t generation = ++visibility->generation;
  visibility->visible = true;
  send(panel, "setSharingType:", {std::int64_t(visibility->is_private ? 0 : 1)});

  // Ordered out and in again, a panel of every space comes onto the current one.
  const std::int64_t behavior = as_int(send(panel, "collectionBehavior"));
  // Bit 0 is the kit's flag for joining every space. Clearing the behaviour and setting it again
  // makes the kit place the panel anew.
  if (behavior & 1) {
    const bool on_screen = as_bool(send(panel, "isVisible"));
    if (on_screen && !as_bool(send(panel, "isOnActiveSpace"))) {
      send(panel, "orderOut:", {Id{}});
      send(panel, "setCollectionBehavior:", {std::int64_t(0)});
      send(panel, "setCollectionBehavior:", {behavior});
    } else if (!on_screen) {
      send(panel, "setCollectionBehavior:", {std::int64_t(0)});
      send(panel, "setCollectionBehavior:", {behavior});
    }
  }
  // Also true for a panel just ordered out above. Alpha drops to 0 before the panel comes in, so a
  // timed show does not flash; a panel already on screen fades on from its present alpha.
  if (!as_bool(send(panel, "isVisible"))) {
    if (duration != Duration::zero()) send(panel, "setAlphaValue:", {0.0});
    send(panel, "orderFrontRegardless");
  }
  fade_to(duration, generation, 1.0);
}

// A timed hide keeps `visible` true until its fade completes, while a zero duration clears it at
// once. Monitors and mouse input stop immediately in both cases.
void Panel::hide(Duration duration) {
  shown = false;
  *fading = false;
  take_monitors().reset();
  const bool had_cursor = pointer->cursor.has_value();
  pointer->reset_capture();
  if (had_cursor) {
    pointer->cursor.reset();
    // Puts the default cursor back, since a cursor set for the panel would otherwise outlast it.
    cursor::set_ns_cursor(quarl::cursor::Cursor());
    refresh_monitors();
  }
  send(panel, "setIgnoresMouseEvents:", {true});
  const std::uint64_t generation = ++visibility->generation;
  // Must come before fade_to, which orders the panel out for a zero duration only when it is no
  // longer visible.
  if (duration == Duration::zero()) visibility->visible = false;
  fade_to(duration, generation, 0.0);
  send(panel, "resignKeyWindow");
  // A private panel stays out of screen captures while it fades; the completion then sends 1.
  // After an instant hide `visible` is already false and 1 is sent here.
  const bool hidden_from_capture = visibility->is_private && visibility->visible;
  send(panel, "setSharingType:", {std::int64_t(hidden_from_capture ? 0 : 1)});
}

// The caller passes the generation it has just drawn. If show takes 1 and a hide then takes 2, the
// show's completion finds 1 against 2 and leaves the panel, and the fading flag of the newer fade,
// alone.
void Panel::fade_to(Duration duration, std::uint64_t generation, double alpha) {
  const bool timed = duration != Duration::zero();
  *fading = timed;
  if (appkit::class_named("NSAnimationContext")) {
    std::function<void()> completion;
    if (timed) {
      // Captures the shared state and a weak panel instead of `this`, because the Panel may be
      // moved or destroyed before the fade ends.
      completion = [visibility = visibility, fading = fading, weak = std::weak_ptr<Object>(panel),
                    generation, to_clear = alpha == 0.0] {
        // A later show or hide took over.
        if (generation != visibility->generation) return;
        const Id target = weak.lock();
        *fading = false;
        if (to_clear) {
          visibility->visible = false;
          send(target, "orderOut:", {Id{}});
          send(target, "setSharingType:", {std::int64_t(1)});
        } else if (!visibility->visible) {
          send(target, "orderOut:", {Id{}});
        }
      };
    }
    // The kit counts in seconds, so 250 ms is passed as 0.25.
    appkit::animate(std::chrono::duration<double>(duration).count(), std::move(completion),
                    [&] { send(panel, "setAlphaValue:", {alpha}); });
  }
  // No completion exists for a zero duration, so the final alpha and the ordering out happen here.
  if (!timed) {
    send(panel, "setAlphaValue:", {alpha});
    if (!visibility->visible) send(panel, "orderOut:", {Id{}});
  }
}

// Makes the panel transparent and click-through before bringing it in, so the user neither sees
// nor hits it while it draws. The returned guard ends this state.
presentation::Prewarm Panel::prewarm() {
  send(panel, "setAlphaValue:", {0.0});
  send(panel, "setIgnoresMouseEvents:", {true});
  if (!visibility->visible) send(panel, "orderFrontRegardless");
  *prewarming = true;
  return presentation::Prewarm(prewarming, visibility, panel);
}

bool Panel::is_key() const { return as_bool(send(panel, "isKeyWindow")); }

void Panel::keep_view() {
  const Id content = as_id(send(panel, "contentView"));
  // Both directions are checked: the panel must hold the view, and the view must name the panel as
  // its window.
  if (content != view || as_id(send(view, "window")) != panel) {
    if (panel_bridge::reattach(panel))
      std::fputs("quarl: panel lost its view; reattached\n", stderr);
  }
  // Runs even when nothing had to be reattached above: a panel marked as lost earlier still has
  // its pointer capture dropped, once per mark.
  if (panel_bridge::LOST.erase(panel.get())) pointer->reset_capture();
}

// Installs or removes the monitors to match the present need, and can be called repeatedly:
// monitors already in place are kept.
void Panel::refresh_monitors() {
  if (!shown) return;
  const bool needed = track_screen || pointer->input == OverlayInput::Regions ||
                      pointer->captured || pointer->cursor.has_value();
  if (!needed) {
    take_monitors().reset();
    return;
  }
  if (monitors_busy_) fatal("quarl: the panel's mouse monitors were used while in use");
  if (monitors) return;
  // The callbacks hold the panel weakly and share the pointer state, so they do not depend on
  // where the Panel object lives.
  const std::weak_ptr<Object> weak = panel;
  const std::shared_ptr<PointerState> state = pointer;
  const Wake waker = wake;
  // Sees events meant for other applications. It can only watch them, so its result carries
  // nothing.
  auto global = [weak, state, waker](const Id& event) {
    if (const Id p = weak.lock()) {
      state->trace(*p, "global", event.get());
      state->reapply_cursor(*p);
    }
    if (waker && *waker) (*waker)();
    return Id{};
  };
  // Sees this application's events before they are dispatched, and returns the event so that it
  // goes on to its window; null would swallow it.
  auto local = [weak, state, waker](const Id& event) {
    if (const Id p = weak.lock()) {
      state->trace(*p, "local", event.get());
      state->reapply_cursor(*p);
      const std::int64_t type = as_int(event->get("type"));
      // Types 1 and 2 are the left button going down and up. Just those aimed at the panel itself
      // are recorded.
      if ((type == 1 || type == 2) && as_id(event->get("window")) == p) {
        const appkit::Point at = as_point(event->get("locationInWindow"));
        const float x = float(at.x);
        // Event positions count from the bottom, the regions from the top: in a panel 200 high, y
        // 30 becomes 170.
        const float y = float(as_rect(send(p, "frame")).size.height - at.y);
        // While captured, a release is recorded even outside the regions, so a drag that began
        // inside one still gets its end.
        if (state->captured || state->input == OverlayInput::All ||
            (state->input == OverlayInput::Regions && in_regions(state->regions, x, y))) {
          state->presses.push_back({type == 1, x, y});
          if (type == 1) {
            // The press starts a capture and cancels any release still pending from before.
            state->captured = true;
            state->release_at.reset();
          }
        }
      }
    }
    if (waker && *waker) (*waker)();
    return event;
  };
  std::vector<Id> tokens;
  // A monitor the kit refuses gives a null token, which is left out; the other one still works.
  if (Id t = appkit::add_monitor(true, kMonitorMask, global)) tokens.push_back(t);
  if (Id t = appkit::add_monitor(false, kMonitorMask, local)) tokens.push_back(t);
  monitors = std::make_unique<MouseMonitors>(std::move(tokens));
  pointer->observe(*panel, wake.get());
}

namespace {

// The kit's null object, one per process.
const appkit::Id& null_object() {
  static const appkit::Id null = [] {
    Class* c = appkit::class_named("NSNull");
    // Where the kit has no such class, one is declared, so the object always exists.
    if (!c) c = appkit::allocate_class(appkit::class_named("NSObject"), "NSNull");
    return appkit::make(c);
  }();
  return null;
}

}  // namespace

// The object is its own window and reports itself visible, so a question that goes through
// `window` and then occlusionState ends at the same object.
Class* shown_window_class() {
  static Class* cls = [] {
    Class* c = appkit::allocate_class(appkit::class_named("NSObject"), "QuarlShownWindow");
    if (!c) fatal("could not register the class QuarlShownWindow");
    c->add_method("window", "@@:", [](Object& self, const Class&, const Args&, Caller) {
      return Value{self.self()};
    });
    c->add_method("occlusionState", "Q@:", [](Object&, const Class&, const Args&, Caller) {
      return Value{std::int64_t(2)};
    });
    // The null object tells the layer to stop looking for an action. A plain null would let it go
    // on to its default animation.
    c->add_method("actionForLayer:forKey:", "@@:@@",
                  [](Object&, const Class&, const Args&, Caller) { return Value{null_object()}; });
    return c;
  }();
  return cls;
}

// Asks the object for its window, then that window for its state; 2 is what the class above
// answers.
bool ShownWindow::window_visible() const {
  const appkit::Id window = appkit::as_id(appkit::send(object_, "window"));
  return appkit::as_int(appkit::send(window, "occlusionState")) == 2;
}

// Keeps the former delegate alive until the guard ends. The layer is held by a bare pointer, so it
// must outlive the guard.
std::optional<PresumeShown> PresumeShown::make(gpu::Layer* layer) {
  if (!layer) return std::nullopt;
  appkit::Id object = appkit::make(shown_window_class());
  if (!object) fatal("could not create a QuarlShownWindow");
  std::shared_ptr<gpu::LayerDelegate> previous = layer->delegate;
  layer->delegate = std::make_shared<ShownWindow>(std::move(object));
  return PresumeShown(layer, std::move(previous));
}

// A moved-from guard has no layer, so the delegate is restored once. Nested guards on one layer
// must end in reverse order, since each puts back what it found.
PresumeShown::~PresumeShown() {
  if (layer_) layer_->delegate = std::move(previous_);
}

}  // namespace quarl::platform::macos
