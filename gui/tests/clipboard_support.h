// A copy made in a frame, put where a window's flush puts it (the process's clipboard worker), and
// read back from the X server's CLIPBOARD selection by xclip. The test's Xvfb is on DISPLAY.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "clipboard/clipboard.h"
#include "clipboard/native.h"
#include "common/process.h"
#include "quarl_test/wake_count.h"

namespace gui_test {

// What xclip reads once the worker owns the selection with `write`; "<no answer>" when it never
// does.
inline std::string landed(quarl::clipboard::ClipboardWrite write) {
  namespace board = quarl::clipboard;
  quarl_test::WakeCount wakes;
  board::Client client;
  client.connect(wakes.wake());
  board::Pending pending;
  pending.write = std::move(write);
  // A read behind the write on the same queue answers once the worker holds the selection.
  pending.read_ids.push_back(1);
  int seen = wakes.count();
  client.flush(pending);
  std::vector<board::Reply> replies;
  while (replies.empty()) {
    if (!wakes.wait_for(++seen)) return "<no answer>";
    client.receive(replies);
  }
  auto read = oculet::process::Command("xclip").args({"-o", "-selection", "clipboard"}).output();
  return read ? read->out : "<no xclip>";
}

}  // namespace gui_test
