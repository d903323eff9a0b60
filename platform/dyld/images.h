// The dynamic loader's image list and symbol lookup. Each loaded image is shown with a 64-bit
// image header in the platform's format, whose load commands name the libraries the image links
// (resolved to the paths they were loaded from): index 0 is the main executable, then the other
// images in load order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::dyld {

struct MachHeader64 {
  std::uint32_t magic;
  std::int32_t cputype;
  std::int32_t cpusubtype;
  std::uint32_t filetype;
  std::uint32_t ncmds;
  std::uint32_t sizeofcmds;
  std::uint32_t flags;
  std::uint32_t reserved;
};

struct LoadCommand {
  std::uint32_t cmd;
  std::uint32_t cmdsize;
};

// The name is a NUL-terminated string `nameOffset` bytes from the start of the command.
struct DylibCommand {
  std::uint32_t cmd;
  std::uint32_t cmdsize;
  std::uint32_t nameOffset;
  std::uint32_t timestamp;
  std::uint32_t currentVersion;
  std::uint32_t compatibilityVersion;
};

inline constexpr std::uint32_t MH_MAGIC_64 = 0xFEEDFACF;
inline constexpr std::uint32_t MH_EXECUTE = 0x2;
inline constexpr std::uint32_t MH_DYLIB = 0x6;
inline constexpr std::uint32_t LC_LOAD_DYLIB = 0xC;
inline constexpr std::uint32_t LC_ID_DYLIB = 0xD;
inline constexpr std::uint32_t LC_LOAD_WEAK_DYLIB = 0x80000018;
inline constexpr std::uint32_t LC_REEXPORT_DYLIB = 0x8000001F;

// _dyld_image_count: the images loaded so far (an image once listed keeps its index).
std::uint32_t imageCount();
// _dyld_get_image_name; null past the end.
const char* imageName(std::uint32_t index);
// _dyld_get_image_header; null past the end.
const MachHeader64* imageHeader(std::uint32_t index);
// dlsym with the default handle: the symbol searched in every loaded image; null when none
// has it.
void* lookupSymbol(const char* name);

// dlopen with RTLD_NOW for the system's private images that exist here only as stand-ins
// (AccessibilityUtilities, libAccessibility): a handle, or null when the path names no stand-in
// or the image was taken away. Each call is recorded.
void* open(const char* path);
// dlsym in an image `open` gave; hidden symbols are not found.
void* symbol(void* handle, const char* name);

}  // namespace platform::dyld

namespace platform::switches {
// Lists one more image, at the end, with the given links (LC_LOAD_DYLIB in this order).
void addImage(std::string path, std::vector<std::string> linkedLibraries);
// Makes `lookupSymbol` fail for `name`, as if no image exported it; also read once from the
// comma-separated list in OCULET_PLATFORM_HIDDEN_SYMBOLS.
void hideSymbol(std::string name);
// Forgets the hidden symbols (the environment's list too). Added images stay listed: their
// headers may still be in use.
void resetHiddenSymbols();
// Takes a stand-in image away from `open`; also read once from the comma-separated paths in
// OCULET_PLATFORM_ABSENT_IMAGES.
void removeImage(std::string path);
// Gives the stand-in images back (and forgets the environment's list).
void resetImages();
}  // namespace platform::switches
