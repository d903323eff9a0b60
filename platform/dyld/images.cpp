#include "platform/dyld/images.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/foundation/process_info.h"
#include "platform/foundation/thread.h"

namespace platform::dyld {
namespace {

struct Image {
  std::string name;
  std::uintptr_t base = 0;
  // 8-byte words, so that the header and its commands are aligned as the loader's are.
  std::unique_ptr<std::uint64_t[]> header;
};

struct Found {
  std::string name;
  std::uintptr_t base;
  std::string soname;
  std::vector<std::string> needed;
};

struct Registry {
  std::mutex mutex;
  // A deque: names and headers handed out stay where they are as images are added.
  std::deque<Image> images;
  std::set<std::string, std::less<>> hidden;
  bool hiddenLoaded = false;
};

Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

std::unique_ptr<std::uint64_t[]> buildHeader(std::uint32_t filetype, const std::string* id,
                                             const std::vector<std::string>& links) {
  auto commandSize = [](const std::string& name) {
    std::size_t size = sizeof(DylibCommand) + name.size() + 1;
    return static_cast<std::uint32_t>((size + 7) / 8 * 8);
  };
  std::uint32_t total = 0;
  std::uint32_t count = 0;
  if (id != nullptr) {
    total += commandSize(*id);
    ++count;
  }
  for (const auto& link : links) {
    total += commandSize(link);
    ++count;
  }
  std::size_t words = (sizeof(MachHeader64) + total + 7) / 8;
  auto buffer = std::make_unique<std::uint64_t[]>(words);
  auto* bytes = reinterpret_cast<unsigned char*>(buffer.get());
  MachHeader64 header{MH_MAGIC_64, 0x01000007, 3, filetype, count, total, 0x00200085, 0};
  std::memcpy(bytes, &header, sizeof header);
  std::size_t at = sizeof header;
  auto put = [&](std::uint32_t cmd, const std::string& name) {
    DylibCommand command{cmd, commandSize(name), sizeof(DylibCommand), 2, 0x10000, 0x10000};
    std::memcpy(bytes + at, &command, sizeof command);
    std::memcpy(bytes + at + sizeof command, name.c_str(), name.size() + 1);
    at += command.cmdsize;
  };
  if (id != nullptr) put(LC_ID_DYLIB, *id);
  for (const auto& link : links) put(LC_LOAD_DYLIB, link);
  return buffer;
}

int collect(dl_phdr_info* info, std::size_t, void* data) {
  auto& found = *static_cast<std::vector<Found>*>(data);
  std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  bool first = found.empty();
  if (first) {
    name = foundation::ProcessInfo::processInfo().executablePath();
  } else if (name.empty() || name.starts_with("linux-vdso") || name.starts_with("linux-gate")) {
    return 0;
  }
  Found image{name, info->dlpi_addr, {}, {}};
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& phdr = info->dlpi_phdr[i];
    if (phdr.p_type != PT_DYNAMIC) continue;
    auto* dyn = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + phdr.p_vaddr);
    std::uintptr_t strtab = 0;
    std::vector<std::uintptr_t> needed;
    std::optional<std::uintptr_t> soname;
    for (; dyn->d_tag != DT_NULL; ++dyn) {
      if (dyn->d_tag == DT_STRTAB) strtab = dyn->d_un.d_ptr;
      if (dyn->d_tag == DT_NEEDED) needed.push_back(dyn->d_un.d_val);
      if (dyn->d_tag == DT_SONAME) soname = dyn->d_un.d_val;
    }
    if (strtab == 0) break;
    // The loader relocates these addresses in place for most images; not for all.
    if (strtab < info->dlpi_addr) strtab += info->dlpi_addr;
    const char* strings = reinterpret_cast<const char*>(strtab);
    for (auto offset : needed) image.needed.emplace_back(strings + offset);
    if (soname) image.soname = strings + *soname;
    break;
  }
  found.push_back(std::move(image));
  return 0;
}

void refreshLocked(Registry& r) {
  std::vector<Found> found;
  dl_iterate_phdr(collect, &found);
  std::map<std::string, std::string> paths;
  for (const auto& image : found) {
    if (!image.soname.empty()) paths.emplace(image.soname, image.name);
    auto slash = image.name.find_last_of('/');
    paths.emplace(image.name.substr(slash == std::string::npos ? 0 : slash + 1), image.name);
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto& image = found[i];
    bool known = std::any_of(r.images.begin(), r.images.end(), [&](const Image& existing) {
      return existing.name == image.name && existing.base == image.base;
    });
    if (known) continue;
    std::vector<std::string> links;
    for (const auto& needed : image.needed) {
      auto it = paths.find(needed);
      links.push_back(it != paths.end() ? it->second : needed);
    }
    bool main = i == 0;
    r.images.push_back(
        {image.name, image.base,
         buildHeader(main ? MH_EXECUTE : MH_DYLIB, main ? nullptr : &image.name, links)});
  }
}

}  // namespace

std::uint32_t imageCount() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  refreshLocked(r);
  return static_cast<std::uint32_t>(r.images.size());
}

