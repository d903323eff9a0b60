// Language preference of CJK fallbacks, and the process's chosen language.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/platform/collection.h"

namespace quarl::text::language {

struct Preference {
  std::vector<std::string_view> prefer;
  std::vector<std::string_view> avoid;
};

const Preference& simplified_chinese();
const Preference& japanese();
const Preference& korean();
const Preference& traditional_taiwan();
const Preference& traditional_hong_kong();

// Candidate positions: ranked ones by (rank of the first preferred stem they hold, position),
// then the rest in order.
std::vector<std::size_t> order(std::span<const std::optional<std::string>> names,
                               const Preference& table);

// The ten CJK registrations (Hani without a language and for ja, ko, zh-TW, zh-HK, zh-MO; Hira,
// Kana, Hang, Bopo), each appending every candidate in its language's order.
void register_cjk(platform::Collection& collection, std::span<const platform::FamilyId> candidates,
                  std::span<const std::optional<std::string>> names);

// The chosen language: nothing in this system writes it, so it stays absent at epoch 0.
extern std::atomic<std::uint64_t> EPOCH;
struct Chosen {
  std::mutex mutex;
  std::optional<std::string> value;
};
extern Chosen CHOSEN;

}  // namespace quarl::text::language
