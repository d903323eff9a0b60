// Unicode's own segmentation test files ("× 0023 ÷ 0020 × 0308 ÷", breaks marked ÷), read into
// texts and the byte offsets of their breaks. Header only.
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"

namespace quarl_test {

struct BreakCase {
  std::string line;  // as written, without its comment
  std::string text;
  std::vector<std::size_t> breaks;  // byte offsets, 0 and the end included as marked
};

// Empty when the file cannot be read.
inline std::vector<BreakCase> read_break_tests(const char* file) {
  std::vector<BreakCase> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    if (line.find("\u00F7") == std::string::npos) continue;
    BreakCase c;
    c.line = line;
    std::istringstream words(line);
    for (std::string w; words >> w;) {
      if (w == "\u00F7") {
        c.breaks.push_back(c.text.size());
      } else if (w != "\u00D7") {
        oculet::text::append_utf8(c.text, static_cast<char32_t>(std::stoul(w, nullptr, 16)));
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace quarl_test
