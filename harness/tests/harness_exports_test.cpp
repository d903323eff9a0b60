#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The library lives inside foreign apps: nothing but its entry points, and the calls it wraps
// so that the app's standard streams outlive an exec, may be visible to them.
TEST(HarnessLibrary, ExportsOnlyItsEntryPoints) {
  const std::string command =
      std::string("nm -D --defined-only '") + OCULET_INJECT_LIBRARY + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0) << output;

  std::vector<std::string> symbols;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    if (type == "A") continue;  // version-node markers, not symbols
    symbols.push_back(name);
  }
  EXPECT_EQ(symbols, (std::vector<std::string>{"OculetStart", "_Exit", "_exit", "execl", "execle",
                                               "execlp", "execv", "execve", "execveat", "execvp",
                                               "execvpe", "fexecve"}))
      << output;
}

}  // namespace
