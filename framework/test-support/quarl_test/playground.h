// A playground the tests script: they queue an opening or a replay, apply takes the queue (an
// opening opens it) and says whether it held anything. Its members are compiled once, with the
// driver (drive/playground.cpp), so the test files that use it do not generate the request list.
#pragma once

#include <vector>

#include "runtime/state/playground_host.h"

namespace quarl_test {

class ScriptedPlayground final : public quarl::runtime::playground_host::Playground {
 public:
  ScriptedPlayground();
  ~ScriptedPlayground() override;

  std::vector<quarl::playground::Request>& requests() override;
  bool apply(quarl::runtime::AppState& state, double now) override;
  bool open() const override;
  float speed() const override;
  bool continuous() const override;

  void queue_open();
  void queue_replay();

  bool is_open = false;

 private:
  std::vector<quarl::playground::Request> queue_;
};

}  // namespace quarl_test
