// Spelling for text inputs: misspelled ranges (asked once per text and thread, then kept, since the
// painter asks on every frame), corrections, learned words and the chosen languages.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarl_base/rc.h"

namespace quarl::spell {

// Half-open byte ranges into the text asked about, in order.
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

Rc<const Ranges> misspelled(std::string_view text);
// The first misspelled range holding `p`, both ends counting.
std::optional<std::pair<std::size_t, std::size_t>> misspelled_at(std::string_view text,
                                                                 std::size_t p);
// At most five corrections, never the word itself.
std::vector<std::string> suggest(std::string_view word);
void learn(std::string_view word);

void set_languages(const std::vector<std::string>& codes);
std::vector<std::string> available_languages();
std::vector<std::string> languages();
std::string language_name(std::string_view code);

// Raised by one whenever the chosen languages change; a thread's kept answers belong to one value.
extern std::atomic<std::uint64_t> GENERATION;

}  // namespace quarl::spell