const char* imageName(std::uint32_t index) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.images.empty()) refreshLocked(r);
  if (index >= r.images.size()) return nullptr;
  return r.images[index].name.c_str();
}

const MachHeader64* imageHeader(std::uint32_t index) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.images.empty()) refreshLocked(r);
  if (index >= r.images.size()) return nullptr;
  return reinterpret_cast<const MachHeader64*>(r.images[index].header.get());
}

namespace {

std::set<std::string, std::less<>> listFromEnvironment(const char* variable) {
  std::set<std::string, std::less<>> out;
  if (const char* list = std::getenv(variable)) {
    std::string_view rest(list);
    while (!rest.empty()) {
      auto comma = rest.find(',');
      auto item = rest.substr(0, comma);
      if (!item.empty()) out.emplace(item);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return out;
}

bool isHidden(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.hiddenLoaded) {
    r.hiddenLoaded = true;
    r.hidden.merge(listFromEnvironment("OCULET_PLATFORM_HIDDEN_SYMBOLS"));
  }
  return r.hidden.contains(name);
}

}  // namespace

void* lookupSymbol(const char* name) {
  foundation::record(std::string("dlsym RTLD_DEFAULT ") + name);
  if (isHidden(name)) return nullptr;
  return ::dlsym(RTLD_DEFAULT, name);
}

namespace {

// _AXSSetAutomationEnabled of the libAccessibility stand-in: the record is the only effect.
void setAutomationEnabled(int enabled) {
  foundation::record("_AXSSetAutomationEnabled " + std::to_string(enabled));
}

// A stand-in image: symbols of its own, or a library of ours beside this one (loaded globally,
// as the platform's loader makes an opened image's symbols visible to every lookup).
struct StandIn {
  std::string_view path;
  std::vector<std::pair<std::string_view, void*>> symbols;
  std::string_view library;
  void* handle = nullptr;
};

std::vector<StandIn>& standIns() {
  static std::vector<StandIn> images{
      {"/System/Library/PrivateFrameworks/AccessibilityUtilities.framework/"
       "AccessibilityUtilities",
       {},
       {}},
      {"/usr/lib/libAccessibility.dylib",
       {{"_AXSSetAutomationEnabled", reinterpret_cast<void*>(&setAutomationEnabled)}},
       {}},
      {"/System/Library/Frameworks/IOKit.framework/IOKit", {}, "libOculetIOKit.so"},
  };
  return images;
}

// The folder this library was loaded from, where the stand-in libraries are built beside it.
std::string ownFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&setAutomationEnabled), &info) == 0 ||
      info.dli_fname == nullptr) {
    return ".";
  }
  std::string path = info.dli_fname;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

struct AbsentImages {
  std::mutex mutex;
  std::set<std::string, std::less<>> paths = listFromEnvironment("OCULET_PLATFORM_ABSENT_IMAGES");
};

AbsentImages& absentImages() {
  static AbsentImages absent;
  return absent;
}

}  // namespace

void* open(const char* path) {
  foundation::record(std::string("dlopen ") + path);
  auto& absent = absentImages();
  std::lock_guard lock(absent.mutex);
  if (absent.paths.contains(std::string_view(path))) return nullptr;
  for (StandIn& image : standIns()) {
    if (image.path != path) continue;
    if (!image.library.empty() && image.handle == nullptr) {
      image.handle = ::dlopen((ownFolder() + "/" + std::string(image.library)).c_str(),
                              RTLD_NOW | RTLD_GLOBAL);
      if (image.handle == nullptr) return nullptr;
    }
    return &image;
  }
  return nullptr;
}

void* symbol(void* handle, const char* name) {
  if (handle == nullptr) return nullptr;
  foundation::record(std::string("dlsym ") + name);
  if (isHidden(name)) return nullptr;
  const auto* image = static_cast<const StandIn*>(handle);
  if (image->handle != nullptr) return ::dlsym(image->handle, name);
  for (const auto& [symbolName, address] : image->symbols) {
    if (symbolName == name) return address;
  }
  return nullptr;
}

}  // namespace platform::dyld

namespace platform::switches {

void removeImage(std::string path) {
  auto& absent = dyld::absentImages();
  std::lock_guard lock(absent.mutex);
  absent.paths.insert(std::move(path));
}

void resetImages() {
  auto& absent = dyld::absentImages();
  std::lock_guard lock(absent.mutex);
  absent.paths.clear();
}

void addImage(std::string path, std::vector<std::string> linkedLibraries) {
  auto& r = dyld::registry();
  std::lock_guard lock(r.mutex);
  if (r.images.empty()) dyld::refreshLocked(r);
  auto header = dyld::buildHeader(dyld::MH_DYLIB, &path, linkedLibraries);
  r.images.push_back({std::move(path), 0, std::move(header)});
}

void hideSymbol(std::string name) {
  auto& r = dyld::registry();
  std::lock_guard lock(r.mutex);
  r.hidden.insert(std::move(name));
}

void resetHiddenSymbols() {
  auto& r = dyld::registry();
  std::lock_guard lock(r.mutex);
  r.hidden.clear();
  r.hiddenLoaded = true;
}

}  // namespace platform::switches
