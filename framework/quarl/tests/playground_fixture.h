// The story browser's fixture application: scenes grouped three deep, variants, triggers, a side
// column, a plain page and a stateful one. Its set-ups and the page write what ran into `log`.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "el/el.h"
#include "erased_state/states.h"
#include "playground/live.h"
#include "playground/playground.h"

namespace playground_fixture {

namespace pg = quarl::playground;

// What the set-ups and the page did, in order; a test clears it.
inline std::vector<std::string> log;

struct App {
  int value = 0;
  // Read by the typing callback that fixture() installs; a test sets it to make the application
  // claim the keyboard for text.
  bool wants_text = false;
  // Belongs to one state, unlike the global log: a state made anew starts with an empty list even
  // though the log still holds earlier runs.
  std::vector<std::string> ran;  // the set-ups that built this state
};

struct Counter final : pg::PageValue {
  int count = 0;
  std::size_t variant = 0;
};

// A page with a counter of its own, two variants and two triggers.
class CounterPage final : public pg::StatefulPage {
 public:
  bool is_busy = false;
  // The result is always a Counter, and the casts in states() and trigger() rely on that: a
  // PageValue from elsewhere must not be passed to them.
  pg::PageState make_state(void*, const std::type_info&, std::size_t variant) override {
    log.push_back("page made " + std::to_string(variant));
    auto made = std::make_unique<Counter>();
    made->variant = variant;
    return made;
  }
  quarl::states::States states(pg::PageValue& state) override {
    return quarl::states::States(static_cast<Counter&>(state));
  }
  quarl::el::El view(pg::PageValue&, quarl::runtime::cx::Block&) override { return {}; }
  quarl::el::El side_view(pg::PageValue&, bool, quarl::runtime::cx::Block&) override { return {}; }
  bool busy(const pg::PageValue&) const override { return is_busy; }
  // Every key is logged, but only x changes the count; r, which trigger_list offers as well,
  // leaves nothing but its log line.
  void trigger(pg::PageValue& state, char key, double) override {
    log.push_back(std::string("page trigger ") + key);
    if (key == 'x') ++static_cast<Counter&>(state).count;
  }
  void leave(pg::PageValue&) override { log.emplace_back("page left"); }
  std::vector<std::pair<char, std::string>> trigger_list() const override {
    return {{'x', "Bump"}, {'r', "Reset"}};
  }
  std::vector<std::string> variant_names() const override { return {"One", "Two"}; }
};

// Tests refer to scenes by these positions. The names cover non-ASCII letters, punctuation, leaves
// that are equal or differ only in case, and several group depths.
inline const std::vector<std::string> kScenes = {
    "Onboarding/Step 2 — Done!",  // 0
    "Ölfeld Ü",                   // 1
    "A/Login",                    // 2
    "B/Login",                    // 3
    "C/login",                    // 4
    "Flows/Deep/Inner/Leaf",      // 5
    "Buttons/Dark",               // 6
    "Hidden/Secret",              // 7
    "Flows/Top",                  // 8
};
// The pages are numbered after the nine scenes, 0 to 8, in the order fixture() adds them.
// Hidden/Secret counts too, although the filter rejects it. Adding a scene shifts both numbers.
inline constexpr std::size_t kPlainPage = 9, kCounterPage = 10;

// Writes to the state and to the log, so a test can check which set-ups built a given state and
// also the overall order in which they ran.
inline std::function<void(App&)> recording(std::string what) {
  return [what = std::move(what)](App& a) {
    a.ran.push_back(what);
    log.push_back(what);
  };
}

inline pg::Playground<App> fixture() {
  pg::Playground<App> p;
  p.pages.push_back({pg::Page<App>::View{}, "Docs/Intro"});
  p.pages.push_back({pg::Page<App>::Stateful{std::make_unique<CounterPage>()}, "Counter"});
  // The entries below name their scenes in different forms: the last part alone, the full path in
  // lower case, and a hyphenated form for the stage.
  p.triggers.push_back({"Leaf", {"Restart", nullptr, 'r'}});
  p.triggers.push_back({"flows/deep/inner/leaf", {"Go", nullptr, 'g'}});
  p.triggers.push_back({"Secret", {"Peek", nullptr, 'p'}});
  p.sides.push_back({"Buttons/Dark", {}});
  p.stages.push_back({"buttons-dark", pg::stage::Stage::Fill});
  p.variants.push_back({"Dark", "Pressed", recording("variant Pressed")});
  p.variants.push_back({"Dark", "Disabled", recording("variant Disabled")});
  p.variants.push_back({"Dark", "Focused", recording("variant Focused")});
  // Rejects one scene by its full name; the Peek trigger above belongs to that same scene.
  p.scene_filter = [](const std::string& name) { return name != "Hidden/Secret"; };
  p.typing = [](const App& a) { return a.wants_text; };
  return p;
}

inline pg::Spec<App> spec(const std::vector<std::string>& names = kScenes) {
  pg::Spec<App> s;
  s.make = [] { return App{}; };
  // The set-up logs its scene's full name, for example "scene A/Login", which tells apart scenes
  // that share a last part.
  for (const std::string& n : names) s.scenes.push_back({n, recording("scene " + n)});
  return s;
}

}  // namespace playground_fixture
