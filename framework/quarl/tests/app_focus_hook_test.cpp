// An app's focus hook, as a headless window's runtime runs it: once per change of the focus.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/app.h"
#include "el/el.h"
#include "el/tx.h"
#include "headless/window.h"
#include "quarl_test/drive.h"
#include "runtime/input/routing.h"
#include "runtime/state/app_state.h"
#include "runtime/state/window.h"
#include "tooling/args/args.h"

namespace app_focus_hook_test {
namespace {

struct Seen {
  std::vector<bool> focus;
};

// Appends instead of keeping just the last value, so a repeated call with an unchanged focus would
// show up as an extra entry.
void heard(Seen& seen, bool focused, quarl::el::tx::Tx&) { seen.focus.push_back(focused); }

TEST(AppFocusHook, HeadlessWindowRunsItWhenTheFocusChanges) {
  quarl::app::Definition<Seen> definition;
  definition.name = "focus";
  definition.size = {100, 80};
  definition.init = [] { return Seen{}; };
  definition.view = [](Seen&, const quarl::runtime::ViewContext&) {
    return quarl::el::El().key("root");
  };
  // The hook is attached before the app is shared and the window is built from it, so it is in
  // place for the first focus change.
  auto app = std::make_shared<quarl::app::App<Seen>>(
      quarl::app::App<Seen>::make(std::move(definition)).on_focus(heard));
  quarl::tooling::headless::WindowOf<Seen> window(app);
  quarl::tooling::headless::Built built = window.build(quarl::tooling::args::Args{}, {100, 80}, 1);
  quarl::runtime::WindowState& rt = quarl_test::drive::of(*built.runtime);
  quarl::runtime::window_focus(rt, true);
  quarl::runtime::window_focus(rt, true);  // no change: not heard again
  quarl::runtime::window_focus(rt, false);
  // Three calls leave two entries. The first true is heard as well, so the window must start out
  // without focus.
  EXPECT_EQ(quarl_test::drive::app<Seen>(rt).focus, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace app_focus_hook_test
