// The text tests' fixture fonts, made once per test program by make_fixtures.py beside this file,
// and a way to run the command-line peers the tests compare against.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/process.h"
#include "text/platform/font.h"

namespace quarl_test::fonts {

inline constexpr const char* kPython = "/usr/bin/python3";  // Debian's, which carries fontTools

// Standard output of a command; a failing command fails the test.
inline std::string run(const std::string& program, std::initializer_list<std::string_view> args) {
  auto result = oculet::process::Command(program).args(args).output();
  if (!result || !result->status.success()) {
    ADD_FAILURE() << program << " failed: " << (result ? result->err : result.error().message());
    return {};
  }
  return result->out;
}

inline const std::filesystem::path& fixtures() {
  static const std::filesystem::path dir = [] {
    char pattern[] = "/tmp/quarl-fonts-XXXXXX";
    std::filesystem::path d = ::mkdtemp(pattern);
    run(kPython, {OCULET_SOURCE_DIR "/framework/quarl/tests/fonts/make_fixtures.py", d.string()});
    return d;
  }();
  return dir;
}

inline quarl::text::platform::FontData fixture(const std::string& name) {
  auto data = quarl::text::platform::FontData::map_file((fixtures() / name).string());
  EXPECT_TRUE(data) << name;
  return data ? *data : quarl::text::platform::FontData{};
}

inline std::vector<std::uint8_t> bytes_of(const quarl::text::platform::FontData& data) {
  return {data.bytes().begin(), data.bytes().end()};
}

}  // namespace quarl_test::fonts
