// The runtime's side of an attached story browser: the view phase asks it for the window's root,
// handlers and virtual rows reach the story's state, the shown application's root takes pastes,
// a changed stage drops the old stage's input and trades the time scale, and the view context
// carries the system's accent colours.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "clipboard/clipboard.h"
#include "color/color.h"
#include "el/drag.h"
#include "el/el.h"
#include "el/tx.h"
#include "el/virtual_rows.h"
#include "growth/growth_spec.h"
#include "platform/accent.h"
#include "playground_base/request.h"
#include "quarl_layout/full_style.h"
#include "quarl_motion/transition.h"
#include "quarl_test/drive.h"
#include "quarl_test/drive_records.h"
#include "quarl_test/headless.h"
#include "quarl_test/playground.h"
#include "runtime/commit/stage_id.h"
#include "runtime/state/action.h"
#include "runtime/state/cx.h"
#include "runtime/state/playground_host.h"
#include "runtime/state/route.h"
#include "runtime/state/types.h"
#include "runtime/state/window.h"

namespace playground_host_test {

namespace drive = quarl_test::drive;
namespace request = quarl::playground::request;
using quarl::el::El;
using quarl::runtime::ViewContext;
using quarl_test::Headless;
using quarl_test::ScriptedPlayground;

El column() {
  El e;
  e.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return e;
}

// The node whose key path ends in `/key`, or is `key`.
std::optional<std::uint32_t> node_named(const quarl::runtime::WindowState& rt,
                                        std::string_view key) {
  const auto& nodes = drive::nodes(rt);
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    const std::string_view p = nodes[i].path.view();
    if (p == key ||
        (p.size() > key.size() && p.ends_with(key) && p[p.size() - key.size() - 1] == '/'))
      return i;
  }
  return std::nullopt;
}

// A window whose application shows a virtual list keyed by whose state builds it, and takes
// pastes at its root; the story's state is a second copy of the application's.
struct StoryWindow {
  const void* story = nullptr;  // the staged state, once there is one
  std::vector<std::string> pasted_into;
  Headless h;
  ScriptedPlayground* pg = nullptr;

  StoryWindow() : h([this](const ViewContext&) { return view(); }, 400, 300) {
    auto owned = std::make_unique<ScriptedPlayground>();
    pg = owned.get();
    pg->stages = true;
    drive::playground(h.rt, std::move(owned));
  }
  std::string whose(quarl::states::States& st) {
    return &quarl::states::downcast<Headless::State>(st) == story ? "story" : "app";
  }
  El view() {
    auto rows = quarl::make_rc<quarl::el::virtual_rows::RowSource>();
    rows->count = 3;
    rows->key = decltype(rows->key)::make([this](quarl::states::States& st, std::size_t i) {
      return whose(st) + "-" + std::to_string(i);
    });
    rows->build = decltype(rows->build)::make(
        [](quarl::states::States&, std::size_t) { return El().h(20).w_full(); });
    El list = column()
                  .key("list")
                  .virtualize(20)
                  .growth(quarl::growth::GrowthSpec{})
                  .virtual_rows(std::move(rows));
    El root = column().key("app").size(200, 200);
    root.extras_mut().scroll = std::uint8_t{0};
    return std::move(root).child(std::move(list));
  }
  // The application's root element takes pastes (as its builder would give it).
  void takes_pastes(std::uint32_t node) {
    drive::hand_node(h.rt, node).handlers.make_mut().on_paste = quarl::runtime::PasteHandler::make(
        [this](quarl::states::States& st, const quarl::clipboard::content::ClipboardContent&,
               quarl::el::tx::Tx&) {
          pasted_into.push_back(whose(st));
          return true;
        });
  }
  void stage_a_story() {
    pg->staged = quarl::runtime::AppState::of(Headless::State{h.state().build, 0});
    story = &pg->staged->as<Headless::State>();
  }
  // The list's rows, by key.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    const auto list = node_named(h.rt, "app/list");
    const auto& nodes = drive::nodes(h.rt);
    for (std::uint32_t i = 0; list && i < nodes.size(); ++i) {
      const std::string_view p = nodes[i].path.view();
      if (nodes[i].parent == *list) out.emplace_back(p.substr(p.rfind('/') + 1));
    }
    return out;
  }
  bool paste() {
    const std::optional<quarl::runtime::AppPaste> handler = quarl::runtime::app_paste_handler(
        drive::input(h.rt), drive::layout(h.rt), drive::playground(h.rt));
    if (!handler) return false;
    quarl::states::States st = quarl::runtime::handler_states(h.rt);
    quarl::el::tx::Tx tx;
    return handler->handler(st, quarl::clipboard::content::ClipboardContent{}, tx);
  }
};

