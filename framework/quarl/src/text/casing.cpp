/*
 * Cases a text with ICU and records where each source character begins in the cased result. The
 * whole text is converted in one call, so rules that look at neighbouring letters apply; the map
 * then comes from measuring each character alone with the same convert.
 */
#include "text/casing.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

#include "quarl_base/fatal.h"

namespace quarl::text::casing {
namespace {

struct MapClose {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

UCaseMap* root_map() {
  // Per thread: opening loads the casing data, and a map is not shared across threads.
  thread_local std::unique_ptr<UCaseMap, MapClose> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, MapClose> m(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) quarl::fatal("quarl: the case mapping tables are missing");
    return m;
  }();
  return map.get();
}

// Cases `in` into `out` (wiped buffers); returns the cased length.
std::int32_t convert(bool lower, std::string_view in, SecretString* out) {
  UCaseMap* map = root_map();
  auto run = [&](char* dest, std::int32_t cap, UErrorCode& status) {
    const auto len = static_cast<std::int32_t>(in.size());
    return lower ? ucasemap_utf8ToLower(map, dest, cap, in.data(), len, &status)
                 : ucasemap_utf8ToUpper(map, dest, cap, in.data(), len, &status);
  };
  UErrorCode status = U_ZERO_ERROR;
  // With no buffer ICU only measures, and reports an overflow in `status`. That has to be cleared
  // before the second call, because ICU does nothing when the status already holds an error.
  const std::int32_t needed = run(nullptr, 0, status);
  if (out == nullptr || needed <= 0) return needed < 0 ? 0 : needed;
  out->resize_zeroed(static_cast<std::size_t>(needed));
  status = U_ZERO_ERROR;
  run(out->mut_data(), needed, status);
  return needed;
}

}  // namespace

Source Source::make(bool lower, std::string_view source) {
  Source out;
  out.source.assign(source);
  convert(lower, source, &out.text);
  out.map.reserve(source.size() + 1);
  std::uint32_t shown = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(source.data());
  const auto length = static_cast<std::int32_t>(source.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    // Only the advance of `i` matters. An ill-formed byte also moves it on, so the loop ends.
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    (void)c;
    // Upper-casing "aﬁb" with the three-byte ligature gives "AFIB" and the pairs (0,0), (1,1),
    // (4,3), (5,4).
    out.map.emplace_back(static_cast<std::uint32_t>(start), shown);
    shown += static_cast<std::uint32_t>(convert(
        lower, source.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)),
        nullptr));
  }
  out.map.emplace_back(static_cast<std::uint32_t>(source.size()),
                       static_cast<std::uint32_t>(out.text.size()));
  return out;
}

}  // namespace quarl::text::casing
