// Arbitrary text to the JSON-RPC skim: whenever both the skim and the full reader take the text,
// they agree on the method's presence and on the id.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.h"
#include "common/jsonrpc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = oculet::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto skim = oculet::jsonrpc::skim(text);
  if (!skim) return 0;
  auto full = json::parse(text);
  if (!full) return 0;
  if (!full->is_object()) std::abort();
  if (full->contains("method") != skim->has_method) std::abort();
  if (full->contains("id") != skim->id.has_value()) std::abort();
  if (skim->id) {
    auto id = json::parse(*skim->id);
    if (!id || *id != (*full)["id"]) std::abort();
  }
  return 0;
}
