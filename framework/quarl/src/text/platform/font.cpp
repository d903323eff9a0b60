/*
 * Reads OpenType files at the table level and owns or borrows their bytes. FontData pairs a view
 * of the bytes with an optional holder and a fresh id. face_offset finds a face's table directory,
 * table looks up one table in it, and the functions below decode fields from those spans.
 * face_info combines them into the description used for matching, after face_valid has checked the
 * directory.
 */
#include "text/platform/font.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "common/text.h"

namespace quarl::text::platform {

namespace {

// Starts at 1. Relaxed order is enough because the ids need to be distinct, not to order other
// memory.
std::atomic<std::uint64_t> next_data_id{1};

// Owns one mapping and unmaps it when destroyed. It must not be copied, or the same range would be
// unmapped twice; map_file builds it in place inside a shared pointer.
struct Mapping {
  void* address;
  std::size_t size;
  ~Mapping() { ::munmap(address, size); }
};

// The table directory of one face: its offset within the file.
std::optional<std::size_t> face_offset(const Reader& r, std::uint32_t index) {
  // A collection lists its faces' offsets from byte 12, with their count at byte 8. A plain font
  // has one face at offset 0, so any other index fails.
  const std::uint32_t version = r.u32(0);
  if (version == tag("ttcf")) {
    const std::uint32_t count = r.u32(8);
    if (!r.has(12, 4) || index >= count || !r.has(12, std::size_t{count} * 4)) return std::nullopt;
    return r.u32(12 + std::size_t{index} * 4);
  }
  if (index != 0) return std::nullopt;
  if (version == 0x00010000u || version == tag("OTTO") || version == tag("true")) return 0;
  return std::nullopt;
}

// Units that form no valid pair become U+FFFD, and an odd last byte is dropped.
std::string utf16be_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t c = (bytes[i] << 8) | bytes[i + 1];
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      std::uint32_t lo = (bytes[i + 2] << 8) | bytes[i + 3];
      if (lo >= 0xDC00 && lo < 0xE000) {
        // For D83D DE00 this gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of 2 skips
        // the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      } else {
        // Just the high half is replaced; the unit after it is read by itself in the next round.
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    oculet::text::append_utf8(out, c);
  }
  return out;
}

// One name by id: Windows Unicode English first, then any Windows Unicode record, then a
// Macintosh Roman record read as Latin-1.
std::string name_of(const FontRef& font, std::uint16_t id) {
  auto name = table(font, tag("name"));
  if (!name) return {};
  Reader r{*name};
  const std::uint16_t count = r.u16(2);
  const std::size_t strings = r.u16(4);
  int best_rank = 0;
  std::string best;
  for (std::size_t i = 0; i < count && r.has(6 + i * 12, 12); ++i) {
    const std::size_t rec = 6 + i * 12;
    const std::uint16_t platform = r.u16(rec), encoding = r.u16(rec + 2), language = r.u16(rec + 4),
                        name_id = r.u16(rec + 6), length = r.u16(rec + 8), offset = r.u16(rec + 10);
    if (name_id != id || !r.has(strings + offset, length)) continue;
    int rank = 0;
    if (platform == 3 && (encoding == 1 || encoding == 10)) {
      rank = language == 0x409 ? 3 : 2;
    } else if (platform == 0) {
      rank = 2;
    } else if (platform == 1 && encoding == 0) {
      rank = 1;
    }
    // Records of other platforms and encodings keep rank 0 and are dropped here too. On equal rank
    // the first record stays.
    if (rank <= best_rank) continue;
    auto bytes = r.bytes.subspan(strings + offset, length);
    std::string text;
    if (platform == 1) {
      for (std::uint8_t b : bytes) oculet::text::append_utf8(text, b);
    } else {
      text = utf16be_to_utf8(bytes);
    }
    // An empty name must not claim its rank, or it would block a usable record that comes later.
    if (text.empty()) continue;
    best_rank = rank;
    best = std::move(text);
  }
  return best;
}

}  // namespace