TEST(PlaygroundHost, TheViewPhaseAsksThePlaygroundAndTheStoryStateReachesRowsAndPastes) {
  StoryWindow w;
  w.h.commit(true);
  // Closed: the application's own view, its rows and its paste handler.
  ASSERT_TRUE(w.pg->seen_cx);
  EXPECT_EQ(w.pg->seen_cx->viewport, (std::array<float, 2>{400, 300}));
  EXPECT_EQ(w.rows(), (std::vector<std::string>{"app-0", "app-1", "app-2"}));
  EXPECT_EQ(w.pg->app_root, 0u) << "no frame of the playground holds the application";
  w.takes_pastes(*node_named(w.h.rt, "app"));
  EXPECT_TRUE(w.paste());
  // Open with a story staged: the stage holds the story, built from its own state.
  w.stage_a_story();
  w.pg->queue_open();
  w.h.commit(true);
  const std::optional<std::uint32_t> app = node_named(w.h.rt, "app");
  ASSERT_TRUE(app);
  EXPECT_EQ(drive::nodes(w.h.rt)[*app].path.view(), "playground/playground-stage-0/app");
  EXPECT_EQ(w.pg->app_root, *app);
  EXPECT_EQ(w.rows(), (std::vector<std::string>{"story-0", "story-1", "story-2"}));
  // The window's root takes no paste: the story's does, with the story's state.
  EXPECT_FALSE(w.paste());
  w.takes_pastes(*app);
  EXPECT_TRUE(w.paste());
  EXPECT_EQ(w.pasted_into, (std::vector<std::string>{"app", "story"}));
}

TEST(PlaygroundHost, TheApplicationRootIsTheFirstChildOfAFrameThatHoldsIt) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::optional<std::uint32_t>, std::string>> nodes;  // parent, id
    std::uint32_t root;
  };
  const Case cases[] = {
      {"under the closed bar's frame",
       {{std::nullopt, "playground-closed"}, {0, "app"}, {0, "bar"}},
       1},
      {"under a stage",
       {{std::nullopt, "playground"}, {0, "sidebar"}, {0, "playground-stage-3"}, {2, "story"}},
       3},
      {"under a scrolling stage's margin",
       {{std::nullopt, "playground"},
        {0, "playground-stage-+3"},
        {1, "playground-margin"},
        {2, "story"}},
       3},
      {"nothing holds it", {{std::nullopt, "app"}, {0, "playground-stage-x"}, {1, "a"}}, 0},
  };
  for (const Case& c : cases) {
    std::vector<quarl::runtime::types::Node> nodes(c.nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      nodes[i].parent = c.nodes[i].first;
      nodes[i].key = c.nodes[i].second;
    }
    EXPECT_EQ(quarl::runtime::playground_host::find_app_root(nodes), c.root) << c.name;
  }
}

