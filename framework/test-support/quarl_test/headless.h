// A window's runtime driven headless through the real commit: a view that counts its calls, the
// viewport changes and the frame step's bookkeeping around each commit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "el/el.h"
#include "el/tx.h"
#include "runtime/commit/measure.h"
#include "runtime/runtime.h"
#include "text/text_system.h"

namespace quarl_test {

class Headless {
 public:
  // The view builds the tree from the state; `views` counts its calls.
  struct State {
    std::function<quarl::el::El(const quarl::runtime::ViewContext&)> build;
    std::uint64_t views = 0;
  };

  Headless(std::function<quarl::el::El(const quarl::runtime::ViewContext&)> build, float width, float height,
           float scale = 2)
      : rt(quarl::runtime::Runtime::with_text(
            State{std::move(build), 0},
            [](State& s, const quarl::runtime::ViewContext& cx) {
              ++s.views;
              return s.build(cx);
            },
            true, quarl::text::TextSystem{{}, {"Inter", "monospace"}}, width, height, scale)) {}

  quarl::runtime::Runtime rt;
  quarl::el::tx::Tx tx;

  State& state() { return rt.state.as<State>(); }
  std::uint64_t views() { return state().views; }

  // A commit as the frame step makes it: steady keys unless the application changed.
  void commit(bool app_changed = false) {
    rt.keys_steady = !app_changed && rt.commit_count > 0;
    quarl::runtime::commit::commit(rt, tx);
  }
  // The window resized: only a relayout is asked for.
  void resize(float width, float height) {
    rt.viewport = {width, height};
    rt.needs_relayout = true;
    commit();
  }
};

}  // namespace quarl_test