// The first character is in the top byte, so 0x77676874 gives "wght".
std::string tag_text(Tag t) {
  return {char(t >> 24), char((t >> 16) & 0xFF), char((t >> 8) & 0xFF), char(t & 0xFF)};
}

FontData FontData::copy(std::span<const std::uint8_t> bytes) {
  auto owned = std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  FontData data;
  // The view is set before the pointer is moved away; it stays right because moving the pointer
  // leaves the vector where it is.
  data.bytes_ = *owned;
  data.holder_ = std::move(owned);
  data.id_ = next_data_id.fetch_add(1, std::memory_order_relaxed);
  return data;
}

// Sets no holder, so the caller must keep the bytes alive and unchanged for as long as the data or
// a copy of it is in use.
FontData FontData::borrowed(std::span<const std::uint8_t> bytes) {
  FontData data;
  data.bytes_ = bytes;
  data.id_ = next_data_id.fetch_add(1, std::memory_order_relaxed);
  return data;
}

// Mapping the same file twice gives two ids. Closing the descriptor early is fine, as a mapping
// does not depend on it.
std::optional<FontData> FontData::map_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Directories, devices and empty files are refused here; a mapping of length zero would fail
  // anyway.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (address == MAP_FAILED) return std::nullopt;
  // Made after the failure check, so the destructor never unmaps MAP_FAILED.
  auto mapping = std::make_shared<Mapping>(address, size);
  FontData data;
  data.bytes_ = {static_cast<const std::uint8_t*>(address), size};
  data.holder_ = std::move(mapping);
  data.id_ = next_data_id.fetch_add(1, std::memory_order_relaxed);
  return data;
}

// Returns 0 for an unknown format or a collection whose offset list is cut short. The faces
// themselves are not checked; face_valid does that.
std::uint32_t face_count(std::span<const std::uint8_t> bytes) {
  Reader r{bytes};
  if (r.u32(0) == tag("ttcf")) {
    const std::uint32_t count = r.u32(8);
    return r.has(12, std::size_t{count} * 4) ? count : 0;
  }
  return face_offset(r, 0) && r.has(0, 12) ? 1 : 0;
}

// Scans the directory in order and takes the first record with the tag. An empty table still
// counts as present, so callers must check lengths before relying on fields.
std::optional<std::span<const std::uint8_t>> table(std::span<const std::uint8_t> bytes,
                                                   std::uint32_t index, Tag t) {
  Reader r{bytes};
  auto start = face_offset(r, index);
  if (!start) return std::nullopt;
  const std::uint16_t count = r.u16(*start + 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t rec = *start + 12 + i * 16;
    if (!r.has(rec, 16)) return std::nullopt;
    if (r.u32(rec) != t) continue;
    // Table offsets count from the start of the file, not of the face, which lets the faces of a
    // collection share tables.
    const std::size_t offset = r.u32(rec + 8), length = r.u32(rec + 12);
    if (!r.has(offset, length)) return std::nullopt;
    return bytes.subspan(offset, length);
  }
  return std::nullopt;
}

// Returns 0 without a head table, so callers must check before dividing by it.
std::uint16_t units_per_em(const FontRef& font) {
  auto head = table(font, tag("head"));
  return head ? Reader{*head}.u16(18) : 0;
}

std::vector<Axis> axes(const FontRef& font) {
  auto fvar = table(font, tag("fvar"));
  if (!fvar) return {};
  Reader r{*fvar};
  const std::size_t offset = r.u16(4), count = r.u16(8), size = r.u16(10);
  // The file states the record size. The fields read here need 20 bytes; longer records are
  // stepped over by their full size.
  if (size < 20 || !r.has(offset, count * size)) return {};
  std::vector<Axis> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t a = offset + i * size;
    out.push_back(
        {r.u32(a), r.fixed(a + 4), r.fixed(a + 8), r.fixed(a + 12), (r.u16(a + 16) & 1u) != 0});
  }
  return out;
}

