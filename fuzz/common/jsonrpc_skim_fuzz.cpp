// Arbitrary text to the JSON-RPC skim: whenever both the skim and the full reader take the text,
// they agree on the method's presence and on the id; and every id text that answers would write
// back reads as the id the full reader found.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.h"
#include "common/jsonrpc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = oculet::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto full = json::parse(text);
  if (full) {
    auto exact = oculet::jsonrpc::exact_ids(text, *full);
    const json::Array* batch = full->as_array();
    if (exact.size() != (batch ? batch->size() : 1)) std::abort();
    for (std::size_t i = 0; i < exact.size(); ++i) {
      if (exact[i].empty()) continue;
      auto id = json::parse(exact[i]);
      if (!id || *id != (batch ? (*batch)[i] : *full)["id"]) std::abort();
    }
  }
  auto skim = oculet::jsonrpc::skim(text);
  if (!skim || !full) return 0;
  if (!full->is_object()) std::abort();
  if (full->contains("method") != skim->has_method) std::abort();
  if (full->contains("id") != skim->id.has_value()) std::abort();
  if (skim->id) {
    auto id = json::parse(*skim->id);
    if (!id || *id != (*full)["id"]) std::abort();
  }
  return 0;
}
