/*
 * Walks the load commands behind a Mach-O header to list the libraries an image links. The SwiftUI
 * check runs that walk over the images dyld reports and stops at the first match, while
 * imageLoaded compares image paths alone.
 */
#include "core/images.h"

#include <cstring>

#include "platform/dyld/images.h"
#include "platform/foundation/bundle.h"

namespace Oculet {

namespace dyld = platform::dyld;

std::vector<std::string> linkedLibraries(const dyld::MachHeader64& header) {
  std::vector<std::string> out;
  const auto* at = reinterpret_cast<const unsigned char*>(&header) + sizeof(dyld::MachHeader64);
  for (std::uint32_t i = 0; i < header.ncmds; ++i) {
    dyld::LoadCommand command;
    std::memcpy(&command, at, sizeof command);
    if (command.cmd == dyld::LC_LOAD_DYLIB || command.cmd == dyld::LC_LOAD_WEAK_DYLIB ||
        command.cmd == dyld::LC_REEXPORT_DYLIB) {
      dyld::DylibCommand dylib;
      std::memcpy(&dylib, at, sizeof dylib);
      // The name's offset counts from the start of this command, not from the header.
      out.emplace_back(reinterpret_cast<const char*>(at + dylib.nameOffset));
    }
    // A zero size would leave `at` where it is, so the same command would be read again until
    // ncmds ran out.
    if (command.cmdsize == 0) break;
    at += command.cmdsize;
  }
  return out;
}

bool appLinksSwiftUI() {
  const std::string& bundle = platform::foundation::Bundle::main().bundlePath();
  const std::uint32_t count = dyld::imageCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* name = dyld::imageName(i);
    const dyld::MachHeader64* header = dyld::imageHeader(i);
    if (name == nullptr || header == nullptr) continue;
    // Image 0 counts whatever its path; a later one must lie under the bundle path, so a library
    // elsewhere that links SwiftUI itself does not count.
    if (i != 0 && !std::string_view(name).starts_with(bundle)) continue;
    for (const std::string& library : linkedLibraries(*header)) {
      if (library.find("/SwiftUI.framework/") != std::string::npos) return true;
    }
  }
  return false;
}

bool imageLoaded(std::string_view text) {
  const std::uint32_t count = dyld::imageCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* name = dyld::imageName(i);
    if (name != nullptr && std::string_view(name).find(text) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace Oculet
