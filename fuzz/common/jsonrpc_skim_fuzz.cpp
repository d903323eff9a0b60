// Arbitrary text to the JSON-RPC skim: whenever both the skim and the full reader take the text,
// they agree on the method's presence and on the id, and so does the reading of an id from a
// message's start; an id read from a start cut anywhere lies before the cut.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.h"
#include "common/jsonrpc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = oculet::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto full = json::parse(text);
  // A start cut anywhere is read without running past the cut.
  if (size > 0) {
    if (auto id = oculet::jsonrpc::leading_id(text.substr(0, data[0] % size))) {
      if (id->data() + id->size() > text.data() + data[0] % size) std::abort();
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
  // Uncut, the start is the whole message: its id is the one the skim found.
  if (oculet::jsonrpc::leading_id(text) != skim->id) std::abort();
  return 0;
}
