// The blur tests' side of blur_reference.py: floats in, floats out.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quarl::render::blur_reference {

// Runs the reference with `arguments` over `input`, answering what it writes.
inline std::vector<float> run(const std::string& arguments, const std::vector<float>& input) {
  char path[] = "/tmp/quarl-blur-XXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE* f = ::fdopen(fd, "wb");
  std::fwrite(input.data(), sizeof(float), input.size(), f);
  std::fclose(f);
  const std::string command =
      fmt::format("/usr/bin/python3 {}/framework/quarl/tests/render/blur_reference.py {} < {}",
                  OCULET_SOURCE_DIR, arguments, path);
  FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<float> out;
  float buffer[4096];
  while (std::size_t n = std::fread(buffer, sizeof(float), 4096, pipe)) {
    out.insert(out.end(), buffer, buffer + n);
  }
  EXPECT_EQ(::pclose(pipe), 0);
  ::unlink(path);
  return out;
}

}  // namespace quarl::render::blur_reference
