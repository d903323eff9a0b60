/*
 * Stands between the text inputs and the platform checker, keeping each thread's misspelled ranges
 * so that repeated questions cost a hash and a lookup. A change of the chosen languages raises a
 * global generation, and a thread drops its kept lists when it next asks and sees another value.
 * The chosen codes are shared by all threads under their own lock, while the kept lists need none.
 */
#include "spell/spell.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

#include "common/text.h"
#include "quarl_base/fx.h"
#include "spell/platform.h"

namespace quarl::spell {

std::atomic<std::uint64_t> GENERATION{0};

namespace {

struct Chosen {
  std::mutex lock;
  std::vector<std::string> codes;
};

Chosen CHOSEN;

// This thread's answers, for the generation they were asked under.
struct Checked {
  std::uint64_t generation = 0;
  std::unordered_map<std::uint64_t, Rc<const Ranges>> lists;
};
thread_local Checked CHECKED;  // per thread by design: the lists it hands out are single-threaded

constexpr std::size_t kMostKept = 256;

struct Language {
  std::string_view code, name;
};
constexpr std::array<Language, 20> kLanguages{{
    {"ar-001", "Modern Standard Arabic"},
    {"de-AT", "Austrian German"},
    {"de-CH", "Swiss High German"},
    {"en-AU", "Australian English"},
    {"en-CA", "Canadian English"},
    {"en-GB", "British English"},
    {"en-US", "American English"},
    {"es-419", "Latin American Spanish"},
    {"es-ES", "European Spanish"},
    {"es-MX", "Mexican Spanish"},
    {"fa-AF", "Dari"},
    {"fr-CA", "Canadian French"},
    {"fr-CH", "Swiss French"},
    {"nl-BE", "Flemish"},
    {"pt-BR", "Brazilian Portuguese"},
    {"pt-PT", "European Portuguese"},
    {"ro-MD", "Moldavian"},
    {"sw-CD", "Congo Swahili"},
    {"zh-Hans", "Simplified Chinese"},
    {"zh-Hant", "Traditional Chinese"},
}};

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Sizes are compared first because std::equal reads as many characters from b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

bool blank(std::string_view text) {
  while (!text.empty()) {
    if (!oculet::text::is_white_space(oculet::text::next_char(text))) return false;
  }
  return true;
}

}  // namespace

Rc<const Ranges> misspelled(std::string_view text) {
  if (blank(text)) return Rc<const Ranges>::make();
  Fx hash;
  hash.write_bytes(text);
  const std::uint64_t key = hash.finish();
  Checked& checked = CHECKED;
  // Read once, before the checker is asked. If the languages change meanwhile, the answer is
  // stored under the old generation and dropped at the next call.
  const std::uint64_t now = GENERATION.load();
  if (checked.generation != now) {
    checked.lists.clear();
    checked.generation = now;
  }
  if (auto it = checked.lists.find(key); it != checked.lists.end()) return it->second;
  // Tested before inserting, so the map reaches 257 lists before it is emptied whole; no order of
  // use is tracked.
  if (checked.lists.size() > kMostKept) checked.lists.clear();
  auto list = Rc<const Ranges>::make(platform::misspelled(text));
  checked.lists.insert_or_assign(key, list);
  return list;
}

std::optional<std::pair<std::size_t, std::size_t>> misspelled_at(std::string_view text,
                                                                 std::size_t p) {
  const Rc<const Ranges> ranges = misspelled(text);
  for (const auto& range : *ranges) {
    // The end counts so that a caret just after a word still finds it: in "teh cat", p = 3 matches
    // the range 0 to 3.
    if (range.first <= p && p <= range.second) return range;
  }
  return std::nullopt;
}

std::vector<std::string> suggest(std::string_view word) {
  std::vector<std::string> out;
  for (std::string& guess : platform::suggest(word)) {
    if (out.size() == 5) break;
    if (guess != word) out.push_back(std::move(guess));
  }
  return out;
}

void learn(std::string_view word) {
  platform::learn(word);
  // The kept ranges may still mark the word just learned, so this thread must ask the checker
  // again.
  CHECKED.lists.clear();  // other threads keep theirs: the generation stays
}

void set_languages(const std::vector<std::string>& codes) {
  {
    std::lock_guard lock(CHOSEN.lock);
    // An unchanged list must not raise the generation, or every thread would recheck its texts for
    // nothing. The comparison includes order, so the same codes rearranged count as a change.
    if (CHOSEN.codes == codes) return;
    CHOSEN.codes = codes;
  }
  GENERATION.fetch_add(1);
}

std::vector<std::string> available_languages() { return platform::offered(); }

std::vector<std::string> languages() {
  std::vector<std::string> chosen;
  {
    // Copied so that this lock is released before available_languages() takes the platform's lock.
    std::lock_guard lock(CHOSEN.lock);
    chosen = CHOSEN.codes;
  }
  std::vector<std::string> out;
  // The result follows the offered order, not the chosen one, and leaves out chosen codes that are
  // not offered.
  for (std::string& code : available_languages()) {
    if (std::find(chosen.begin(), chosen.end(), code) != chosen.end()) out.push_back(code);
  }
  return out;
}

std::string language_name(std::string_view code) {
  // The table's codes are all shorter than this, so a longer one goes straight back unchanged.
  // "EN-us" gives "American English"; an unlisted "en" gives "en".
  if (code.size() < 16) {
    for (const Language& language : kLanguages) {
      if (same_ignoring_ascii_case(language.code, code)) return std::string(language.name);
    }
  }
  return std::string(code);
}

}  // namespace quarl::spell
