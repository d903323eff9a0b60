// System materials on the kit's stand-in: the mode from the environment, the radius and slot
// rules, the material views a window's frames make, reuse and hide, and the order of the
// transaction and the frame's present.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gpu/layer.h"
#include "platform/appkit/objc.h"
#include "system_material/macos.h"
#include "system_material/material.h"

namespace system_material_test {

using namespace quarl::system_material;
namespace appkit = quarl::platform::appkit;
using appkit::Id;

TEST(MaterialMode, TrimmedAndExact) {
  struct Case {
    // No value stands for an unset variable.
    std::optional<std::string> value;
    Mode mode;
  };
  for (const Case& c : {
           Case{std::nullopt, Mode::Default},
           Case{" off ", Mode::Off},
           Case{"\toff\n", Mode::Off},
           Case{"OFF", Mode::Default},
           Case{"0", Mode::Off},
           Case{"legacy", Mode::Legacy},
           Case{"unsynced", Mode::Unsynced},
           Case{"Legacy", Mode::Default},
           Case{"", Mode::Default},
           Case{"o ff", Mode::Default},
       }) {
    // Surrounding white space is dropped, then the match is exact and case-sensitive; an unknown
    // word falls back to the default instead of failing.
    EXPECT_EQ(mode_from(c.value), c.mode) << c.value.value_or("(unset)");
  }
  ::setenv("QUARL_SYSTEM_MATERIAL", " legacy", 1);
  EXPECT_EQ(mode(), Mode::Legacy);
  ::unsetenv("QUARL_SYSTEM_MATERIAL");
  // The second call sees the variable gone, so the mode is read from the environment on each call
  // and not cached.
  EXPECT_EQ(mode(), Mode::Default);
}

// The largest of the four corners wins, held between zero and half the shorter side. Corners 4 and
// 12 in a 10 x 40 box give 12, cut to 5; in a 40 x 40 box the limit is 20 and 12 stays. A corner
// that is not a number is skipped.
TEST(MaterialRadius, OneRadiusWithinHalfTheShorterSide) {
  struct Case {
    quarl::Corners radii;
    float w, h, radius;
  };
  for (const Case& c : {
           Case{{4, 12, 0, 0}, 10, 40, 5},
           Case{{4, 12, 0, 0}, 40, 40, 12},
           Case{{-3, -1, -2, -4}, 10, 10, 0},
           Case{{8, 0, 0, 0}, NAN, 10, 5},  // a side that is not a number is ignored
           Case{{8, 0, 0, 0}, 0, 10, 0},
           Case{{NAN, 6, 0, 0}, 20, 20, 6},
       }) {
    EXPECT_EQ(clamp_radius(c.radii, c.w, c.h), c.radius);
  }
}

// The bool is the kind, and the result holds one slot index per request. Here key 2 finds its own
// slot 1, key 9 takes slot 2 as the only one of its kind, key 7 takes slot 0, which no request
// claims by key, and key 8 finds nothing left.
TEST(MaterialAssign, SameKeyFirstThenAnyOfTheKind) {
  using Slots = std::vector<std::pair<bool, std::optional<std::uint64_t>>>;
  using Requests = std::vector<std::pair<bool, std::uint64_t>>;
  using Out = std::vector<std::optional<std::size_t>>;
  EXPECT_EQ(assign(Slots{{false, 1}, {false, 2}, {true, 3}},
                   Requests{{false, 2}, {true, 9}, {false, 7}, {false, 8}}),
            (Out{1, 2, 0, std::nullopt}));
  // A hidden spare (no key) of the kind is taken; the other kind never is.
  EXPECT_EQ(assign(Slots{{true, std::nullopt}, {false, std::nullopt}}, Requests{{false, 5}}),
            (Out{1}));
  EXPECT_EQ(assign(Slots{}, Requests{{false, 1}}), (Out{std::nullopt}));
}

// A translucent window's content view with a layer, and its materials in the mode asked.
struct MaterialKit {
  Id window, view;
  std::shared_ptr<quarl::gpu::Layer> layer = std::make_shared<quarl::gpu::Layer>();
  std::vector<std::string> log;
  std::optional<macos::Materials> m;

