// desk_demo as a program: with --desktop it runs its windows on the headless virtual desktop,
// through the tooling entry as every Quarl application starts.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "desk_demo.h"
#include "entry/entry.h"
#include "headless/desktop/run.h"
#include "tooling/args/args.h"
#include "windows/erased.h"

// Lavapipe loses the compiled variants of pipelines first drawn after frame 0 (a cycle of its own
// blocks and LLVM's), as the key-cast overlay's are.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvulkan_lvp.so\n"; }

int main(int argc, char** argv) {
  // Kept mapped after the loader lets them go, so that leak reports name their frames.
  for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
    ::dlopen(library, RTLD_NOW | RTLD_NODELETE);
  const std::vector<std::string> list(argv + 1, argv + argc);
  if (!quarl::tooling::args::Args::parse_from(list).desktop) {
    std::fprintf(stderr, "desk_demo runs on the virtual desktop only: give --desktop BACKDROP\n");
    return 2;
  }
  quarl::desktop::install_run();
  quarl::tooling::started(quarl::tooling::try_run_windows_with_args(
      false, list, quarl::tooling::erase([](std::vector<quarl::windows::Display>) {
        std::vector<quarl::windows::AnyWindowSpec> specs;
        specs.push_back(desk_demo::windows());
        return specs;
      })));
  return 0;
}
