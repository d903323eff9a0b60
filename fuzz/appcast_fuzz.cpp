// Reads arbitrary bytes as an update feed, and their two halves as versions. No release has more
// items than the feed has "<item>" tags or a quote inside an attribute value, and versions compare
// as a total preorder.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto releases = oculet_mcp::update::parse_appcast(text);
  std::size_t items = 0;
  for (std::size_t at = text.find("<item>"); at != std::string_view::npos;
       at = text.find("<item>", at + 1)) {
    ++items;
  }
  if (releases.size() > items) std::abort();
  for (const auto& r : releases) {
    if (r.url.find('"') != std::string::npos || r.signature.find('"') != std::string::npos) {
      std::abort();
    }
  }
  std::string_view a = text.substr(0, size / 2), b = text.substr(size / 2);
  using oculet_mcp::update::version_at_least;
  if (!version_at_least(a, a) || (!version_at_least(a, b) && !version_at_least(b, a))) std::abort();
  return 0;
}