TEST(PlaygroundHost, AChangedStageDropsTheOldStagesInputAndEndsItsDrag) {
  std::vector<std::pair<quarl::el::Phase, bool>> drags;
  bool leaving = true;
  Headless h(
      [&](const ViewContext&) {
        El root = column().child(El().key("handle").size(40, 40).on_drag<Headless::State>(
            [&drags](Headless::State&, quarl::el::Drag& d, quarl::el::tx::Tx&) {
              drags.emplace_back(d.phase, d.cancelled);
            }));
        if (leaving) {
          quarl_motion::transition::Transition fade;
          fade.exit.opacity = 0;
          root = std::move(root).child(El().key("leaving").size(10, 10).transition(fade));
        }
        return root;
      },
      200, 200);
  ScriptedPlayground* pg = nullptr;
  {
    auto owned = std::make_unique<ScriptedPlayground>();
    pg = owned.get();
    pg->is_open = true;
    drive::playground(h.rt, std::move(owned));
  }
  h.commit(true);
  const std::uint32_t handle = *node_named(h.rt, "handle");
  const std::uint64_t gone = drive::nodes(h.rt)[*node_named(h.rt, "leaving")].id.value;
  leaving = false;
  h.commit(true);
  ASSERT_TRUE(drive::exiting(h.rt, gone));
  const auto press = [&] {
    quarl::runtime::InputState::Pressed p;
    p.key = drive::nodes(h.rt)[handle].path;
    drive::press(h.rt, p);
    drive::of(h.rt).input().press_clicks.count = 2;
    drive::of(h.rt).input().press_clicks.key = p.key;
  };
  press();
  // A request that keeps the stage keeps what happens on it.
  pg->queue(request::Dark{true});
  h.commit(true);
  EXPECT_TRUE(drive::pressing(h.rt));
  EXPECT_TRUE(drive::exiting(h.rt, gone));
  EXPECT_EQ(drive::input(h.rt).press_clicks.count, 2u);
  // Another story: the press ends as a cancelled release and the exiting node is gone at once.
  drive::drop_actions(h.rt);
  pg->queue(request::Select{1});
  h.commit(true);
  EXPECT_FALSE(drive::pressing(h.rt));
  EXPECT_FALSE(drive::exiting(h.rt, gone));
  EXPECT_FALSE(drive::present(h.rt, gone));
  EXPECT_EQ(drive::input(h.rt).press_clicks.count, 0u);
  const auto& queued = drive::queued_actions(h.rt);
  ASSERT_EQ(queued.size(), 1u);
  const auto* drag = std::get_if<quarl::runtime::action::kind::Drag>(&queued[0].action);
  ASSERT_TRUE(drag);
  EXPECT_EQ(drag->drag.phase, quarl::el::Phase::Up);
  EXPECT_TRUE(drag->drag.cancelled);
}

TEST(PlaygroundHost, TheApplicationsTimeScaleOutlivesTheStoriesOnlyAcrossStageChanges) {
  Headless h([](const ViewContext&) { return El().size(10, 10); }, 100, 100);
  auto owned = std::make_unique<ScriptedPlayground>();
  ScriptedPlayground& pg = *owned;
  drive::playground(h.rt, std::move(owned));
  h.commit(true);
  const auto scale = [&h] { return drive::motion(h.rt).time_scale; };
  const auto step = [&](float runtime_scale, quarl::playground::Request q) {
    drive::settings(h.rt, {.time_scale = runtime_scale});
    pg.queue(std::move(q));
    h.commit(true);
  };
  // Opening keeps the application's.
  step(0.5f, request::Open{});
  EXPECT_EQ(pg.time_scale, 0.5f);
  EXPECT_EQ(scale(), 0.5f);
  // A story slows motion down; a request that keeps the stage leaves that alone.
  step(0.25f, request::Dark{true});
  EXPECT_EQ(scale(), 0.25f);
  EXPECT_EQ(pg.time_scale, 0.5f);
  // Another story starts at the application's speed, and so does the application once closed.
  step(0.25f, request::Select{2});
  EXPECT_EQ(scale(), 0.5f);
  step(0.1f, request::Close{});
  EXPECT_EQ(scale(), 0.5f);
  EXPECT_FALSE(pg.is_open);
  // Closed, an opening takes the application's speed as it stands now.
  step(2.0f, request::Open{});
  EXPECT_EQ(pg.time_scale, 2.0f);
  EXPECT_EQ(scale(), 2.0f);
}

