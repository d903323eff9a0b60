// desk_demo as a program: with --desktop it runs its windows on the headless virtual desktop.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "desk_demo.h"
#include "desktop/run.h"
#include "tooling/args/args.h"
#include "windows/erased.h"

int main() {
  // Kept mapped after the loader lets them go, so that leak reports name their frames.
  for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
    ::dlopen(library, RTLD_NOW | RTLD_NODELETE);
  quarl::tooling::args::Args args = quarl::tooling::args::Args::parse();
  if (!args.desktop) {
    std::fprintf(stderr, "desk_demo runs on the virtual desktop only: give --desktop BACKDROP\n");
    return 2;
  }
  std::vector<quarl::windows::AnyWindowSpec> specs;
  specs.push_back(desk_demo::windows());
  specs = quarl::windows::flatten(std::move(specs));
  std::size_t selected = 0;
  if (args.window) {
    while (selected < specs.size() && specs[selected]->key() != *args.window) ++selected;
    if (selected == specs.size()) quarl::tooling::args::die("no window " + *args.window);
  }
  quarl::desktop::Script script;
  if (args.script) {
    std::ifstream file(*args.script, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    if (!file) quarl::tooling::args::die(*args.script + ": cannot be read");
    auto value = oculet::json::parse(text.str());
    if (!value) quarl::tooling::args::die(*args.script + ": " + value.error().to_string());
    script.value = std::move(*value);
  }
  quarl::desktop::run(std::move(specs), selected, std::move(args), false, std::move(script));
  return 0;
}
