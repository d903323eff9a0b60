// Font data and the tables of one face: shared bytes with a process-wide id, big-endian table
// reading, variation axes and named instances.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarl::text::platform {

using Tag = std::uint32_t;

constexpr Tag tag(std::string_view four) {
  return (Tag(std::uint8_t(four[0])) << 24) | (Tag(std::uint8_t(four[1])) << 16) |
         (Tag(std::uint8_t(four[2])) << 8) | Tag(std::uint8_t(four[3]));
}
std::string tag_text(Tag t);

// A block of font file bytes, shared; the id is unique per block in the process.
class FontData {
 public:
  FontData() = default;
  // Takes a copy of the bytes.
  static FontData copy(std::span<const std::uint8_t> bytes);
  // Wraps bytes that live as long as the program (embedded fonts).
  static FontData borrowed(std::span<const std::uint8_t> bytes);
  // Maps a file; nothing when it cannot be read or is empty.
  static std::optional<FontData> map_file(const std::string& path);

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::uint64_t id() const { return id_; }
  explicit operator bool() const { return holder_ != nullptr || !bytes_.empty(); }
  friend bool operator==(const FontData& a, const FontData& b) { return a.id_ == b.id_; }

 private:
  std::shared_ptr<const void> holder_;
  std::span<const std::uint8_t> bytes_;
  std::uint64_t id_ = 0;
};

// One face of a font file: the collection's font handle.
struct FontRef {
  FontData data;
  std::uint32_t index = 0;
  friend bool operator==(const FontRef& a, const FontRef& b) {
    return a.data == b.data && a.index == b.index;
  }
};

// Number of faces in a font file or collection; 0 when the bytes are no font.
std::uint32_t face_count(std::span<const std::uint8_t> bytes);
// A table of one face by tag; nothing when it is absent or out of bounds.
std::optional<std::span<const std::uint8_t>> table(std::span<const std::uint8_t> bytes,
                                                   std::uint32_t index, Tag tag);
inline std::optional<std::span<const std::uint8_t>> table(const FontRef& font, Tag t) {
  return table(font.data.bytes(), font.index, t);
}

// Units per em from 'head'; 0 when unreadable.
std::uint16_t units_per_em(const FontRef& font);

struct Axis {
  Tag tag = 0;
  float min = 0, def = 0, max = 0;
  bool hidden = false;
};
struct NamedInstance {
  std::vector<float> coords;
};
// From 'fvar'; empty when absent or malformed.
std::vector<Axis> axes(const FontRef& font);
std::vector<NamedInstance> named_instances(const FontRef& font);

// Whether a face's table directory lies in the file and every table it lists lies there too.
bool face_valid(std::span<const std::uint8_t> bytes, std::uint32_t index);

// Style facts the collection matches on.
struct FaceInfo {
  std::string family;                        // typographic family (name ID 16), else family (ID 1)
  float weight = 400;                        // OS/2 weight class
  float weight_min = 400, weight_max = 400;  // the 'wght' range of a variable face
  float stretch = 1;                         // OS/2 width class as a fraction (0.5 .. 2)
  enum class Style : std::uint8_t { Normal, Italic, Oblique } style = Style::Normal;
};
// Nothing when the face is not valid or has no readable family name.
std::optional<FaceInfo> face_info(const FontRef& font);

// Big-endian readers over a table; out of range reads as 0 where callers allow it.
struct Reader {
  std::span<const std::uint8_t> bytes;
  bool has(std::size_t offset, std::size_t size) const {
    return offset <= bytes.size() && size <= bytes.size() - offset;
  }
  std::uint16_t u16(std::size_t o) const {
    return has(o, 2) ? std::uint16_t((bytes[o] << 8) | bytes[o + 1]) : 0;
  }
  std::int16_t i16(std::size_t o) const { return static_cast<std::int16_t>(u16(o)); }
  std::uint32_t u32(std::size_t o) const {
    return has(o, 4) ? (std::uint32_t(bytes[o]) << 24) | (std::uint32_t(bytes[o + 1]) << 16) |
                           (std::uint32_t(bytes[o + 2]) << 8) | bytes[o + 3]
                     : 0;
  }
  std::int32_t i32(std::size_t o) const { return static_cast<std::int32_t>(u32(o)); }
  // 16.16 fixed.
  float fixed(std::size_t o) const { return static_cast<float>(i32(o) / 65536.0); }
};

}  // namespace quarl::text::platform
