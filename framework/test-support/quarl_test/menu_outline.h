// The kit's menu bar as lines the menu tests compare: each top-level title with its items as
// "title[key]", separators as "-".
#pragma once

#include <string>
#include <vector>

#include "platform/appkit/menu.h"

namespace quarl_test {

inline std::vector<std::string> menu_outline(const quarl::platform::appkit::Application& app) {
  std::vector<std::string> out;
  for (const auto& top : app.main_menu->items) {
    std::string line = top->title + ":";
    if (top->submenu) {
      for (const auto& it : top->submenu->items)
        line += it->separator ? " -" : " " + it->title + "[" + it->key_equivalent + "]";
    }
    out.push_back(line);
  }
  return out;
}

}  // namespace quarl_test
