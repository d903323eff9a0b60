// The lookup of baked entries and the capture of run-time compiles.
#include "gpu/vulkan/builtin.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "quarl_base/blake3.h"
#include "quarl_base/fatal.h"

namespace quarl::gpu::vulkan::builtin {

// Any capture value, even an empty one, turns built-ins off and outranks `disable`. Only the four
// listed spellings disable them, so "0" or "True" leaves them on.
bool enabled_by(const char* disable, const char* capture) {
  if (capture) return false;
  if (!disable) return true;
  const std::string_view v = disable;
  return !(v == "1" || v == "true" || v == "TRUE" || v == "yes");
}

std::optional<std::span<const std::uint32_t>> find(std::string_view key) {
  // The binary search depends on the table being sorted by key in plain byte order. It lands on
  // the first key not below the wanted one, so equality is still checked.
  auto it = std::lower_bound(kTable.begin(), kTable.end(), key,
                             [](const Baked& b, std::string_view k) { return b.key < k; });
  if (it == kTable.end() || it->key != key) return std::nullopt;
  return it->words;
}

bool known(const Digest& source) {
  // Cut to 32 hex digits because that is the length stored in kKnown; the full 64 would never
  // match.
  const std::string prefix = hex(source).substr(0, 32);
  return std::binary_search(kKnown.begin(), kKnown.end(), std::string_view(prefix));
}

namespace {

void write_file(const std::string& path, std::span<const std::byte> bytes, bool fatal_on_error) {
  // Replaces an existing file, but fails if the last path component is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    // One write may take only part of the bytes, so the loop resumes at `done`.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // Saved before close, which may change errno.
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!ok && fatal_on_error) {
    quarl::fatal(fmt::format("QUARL_METAL_CAPTURE: write {}: {}", path, std::strerror(error)));
  }
}

}  // namespace

void capture(const std::string& dir, std::string_view source, const Digest& digest,
             const DeclaredEntry& entry, std::string_view key,
             std::span<const std::uint32_t> words) {
  const std::string base = fmt::format("{}/{}", dir, key);
  write_file(base + ".glsl", std::as_bytes(std::span(source)), true);
  write_file(base + ".spv", std::as_bytes(words), true);
  const std::string row =
      fmt::format("    (\"{}\", \"{}\", \"{}\"),\n", key, stage_name(entry.stage), entry.name);
  write_file(base + ".row", std::as_bytes(std::span(row)), true);
  // An empty marker file whose name alone carries the digest; failing to create it is ignored.
  write_file(fmt::format("{}/{}.source", dir, hex(digest).substr(0, 32)), {}, false);
}

}  // namespace quarl::gpu::vulkan::builtin
