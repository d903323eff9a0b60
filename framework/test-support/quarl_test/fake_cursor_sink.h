// A window's cursor sink that writes down what it was asked, one line a call, with a switch for
// each failure the cursor state handles.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cursor/os.h"

namespace quarl_test {

struct FakeCursorSink final : quarl::cursor::os::CursorSink {
  std::vector<std::string> calls;  // "window K", "kind K", "reassert"
  bool hidden_made = true;
  bool pictures_made = true;

  bool make_hidden() override { return hidden_made; }
  std::optional<quarl::cursor::CursorKind> window_cursor(
      const quarl::cursor::Cursor& request) override {
    calls.push_back("window " + std::to_string(int(request.kind())));
    if (!request.image()) return request.kind();
    if (pictures_made) return std::nullopt;
    return quarl::cursor::CursorKind::Default;
  }
  void set_kind(quarl::cursor::CursorKind kind) override {
    calls.push_back("kind " + std::to_string(int(kind)));
  }
  void reassert(const quarl::cursor::CursorImage&) override { calls.push_back("reassert"); }
};

}  // namespace quarl_test
