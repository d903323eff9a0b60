// The base font record of a text.
#pragma once

#include <cstdint>
#include <string>

namespace quarl::tok {

// Which family list a font resolves against; kinds Mono and SystemMono count as monospace.
struct Family {
  enum class Kind : std::uint8_t { Text = 0, Mono = 1, Named = 2, SystemMono = 3 };
  Kind kind = Kind::Text;
  std::string names;  // the CSS family list of a Named family

  bool is_monospace() const { return kind == Kind::Mono || kind == Kind::SystemMono; }
  friend bool operator==(const Family&, const Family&) = default;
};

struct OpticalSize {
  enum class Kind : std::uint32_t { Auto = 0, Off = 1, Fixed = 2 };
  Kind kind = Kind::Auto;
  float value = 0;
  friend bool operator==(const OpticalSize&, const OpticalSize&) = default;
};

struct Font {
  Family family;
  OpticalSize optical_size;
  std::string variations;  // CSS font-variation-settings
  std::string features;    // CSS font-feature-settings
  float size = 13;
  float weight = 400;
  float line_height = 0;  // 0 or less: 1.25 times the size
  float letter_spacing = 0;
  bool italic = false;

  friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace quarl::tok
