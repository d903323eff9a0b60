// quarl-storyapp: an application of stories for the story browser's end-to-end runs, 1000 x 700.
// Its scenes are "Flows/Onboarding" (three variants and a name field that trigger 'p' types
// into), "Buttons/Primary/Large" (a filled button with an interactive side column),
// "Fields/Ölfeld Ü" (a text field), "Empty" and "Lists/Clippings" (a virtual list of two hundred
// clippings); beside them a plain page "Pages/Palette" and a fixed-size stateful page
// "Pages/Counter". Without a scene the window shows a virtual list of the stories' names. A paste
// that no field takes joins the clippings, whichever story shows.
#include <dlfcn.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "app/app.h"
#include "clipboard/content.h"
#include "color/color.h"
#include "edit/keys.h"
#include "edit/text_edit.h"
#include "el/el.h"
#include "el/tx.h"
#include "el/virtual_rows.h"
#include "entry/entry.h"
#include "erased_state/states.h"
#include "growth/growth_spec.h"
#include "headless/runner/run.h"
#include "playground/playground.h"
#include "playground/stage.h"
#include "runtime/state/app_state.h"
#include "tokens/font.h"
#include "tooling/headless.h"
#include "window/declared.h"
#include "window/surface/frames.h"

// Lavapipe loses the compiled variants of pipelines first drawn after frame 0 (a cycle of its own
// blocks and LLVM's), as the key-cast overlay's are.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the leak checker's own hook
extern "C" const char* __lsan_default_suppressions() { return "leak:libvulkan_lvp.so\n"; }

