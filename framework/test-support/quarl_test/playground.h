// A playground the tests script: they queue an opening or a replay, apply takes the queue (an
// opening opens it) and says whether it held anything. Its members are compiled once, with the
// driver (drive/playground.cpp), so the test files that use it do not generate the request list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "playground/controls.h"
#include "runtime/state/playground_host.h"

namespace quarl_test {

class ScriptedPlayground final : public quarl::runtime::playground_host::Playground {
 public:
  ScriptedPlayground();
  ~ScriptedPlayground() override;

  std::vector<quarl::playground::Request>& requests() override;
  bool apply(quarl::runtime::AppState& state, double now) override;
  bool open() const override;
  bool continuous() const override;
  // While open: the staged story's state, when there is one, else the application's; the
  // controls beside it.
  quarl::states::States states(quarl::runtime::AppState& app) override;
  // With `stages` and while open: the story (the staged state, else the application) on a stage
  // keyed by `generation`, filling the window; else the application's own view.
  quarl::el::El view(quarl::runtime::AppState& app, quarl::runtime::View& app_view,
                     quarl::runtime::ViewContext& cx, float width, float height) override;

  void queue_open();
  void queue_replay();
  // Any other request, queued as a handler would.
  void queue(quarl::playground::Request request);

  bool is_open = false;
  bool stages = false;
  std::optional<quarl::runtime::AppState> staged;
  quarl::playground::Controls controls;
  std::uint32_t generation = 0;
  // The context the last view was given, read back by the tests.
  std::optional<quarl::runtime::cx::Block> seen_cx;
  std::array<std::pair<quarl::color::Color, quarl::color::Color>, 2> seen_accents{};
  // How many times `apply` ran with requests.
  std::uint32_t applied = 0;

 private:
  std::vector<quarl::playground::Request> queue_;
};

}  // namespace quarl_test
