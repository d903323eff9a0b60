// A window's accessibility tree; the activation builds it, the runtime only holds it.
#pragma once

#include <cstdint>

namespace quarl::runtime::a11y_tree {

class A11yTree {
 public:
  virtual ~A11yTree() = default;
};

}  // namespace quarl::runtime::a11y_tree
