// The text of a text element.
#pragma once

#include <string>

#include "tok/font.h"

namespace quarl::el::text_spec {

struct TextSpec {
  std::string text;
  tok::Font font;
};

}  // namespace quarl::el::text_spec