std::vector<NamedInstance> named_instances(const FontRef& font) {
  auto fvar = table(font, tag("fvar"));
  if (!fvar) return {};
  Reader r{*fvar};
  const std::size_t offset = r.u16(4), axis_count = r.u16(8), axis_size = r.u16(10),
                    count = r.u16(12), size = r.u16(14);
  // Instances follow directly after the axis records: with axes at 16 and two records of 20 bytes,
  // they start at 56.
  const std::size_t start = offset + axis_count * axis_size;
  if (axis_size < 20 || size < 4 + axis_count * 4 || !r.has(start, count * size)) return {};
  std::vector<NamedInstance> out;
  for (std::size_t i = 0; i < count; ++i) {
    NamedInstance instance;
    for (std::size_t k = 0; k < axis_count; ++k) {
      // The first 4 bytes of a record are a name id and flags; the coordinates follow in axis
      // order, here from byte 60 on for the first instance.
      instance.coords.push_back(r.fixed(start + i * size + 4 + k * 4));
    }
    out.push_back(std::move(instance));
  }
  return out;
}

// Stricter than table, which checks just the record it needs: one table reaching past the end of
// the file rejects the whole face, as does an empty directory.
bool face_valid(std::span<const std::uint8_t> bytes, std::uint32_t index) {
  Reader r{bytes};
  auto start = face_offset(r, index);
  if (!start || !r.has(*start, 12)) return false;
  const std::uint16_t count = r.u16(*start + 4);
  if (count == 0 || !r.has(*start + 12, std::size_t{count} * 16)) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t rec = *start + 12 + i * 16;
    if (!r.has(r.u32(rec + 8), r.u32(rec + 12))) return false;
  }
  return true;
}

std::optional<FaceInfo> face_info(const FontRef& font) {
  if (!face_valid(font.data.bytes(), font.index)) return std::nullopt;
  FaceInfo info;
  // Name 16 is the typographic family, which groups weights that name 1 may split into families of
  // their own. A face with neither is not usable.
  info.family = name_of(font, 16);
  if (info.family.empty()) info.family = name_of(font, 1);
  if (info.family.empty()) return std::nullopt;
  bool italic = false, oblique = false;
  if (auto os2 = table(font, tag("OS/2"))) {
    Reader r{*os2};
    if (r.has(4, 4)) {
      const std::uint16_t weight = r.u16(4), width = r.u16(6);
      if (weight >= 1 && weight <= 1000) info.weight = weight;
      // Width classes 1 to 9 map to 50% to 200%, so class 3 gives 0.75. Values out of range leave
      // the defaults of FaceInfo in place.
      static constexpr float kStretch[] = {0.5f,   0.625f, 0.75f, 0.875f, 1.0f,
                                           1.125f, 1.25f,  1.5f,  2.0f};
      if (width >= 1 && width <= 9) info.stretch = kStretch[width - 1];
    }
    const std::uint16_t selection = r.u16(62);
    italic = selection & 1u;
    oblique = selection & (1u << 9);
  } else if (auto head = table(font, tag("head"))) {
    // Used just when there is no OS/2 table; weight and width then keep their defaults.
    italic = Reader{*head}.u16(44) & 2u;
  }
  // Oblique is tested first, so a face with both bits set counts as oblique.
  info.style = oblique  ? FaceInfo::Style::Oblique
               : italic ? FaceInfo::Style::Italic
                        : FaceInfo::Style::Normal;
  // A static face covers a single weight. A weight axis widens this to its range, while one with
  // its limits reversed is ignored, so best_font can rely on min not exceeding max.
  info.weight_min = info.weight_max = info.weight;
  for (const Axis& axis : axes(font)) {
    if (axis.tag == tag("wght") && axis.min <= axis.max) {
      info.weight_min = axis.min;
      info.weight_max = axis.max;
    }
  }
  return info;
}

}  // namespace quarl::text::platform