  // The variable is set only around the making of the materials, which keep the mode they were
  // made with; later frames run with it unset. The kit is reset first, so classes marked absent,
  // transactions and observers do not carry over from an earlier case.
  explicit MaterialKit(const char* mode = nullptr) {
    appkit::reset_kit();
    if (mode) ::setenv("QUARL_SYSTEM_MATERIAL", mode, 1);
    window = appkit::make(appkit::class_named("NSWindow"));
    view = appkit::make(appkit::class_named("NSView"));
    view->put("bounds", appkit::Rect{{0, 0}, {400, 300}});
    appkit::send(view, "setWantsLayer:", {true});
    appkit::send(window, "setContentView:", {view});
    m.emplace(macos::Materials::make());
    ::unsetenv("QUARL_SYSTEM_MATERIAL");
  }
  ~MaterialKit() {
    // The materials go before the kit is reset, because destroying them takes their observer out
    // of the kit.
    m.reset();
    appkit::reset_kit();
  }
  // One frame: update, then present, with the transactions and the present in one log.
  bool frame(const std::vector<Request>& requests, double scale = 2) {
    // True only on the frame that attaches the materials, not on later frames that find them
    // attached.
    const bool attached = m->update(true, !requests.empty(), view, layer);
    // Whatever the update logged is dropped, so the log holds only what presenting does.
    appkit::kit().transactions.clear();
    m->present(requests, scale, [] { appkit::kit().transactions.push_back("present"); });
    log = appkit::kit().transactions;
    return attached;
  }
  // Keys come in slot order. Hidden slots are skipped before the key is read, since a spare may
  // have none.
  std::vector<std::uint64_t> shown_keys() const {
    std::vector<std::uint64_t> out;
    for (const auto& s : m->slots)
      if (s.shown) out.push_back(*s.key);
    return out;
  }
};

// Position, size and radius are in pixels: at the default scale of 2, the 200 x 100 box at y = 20
// becomes a 100 x 50 view at y = 10.
Request material_request(std::uint64_t key, Kind material = Kind::Glass, float x = 0) {
  return Request{{x, 20}, {200, 100}, key, 16, 0.5f, material, true};
}

TEST(Materials, FiveRequestsMakeFourViewsInPaintOrder) {
  MaterialKit k;
  EXPECT_TRUE(k.frame({material_request(1), material_request(2), material_request(3),
                       material_request(4), material_request(5)}));
  // Four views are the limit: the fifth request is dropped and the earlier ones keep theirs.
  EXPECT_EQ(k.shown_keys(), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  ASSERT_TRUE(k.m->host);
  EXPECT_EQ(k.m->host->cls()->name(), "QuarlMaterialHost");
  EXPECT_EQ(appkit::as_id(k.m->host->get("superview")), k.view);
  EXPECT_EQ(appkit::as_int(k.m->host->get("ordering")), -1);
  EXPECT_EQ(appkit::as_int(k.m->host->get("autoresizingMask")), 18);
  EXPECT_TRUE(appkit::as_bool(appkit::send(k.m->host, "isFlipped")));
  // The host answers no hit test, so the mouse goes to the content view and never to a material.
  EXPECT_FALSE(appkit::as_id(appkit::send(k.m->host, "hitTest:", {appkit::Point{}})));
  for (const auto& s : k.m->slots) EXPECT_EQ(appkit::as_id(s.view->get("superview")), k.m->host);
}

TEST(Materials, TheGlassAndLegacyViewsSettings) {
  MaterialKit k;
  k.frame({material_request(1, Kind::Glass), material_request(2, Kind::Legacy)});
  ASSERT_EQ(k.m->slots.size(), 2u);
  const Id glass = k.m->slots[0].view, legacy = k.m->slots[1].view;
  EXPECT_EQ(glass->cls()->name(), "NSGlassEffectView");
  EXPECT_EQ(appkit::as_int(glass->get("style")), 0);
  EXPECT_EQ(appkit::as_double(glass->get("cornerRadius")), 8);  // 16 pixels at scale 2
  EXPECT_EQ(legacy->cls()->name(), "NSVisualEffectView");
  EXPECT_EQ(appkit::as_int(legacy->get("material")), 6);
  EXPECT_EQ(appkit::as_int(legacy->get("blendingMode")), 0);
  EXPECT_EQ(appkit::as_int(legacy->get("state")), 1);
  const Id legacy_layer = appkit::as_id(legacy->get("layer"));
  // The glass view takes a corner radius itself; the legacy one is rounded through its layer,
  // which must clip to its bounds for the corners to show.
  EXPECT_TRUE(appkit::as_bool(legacy_layer->get("masksToBounds")));
  EXPECT_EQ(appkit::as_double(legacy_layer->get("cornerRadius")), 8);
  EXPECT_EQ(appkit::as_string(legacy_layer->get("cornerCurve")), "continuous");
  EXPECT_EQ(appkit::as_rect(legacy->get("frame")), (appkit::Rect{{0, 10}, {100, 50}}));
  EXPECT_EQ(appkit::as_double(legacy->get("alphaValue")), 0.5);
}

TEST(Materials, ViewsFollowTheirKeysAndSparesAreReused) {
  MaterialKit k;
  k.frame({material_request(1), material_request(2)});
  const Id first = k.m->slots[0].view, second = k.m->slots[1].view;
  // The element moves: its view follows it; a still frame touches nothing.
  k.frame({material_request(2, Kind::Glass, 50), material_request(1)});
  // The requests came in reverse order, yet slot 0 keeps its view: matching goes by key, not by
  // position.
  EXPECT_EQ(k.m->slots[0].view, first);
  EXPECT_EQ(appkit::as_rect(second->get("frame")).origin.x, 25);
  const auto displays = appkit::as_int(second->get("displayIfNeeded"));
  k.frame({material_request(2, Kind::Glass, 50), material_request(1)});
  EXPECT_EQ(appkit::as_int(second->get("displayIfNeeded")), displays);
  // Both go: hidden at once, the host kept, one spare of the kind kept.
  EXPECT_FALSE(k.frame({}));
  EXPECT_TRUE(k.shown_keys().empty());
  EXPECT_EQ(appkit::as_double(first->get("alphaValue")), 0);
  // The first view stays in its slot at zero alpha, while the surplus one loses its slot and
  // leaves the host.
  ASSERT_EQ(k.m->slots.size(), 1u);
  EXPECT_FALSE(appkit::as_id(second->get("superview")));
  // A new element of the kind takes the spare.
  k.frame({material_request(7)});
  EXPECT_EQ(k.m->slots.size(), 1u);
  EXPECT_EQ(k.m->slots[0].view, first);
  EXPECT_EQ(k.shown_keys(), (std::vector<std::uint64_t>{7}));
}

// A glass request falls back to the legacy view when the mode asks for it or the glass class is
// absent. There is no fallback the other way: without the legacy class, a legacy request gets no
// view.
TEST(Materials, KindsFollowTheModeAndTheClasses) {
  struct Case {
    const char* mode;
    bool glass_class, legacy_class;
    std::vector<std::string> views;
  };
  for (const Case& c : {
           Case{nullptr, true, true, {"NSGlassEffectView", "NSVisualEffectView"}},
           Case{"legacy", true, true, {"NSVisualEffectView", "NSVisualEffectView"}},
           Case{nullptr, false, true, {"NSVisualEffectView", "NSVisualEffectView"}},
           Case{nullptr, true, false, {"NSGlassEffectView"}},
           Case{nullptr, false, false, {}},
           Case{"off", true, true, {}},
       }) {
    MaterialKit k(c.mode);
    // Marked after the kit is built, as its constructor resets the set, and before the first
    // frame, which looks the classes up.
    if (!c.glass_class) appkit::kit().absent_classes.insert("NSGlassEffectView");
    if (!c.legacy_class) appkit::kit().absent_classes.insert("NSVisualEffectView");
    k.frame({material_request(1, Kind::Glass), material_request(2, Kind::Legacy)});
    std::vector<std::string> views;
    for (const auto& s : k.m->slots) views.push_back(s.view->cls()->name());
    EXPECT_EQ(views, c.views) << (c.mode ? c.mode : "default") << c.glass_class << c.legacy_class;
  }
}

TEST(Materials, PresentsInsideTheTransactionUnlessUnsynced) {
  {
    MaterialKit k;
    EXPECT_TRUE(k.frame({material_request(1)}));
    EXPECT_TRUE(k.layer->presents_with_transaction);
    // The present falls between begin and commit, so the frame and the changes to the views reach
    // the screen together.
    EXPECT_EQ(k.log, (std::vector<std::string>{"begin", "disableActions", "present", "commit"}));
    EXPECT_FALSE(k.frame({material_request(1)}));  // attached already
    // Without requests: detached, the views hidden in one more transaction, then plain presents.
    k.frame({});
    EXPECT_FALSE(k.layer->presents_with_transaction);
    EXPECT_EQ(k.log, (std::vector<std::string>{"begin", "disableActions", "present", "commit"}));
    k.frame({});
    EXPECT_EQ(k.log, (std::vector<std::string>{"present"}));
  }
  {
    MaterialKit k("unsynced");
    EXPECT_TRUE(k.frame({material_request(1)}));
    EXPECT_FALSE(k.layer->presents_with_transaction);
    // Views are still attached and changed in a transaction, but it is committed before the
    // present and the layer is never tied to it.
    EXPECT_EQ(k.log, (std::vector<std::string>{"begin", "disableActions", "commit", "present"}));
  }
  {
    // Not translucent: never attached, the frame presented alone.
    MaterialKit k;
    EXPECT_FALSE(k.m->update(false, true, k.view, k.layer));
    appkit::kit().transactions.clear();
    k.m->present(std::vector<Request>{material_request(1)}, 2,
                 [] { appkit::kit().transactions.push_back("present"); });
    // The request passed here makes no view: presenting relies on the update before it having
    // attached the materials.
    EXPECT_EQ(appkit::kit().transactions, (std::vector<std::string>{"present"}));
    EXPECT_TRUE(k.m->slots.empty());
  }
}

// A live resize, attached materials and the host's own flag can each hold the layer in transaction
// mode, which ends only when none of them needs it.
TEST(Materials, ALiveResizeKeepsTransactionsUntilItEnds) {
  MaterialKit k;
  k.m->set_live(k.view, k.layer, true);
  EXPECT_TRUE(k.layer->presents_with_transaction);
  k.frame({material_request(1)});
  // The resize ends while materials are attached: transactions stay on.
  appkit::post_notification("NSWindowDidEndLiveResizeNotification", k.window);
  // The observer clears the flag by itself, with no call to set_live.
  EXPECT_FALSE(k.m->flag->live);
  EXPECT_TRUE(k.layer->presents_with_transaction);
  k.frame({});
  EXPECT_FALSE(k.layer->presents_with_transaction);
  // The host still wanting them keeps them.
  k.m->flag->host = true;
  k.m->set_live(k.view, k.layer, true);
  k.m->set_live(k.view, k.layer, false);
  EXPECT_TRUE(k.layer->presents_with_transaction);
  // Starting a live resize twice leaves one observer, not two.
  EXPECT_EQ(appkit::kit().observations.size(), 1u);
  k.m.reset();
  EXPECT_TRUE(appkit::kit().observations.empty());
}

}  // namespace system_material_test
