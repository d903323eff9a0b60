// The clipboard's payload and the write a handler asks for: what the elements' request sink holds,
// without the worker's messages and memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarl::clipboard {

namespace content {

struct ClipboardImage {
  std::shared_ptr<const std::vector<std::uint8_t>> png;  // shared by every copy
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // The bytes when they hold a PNG signature and an IHDR whose non-zero size stays within the
  // limits; nothing else of the PNG is read.
  static std::optional<ClipboardImage> from_png(std::span<const std::uint8_t> bytes);
};

// One clipboard payload. Its text forms are wiped when dropped or replaced.
struct ClipboardContent {
  std::string text;
  std::optional<std::string> html;
  std::optional<std::string> rtf;
  std::optional<ClipboardImage> image;
  std::vector<std::string> files;
  bool pills_trusted = false;

  ClipboardContent() = default;
  ClipboardContent(std::string plain, std::optional<std::string> html_form = std::nullopt)
      : text(std::move(plain)), html(std::move(html_form)) {}
  ClipboardContent(const ClipboardContent&) = default;
  ClipboardContent(ClipboardContent&&) noexcept = default;
  ClipboardContent& operator=(const ClipboardContent& other);
  ClipboardContent& operator=(ClipboardContent&& other) noexcept;
  ~ClipboardContent() { wipe_forms(); }

  // Only the plain text.
  static ClipboardContent make(std::string_view plain);
  ClipboardContent with_html(std::string form) &&;
  ClipboardContent with_rtf(std::string form) &&;
  // Without the image and the files; nothing when only they held anything.
  std::optional<ClipboardContent> text_forms() &&;
  // The HTML passed through the clipboard's sanitiser.
  ClipboardContent untrusted() &&;
  bool empty() const { return text.empty() && !html && !rtf && !image && files.empty(); }

 private:
  void wipe_forms();
};

}  // namespace content

using content::ClipboardContent;

class Unwritten;
struct Slot;

struct ClipboardWrite {
  ClipboardContent content;
  // A secret write: written concealed and cleared again once this has passed.
  std::optional<std::chrono::nanoseconds> expires_after;
  std::shared_ptr<Unwritten> unwritten;

  struct Route;
  void bind(const Route& route) const;
  std::shared_ptr<Slot> slot() const;
};

// A secret write with its slot: what an application waits on and withdraws through.
struct SecretCopy {
  ClipboardWrite write;
  std::shared_ptr<Slot> slot;
};
SecretCopy secret_copy(std::string_view text, std::chrono::nanoseconds expires_after);
// Takes a secret copy back: marks it cancelled and, once it was sent, asks the place it went to
// clear it while it is still that copy.
void withdraw(const std::shared_ptr<Slot>& slot);

}  // namespace quarl::clipboard
