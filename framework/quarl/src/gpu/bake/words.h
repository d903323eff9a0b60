// SPIR-V as C++ source, for the tools that bake shaders into the framework.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarl::gpu::bake {

// The words of a SPIR-V file as the body of a C++ array, eight a row; none when the bytes are not
// whole words.
inline std::optional<std::string> word_rows(std::string_view spv) {
  if (spv.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint32_t> words(spv.size() / 4);
  std::copy_n(spv.data(), spv.size(), reinterpret_cast<char*>(words.data()));
  std::string body;
  for (std::size_t w = 0; w < words.size(); ++w) {
    body += fmt::format("{:#x},{}", words[w], w % 8 == 7 ? "\n    " : " ");
  }
  return body;
}

}  // namespace quarl::gpu::bake
