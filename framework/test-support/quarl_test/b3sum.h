// The BLAKE3 digest of some bytes as the independent b3sum tool gives it (64 lowercase hex digits),
// through a private temporary file.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

namespace quarl_test {

inline std::string b3sum(std::span<const std::byte> bytes) {
  char path[] = "/tmp/blake3-XXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  std::FILE* tool = ::popen((std::string("b3sum --no-names ") + path).c_str(), "r");
  std::array<char, 128> line{};
  std::string out = tool && std::fgets(line.data(), line.size(), tool) ? line.data() : "";
  if (tool) ::pclose(tool);
  ::unlink(path);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace quarl_test
