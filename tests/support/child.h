// Bodies that a test runs in a child process of its own program, kept out of the test list: the
// parent starts `self_program() --child <name>` and main runs the body instead of the tests.
#pragma once

#include <string>

namespace oculet_test {

using ChildBody = int (*)();

// Registers a body under `name`; used through OCULET_CHILD.
bool register_child(const char* name, ChildBody body);

// This program's own path: a child runs `self_program() --child <name>`.
std::string self_program();
inline constexpr const char* kChildFlag = "--child";

}  // namespace oculet_test

// Defines the body of child `name`; its return value is the child's exit status.
#define OCULET_CHILD(name)                                            \
  static int oculet_child_##name();                                   \
  [[maybe_unused]] static const bool oculet_child_registered_##name = \
      ::oculet_test::register_child(#name, &oculet_child_##name);     \
  static int oculet_child_##name()
