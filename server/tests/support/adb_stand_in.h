// Tests that run the Android tools in this process: the stand-ins of tests/fakes/bin first on
// PATH, adb's state and every tool's calls in a temporary folder, HOME there too and no SDK
// variables.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/e2e.h"

namespace oculet_test {

class AdbStandIn : public ::testing::Test {
 protected:
  AdbStandIn() {
    ::setenv("PATH", (kFakeBin.string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("FAKE_ADB_STATE", tmp_.path().c_str(), 1);
    ::setenv("FAKE_TOOL_LOG", (tmp_ / "calls").c_str(), 1);
    ::setenv("HOME", (tmp_ / "home").c_str(), 1);
    ::unsetenv("ANDROID_HOME");
    ::unsetenv("ANDROID_SDK_ROOT");
  }
  void write(std::string_view name, std::string_view text) { std::ofstream(tmp_ / name) << text; }
  // The calls logged since the last look, one per line.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    std::istringstream in(file_text(tmp_ / "calls"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    std::ofstream(tmp_ / "calls", std::ios::trunc).close();
    return out;
  }

  TempDir tmp_;
};

}  // namespace oculet_test
