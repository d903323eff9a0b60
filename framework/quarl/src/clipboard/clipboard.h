// The clipboard as the runtime hands work to it: a pending write, pending reads and, in headless
// runs, an in-memory clipboard that answers both.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarl_base/secret.h"

namespace quarl::clipboard {

struct Write {
  std::string text;
  std::optional<std::string> html;
  bool second_marker = false;         // carries the second content marker
  std::optional<std::string> rich{};  // the rich-text part
};

// The clipboard of a headless run; shared with the worker that would serve a real one.
struct Memory {
  std::mutex mutex;
  std::optional<std::string> text;
};

// In headless runs (`memory` present) the pending write goes into the memory clipboard and each
// pending read id is answered from it, in order; on screen nothing happens. Returns the answers.
std::vector<std::pair<std::uint64_t, std::optional<std::string>>> flush_memory(
    const std::shared_ptr<Memory>& memory, std::optional<Write>& write,
    std::vector<std::uint64_t>& read_ids);

namespace content {

// What the clipboard holds or receives: plain text and, optionally, its HTML form. It may be a
// secret (a password pasted into a secure field): its bytes are wiped when it goes.
struct ClipboardContent {
  std::string text;
  std::optional<std::string> html;
  ~ClipboardContent() {
    wipe(text.data(), text.capacity());
    if (html) wipe(html->data(), html->capacity());
  }
};

}  // namespace content

}  // namespace quarl::clipboard
