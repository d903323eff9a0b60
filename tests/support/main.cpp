/*
 * Runs the tests or, given the child flag and a name, only the body registered under that name,
 * whose result becomes the exit status.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "support/child.h"

namespace oculet_test {

namespace {

std::map<std::string, ChildBody, std::less<>>& children() {
  // Built on first use, because bodies register during static initialisation, whose order across
  // files is not fixed.
  static std::map<std::string, ChildBody, std::less<>> registry;
  return registry;
}

}  // namespace

bool register_child(const char* name, ChildBody body) {
  // A second body under the same name is ignored.
  children().emplace(name, body);
  return true;
}

std::string self_program() {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink returns the length and adds no terminator; on failure the path is empty.
  path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return path;
}

}  // namespace oculet_test

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == oculet_test::kChildFlag) {
    auto& children = oculet_test::children();
    auto it = children.find(std::string_view(argv[2]));
    if (it == children.end()) {
      std::fprintf(stderr, "no child body %s\n", argv[2]);
      return 2;
    }
    return it->second();
  }
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
