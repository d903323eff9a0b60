// The bytes of foreign audio: a file read whole, or a URL fetched with the element's header
// pairs, both within limits; and the decode that the video's decode cell runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "video/media.h"
#include "video/types.h"

namespace quarl::video::foreign {

struct Limits {
  std::chrono::milliseconds connect{15000};
  // The whole fetch, redirects included, ends by then whatever the server does.
  std::chrono::milliseconds total{60000};
  // Files and bodies larger than this fail.
  std::size_t most_bytes = std::size_t{256} << 20;
};

using Bytes = std::string;

// The regular file's bytes; fails with "can't read {}: {}" (a FIFO or a device is not read).
std::expected<Bytes, std::string> read_file(const std::string& path, const Limits& limits);
// The body of a 2xx answer over HTTP(S), following redirects; the header pairs go only to the
// URL's own origin. Fails with libcurl's text or "HTTP {}".
std::expected<Bytes, std::string> fetch(const std::string& url, const Headers& headers,
                                        const Limits& limits);

}  // namespace quarl::video::foreign

namespace quarl::video::macos {

// The WAV of a source's Ogg, WebM or Matroska audio. With `sniff`, a source that cannot be read
// or whose bytes are neither Ogg nor EBML gives nothing, so that the player's own failure stands.
Decoded decode_foreign(const Source& source, const Headers& headers, bool sniff,
                       const foreign::Limits& limits = {});

}  // namespace quarl::video::macos