TEST(PlaygroundHost, TheViewContextCarriesTheAccentColoursOfBothAppearances) {
  StoryWindow w;
  w.h.commit(true);
  // Headless: no host ever read the system's, so the platform's defaults.
  const auto& d = quarl::platform::accent::DEFAULT;
  const auto colour = [](const quarl::platform::accent::Rgba& c) {
    return quarl::color::Color{c[0], c[1], c[2], c[3]};
  };
  EXPECT_EQ(w.pg->seen_accents[0], std::pair(colour(d.accent_light), colour(d.accent_dark)));
  EXPECT_EQ(w.pg->seen_accents[1], std::pair(colour(d.focus_light), colour(d.focus_dark)));
  // The host's colours, in order: accent light and dark, focus light and dark.
  std::array<float, 16> host{};
  for (std::size_t i = 0; i < host.size(); ++i) host[i] = static_cast<float>(i) / 16.0f;
  drive::settings(w.h.rt, {.accent = host});
  w.h.commit(true);
  const auto at = [&host](std::size_t i) {
    return quarl::color::Color{host[4 * i], host[4 * i + 1], host[4 * i + 2], host[4 * i + 3]};
  };
  EXPECT_EQ(w.pg->seen_accents[0], std::pair(at(0), at(1)));
  EXPECT_EQ(w.pg->seen_accents[1], std::pair(at(2), at(3)));
  // The context picks its appearance's, and a retyped copy keeps them.
  ViewContext cx;
  cx.accents = w.pg->seen_accents;
  cx.dark = false;
  EXPECT_EQ(cx.accent(), at(0));
  EXPECT_EQ(cx.focus_colour(), at(2));
  const quarl::runtime::cx::Cx<int> story = cx.retype<int>();
  EXPECT_EQ(story.accents, cx.accents);
  cx.dark = true;
  EXPECT_EQ(cx.accent(), at(1));
  EXPECT_EQ(cx.focus_colour(), at(3));
}

TEST(PlaygroundHost, EveryCommitFirstGivesTheKeyboardToWhereTheFocusMoved) {
  using quarl::runtime::playground_host::Region;
  Headless h(
      [](const ViewContext&) {
        return column()
            .child(El().key("playground-side").child(El().key("slot").size(10, 10).focusable(true)))
            .child(El().key("playground-stage-4")
                       .child(El().key("story").size(10, 10).focusable(true)));
      },
      200, 200);
  auto owned = std::make_unique<ScriptedPlayground>();
  ScriptedPlayground& pg = *owned;
  pg.is_open = true;
  drive::playground(h.rt, std::move(owned));
  h.commit(true);
  drive::focus_on(h.rt, drive::nodes(h.rt)[*node_named(h.rt, "slot")].path.str());
  h.commit(true);
  EXPECT_EQ(pg.region, Region::Side);
  drive::focus_on(h.rt, drive::nodes(h.rt)[*node_named(h.rt, "story")].path.str());
  h.commit(true);
  EXPECT_EQ(pg.region, Region::Stage);
}

TEST(PlaygroundHost, AnotherAccentBuildsMemoisedElementsAgain) {
  int builds = 0;
  Headless h(
      [&builds](const ViewContext&) {
        return El().child(drive::memo("swatch", 1, [&builds] {
          ++builds;
          return El().key("swatch").size(10, 10);
        }));
      },
      100, 100);
  h.commit(true);
  h.commit(true);
  EXPECT_EQ(builds, 1);
  std::array<float, 16> red{};
  for (std::size_t i = 0; i < 4; ++i) red[4 * i] = red[4 * i + 3] = 1;
  drive::settings(h.rt, {.accent = red});
  h.commit(true);
  EXPECT_EQ(builds, 2);
}

}  // namespace playground_host_test