namespace quarl_storyapp {

using namespace quarl;
using el::El;

struct Story {
  std::string scene;
  std::size_t step = 0;  // the onboarding's variant
  int presses = 0;
  edit::TextEdit name;  // the onboarding's field
  edit::TextEdit field;
  std::vector<std::string> clippings;
};

// Each story's own colour, so that a picture of the stage tells which one it shows.
constexpr color::Color kOnboarding{0.10f, 0.45f, 0.85f, 1};
constexpr color::Color kPrimary{0.85f, 0.25f, 0.20f, 1};
constexpr color::Color kField{0.20f, 0.65f, 0.35f, 1};

El column() {
  El c;
  c.style_mut().set_flex_direction(quarl_layout::style::FlexDirection::Column);
  return c;
}

const std::vector<std::string>& story_names() {
  static const std::vector<std::string> names = {
      "Flows/Onboarding", "Buttons/Primary/Large", "Fields/Ölfeld Ü", "Empty",
      "Lists/Clippings",  "Pages/Palette",         "Pages/Counter"};
  return names;
}

El onboarding(const Story& s) {
  static const char* const steps[] = {"Welcome", "Permissions", "Done"};
  return column()
      .key("onboarding")
      .w_full()
      .h_full()
      .fill(kOnboarding)
      .padding(24)
      .gap(8)
      .child(el::text(steps[s.step % 3]).key("step"))
      .child(el::text_input(s.name, tok::Font{})
                 .key("name")
                 .single_line()
                 .w(240)
                 .on_edit([](Story& st) -> edit::TextEdit& { return st.name; }));
}

El primary(const Story& s) {
  return column()
      .key("stage-root")
      .w_full()
      .h_full()
      .fill(kPrimary)
      .child(El().key("primary")
                 .size(240, 64)
                 .on_press([](Story& st) { ++st.presses; })
                 .child(el::text("Pressed " + std::to_string(s.presses)).key("presses")));
}

El field(const Story& s) {
  const tok::Font font{};
  return column().key("fields").w_full().h_full().fill(kField).padding(24).child(
      el::text_input(s.field, font)
          .key("field")
          .single_line()
          .w(240)
          .on_edit([](Story& st) -> edit::TextEdit& { return st.field; }));
}

// A virtual list in a scroll viewport; each row's text is read from the state that builds it.
El virtual_list(std::string_view key, std::size_t count,
                std::string (*row_text)(const Story&, std::size_t)) {
  auto rows = make_rc<el::virtual_rows::RowSource>();
  rows->count = count;
  rows->key = decltype(rows->key)::make(
      [](states::States&, std::size_t i) { return "row-" + std::to_string(i); });
  rows->build = decltype(rows->build)::make([row_text](states::States& st, std::size_t i) {
    return El().h(28).w_full().px(12).child(
        el::text(row_text(states::downcast<Story>(st), i)).key("row-text"));
  });
  El list = column()
                .key(std::string(key))
                .virtualize(28)
                .growth(growth::GrowthSpec{})
                .virtual_rows(std::move(rows));
  El root = column().key("list").w_full().h_full();
  root.extras_mut().scroll = std::uint8_t{0};
  return std::move(root).child(std::move(list));
}

El story_list() {
  return virtual_list("stories", story_names().size(),
                      [](const Story&, std::size_t i) { return story_names()[i]; });
}

// The clippings' rows come from the state shown: on the stage, the story's own.
El clippings(const Story& s) {
  return virtual_list("clippings", s.clippings.size(), [](const Story& st, std::size_t i) {
    return i < st.clippings.size() ? st.clippings[i] : std::string();
  });
}

El scene_view(const Story& s) {
  if (s.scene == "Flows/Onboarding") return onboarding(s);
  if (s.scene == "Buttons/Primary/Large") return primary(s);
  if (s.scene == "Fields/Ölfeld Ü") return field(s);
  if (s.scene == "Empty") return El().key("empty").w_full().h_full();
  if (s.scene == "Lists/Clippings") return clippings(s);
  return story_list();
}

// The root takes the pastes that no field does.
El view(Story& s, const runtime::ViewContext&) {
  return scene_view(s).on_paste(
      [](Story& st, const clipboard::content::ClipboardContent& content, el::tx::Tx&) {
        if (content.text.empty()) return false;
        st.clippings.push_back(content.text);
        return true;
      });
}

// A counter with a state of its own, on a stage of 320 x 200.
class Counter final : public playground::StatefulPage {
 public:
  struct State final : playground::PageValue {
    int count = 0;
  };
  playground::PageState make_state(void*, const std::type_info&, std::size_t) override {
    return std::make_unique<State>();
  }
  states::States states(playground::PageValue& state) override {
    return states::States(static_cast<State&>(state));
  }
  El view(playground::PageValue& state, runtime::cx::Block&) override {
    const int count = static_cast<State&>(state).count;
    return column().key("counter").w_full().h_full().child(
        El().key("add")
            .size(120, 32)
            .on_press([](State& st) { ++st.count; })
            .child(el::text("Count " + std::to_string(count))));
  }
  El side_view(playground::PageValue& state, bool, runtime::cx::Block&) override {
    return el::text("At " + std::to_string(static_cast<State&>(state).count)).key("counted");
  }
  std::optional<std::pair<float, float>> fixed_size() const override {
    return std::pair(320.0f, 200.0f);
  }
};

// 'p' types "abc" into the onboarding's name field as a person would: the field takes the focus,
// the keys follow a frame later, and a tenth of a second after them the field gives the keyboard
// back, so that the browser's keys work again.
constexpr double kFrame = 1.0 / 60;
constexpr double kHold = 0.1;

void type_abc(Story& s, playground::stage::Play<Story>& play) {
  s.name.focused = true;
  play.queue.emplace_back(play.at + kFrame, [](Story&, playground::stage::Play<Story>& keys) {
    for (const char* key : {"a", "b", "c"})
      keys.keys.push_back(edit::keys::KeyEvent{edit::keys::Key::typed(key)});
    keys.queue.emplace_back(keys.at + kHold, [](Story& st, playground::stage::Play<Story>&) {
      st.name.focused = false;
    });
  });
}

// What the story browser offers of the application: the pages, the onboarding's variants, the
// button's side column and the stage presets.
playground::Playground<Story> stories() {
  playground::Playground<Story> p;
  p.pages.push_back({playground::Page<Story>::View{[](Story&, runtime::cx::Block&) {
                       El swatches = El().key("palette").gap(8).padding(24);
                       for (const color::Color& c : {kOnboarding, kPrimary, kField})
                         swatches = std::move(swatches).child(El().size(48, 48).fill(c));
                       return swatches;
                     }},
                     "Pages/Palette"});
  p.pages.push_back(
      {playground::Page<Story>::Stateful{std::make_unique<Counter>()}, "Pages/Counter"});
  const char* const steps[] = {"Welcome", "Permissions", "Done"};
  for (std::size_t i = 0; i < 3; ++i)
    p.variants.push_back({"Flows/Onboarding", steps[i], [i](Story& s) { s.step = i; }});
  p.sides.emplace_back(
      "Buttons/Primary/Large",
      playground::Side<Story>{playground::Side<Story>::Interactive{
          [](Story& s, bool focused, runtime::cx::Block&) {
            return el::text((focused ? "Keys: " : "Presses: ") + std::to_string(s.presses))
                .key("side-presses");
          },
          [](Story& s, const edit::keys::KeyEvent& e, el::tx::Tx&) {
            if (e.key.text.view() != "+") return false;
            ++s.presses;
            return true;
          }}});
  p.triggers.emplace_back(
      "Flows/Onboarding",
      playground::stage::Trigger<Story>{
          "Type abc",
          std::make_shared<const std::function<void(Story&, playground::stage::Play<Story>&)>>(
              type_abc),
          'p'});
  p.stages.emplace_back("Fields/Ölfeld Ü", playground::stage::Stage::Scroll);
  p.sizes.emplace_back("Phone", std::pair(390.0f, 844.0f));
  return p;
}

app::App<Story> make_app() {
  app::Definition<Story> def;
  def.name = "quarl-storyapp";
  def.size = {1000, 700};
  def.init = [] { return Story{}; };
  def.view = view;
  std::vector<tooling::Scene<Story>> scenes;
  for (const std::string_view name :
       {"Flows/Onboarding", "Buttons/Primary/Large", "Fields/Ölfeld Ü", "Empty"})
    scenes.push_back({std::string(name), [name](Story& s) { s.scene = name; }});
  scenes.push_back({"Lists/Clippings", [](Story& s) {
                      s.scene = "Lists/Clippings";
                      for (int i = 1; i <= 200; ++i)
                        s.clippings.push_back("Clipping " + std::to_string(i));
                    }});
  return app::App<Story>::make(std::move(def)).scenes(std::move(scenes)).playground(stories());
}

}  // namespace quarl_storyapp

int main(int argc, char** argv) {
  // Kept mapped after the loader lets them go, so that leak reports name their frames.
  for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
    ::dlopen(library, RTLD_NOW | RTLD_NODELETE);
  quarl::window::surface::install_frames();
  quarl::tooling::headless::install_run();
  const std::vector<std::string> args(argv + 1, argv + argc);
  quarl::tooling::started(quarl::tooling::try_run_windows_with_args(
      false, args, quarl::tooling::erase([](const std::vector<quarl::windows::Display>&) {
        std::vector<quarl::windows::AnyWindowSpec> specs;
        specs.push_back(
            quarl::windows::erase(quarl::windows::WindowSpec<quarl_storyapp::Story>::from_app(
                "main", quarl_storyapp::make_app())));
        return specs;
      })));
  return 0;
}
