/*
 * Answers spelling questions by running text through ICU word breaking and then Hunspell. UTF-8
 * input becomes UTF-16 for the breaker, each letter word is re-encoded for the dictionary, and the
 * UTF-16 positions found are mapped back to byte offsets of the caller's text. The public
 * functions share one lazily built checker and the offered codes, both guarded by one mutex, and
 * the checker loads its dictionary at the first question or learned word. Failures to load or
 * convert end as "not misspelled" or "no suggestion", not as errors to the caller.
 */
#include "spell/platform.h"

#include <unicode/ubrk.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <hunspell/hunspell.hxx>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include "common/text.h"

namespace quarl::spell::platform {

namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// A dictionary name becomes part of a path: letters, digits, '_' and '-' only.
bool dictionary_name(std::string_view name) {
  // Refusing '/' and '.' keeps the joined path directly inside the configured folder, and the
  // empty name would yield a bare ".aff". The same rule filters the locale in Env::standard.
  if (name.empty() || name.size() > 32) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> utf8_of(std::u16string_view word) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t size = 0;
  // This first call only measures: with no buffer, ICU reports an overflow and still stores the
  // needed size, so that status counts as success. A lone surrogate is a real failure and yields
  // nullopt.
  u_strToUTF8(nullptr, 0, &size, word.data(), static_cast<int32_t>(word.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  // ICU functions do nothing when handed a failed status, so the expected overflow must be cleared
  // before the second call. That call has no room for a terminator, which is a warning and not a
  // failure.
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), size, nullptr, word.data(), static_cast<int32_t>(word.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

void append_utf16(std::u16string& out, char32_t c) {
  // Characters beyond 0xFFFF become a surrogate pair: for U+1F600 the offset is 0xF600, giving
  // 0xD83D and then 0xDE00.
  if (c >= 0x10000) {
    out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

std::u16string utf16_of(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) append_utf16(out, oculet::text::next_char(text));
  return out;
}

// The words' count a .dic file declares on its first line against the words it holds: fewer
// means the file was cut short, and checking against part of a dictionary would flag good words.
std::optional<std::string> truncated(const std::string& dic) {
  std::ifstream in(dic, std::ios::binary);
  std::string line;
  // A file that cannot be opened also fails this first read and is reported the same way.
  if (!std::getline(in, line)) return "it is empty";
  const auto declared = oculet::text::parse_u64(oculet::text::trim(line));
  if (!declared) return "its first line is not a word count";
  std::uint64_t held = 0;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with a tab or '#' are not words. Holding more words than
    // declared is accepted; declaring 3 and holding 2 is not.
    if (!line.empty() && line[0] != '\t' && line[0] != '#') ++held;
  }
  if (held < *declared) {
    return "it declares " + std::to_string(*declared) + " words and holds " + std::to_string(held);
  }
  return std::nullopt;
}

// Hunspell over one dictionary, in the dictionary's own encoding.
class Checker {
 public:
  explicit Checker(Env env) : env_(std::move(env)) {}

  // Where the system checker finds the first misspelled word at or after `from`.
  std::pair<std::size_t, std::size_t> next_misspelling(const std::u16string& text,
                                                       std::size_t from) {
    if (!ready()) return {kNotFound, 0};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> words(
        ubrk_open(UBRK_WORD, "", reinterpret_cast<const UChar*>(text.data()),
                  static_cast<int32_t>(text.size()), &status),
        &ubrk_close);
    if (U_FAILURE(status)) return {kNotFound, 0};
    int32_t start = static_cast<int32_t>(from);
    // An index inside a word moves on to the next boundary, so a word's tail is not judged as a
    // word of its own.
    if (!ubrk_isBoundary(words.get(), start)) start = ubrk_following(words.get(), start);
    for (int32_t end = ubrk_following(words.get(), start); end != UBRK_DONE;
         start = end, end = ubrk_following(words.get(), start)) {
      const int32_t kind = ubrk_getRuleStatus(words.get());
      // The rule status describes the segment ending at the current boundary. Only the letter
      // range goes to the dictionary; spaces, punctuation, numbers, kana and ideographs are passed
      // over.
      if (kind < UBRK_WORD_LETTER || kind >= UBRK_WORD_LETTER_LIMIT) continue;
      const std::u16string_view word(text.data() + start, static_cast<std::size_t>(end - start));
      if (!correct(word)) return {static_cast<std::size_t>(start), word.size()};
    }
    return {kNotFound, 0};
  }

  std::vector<std::string> suggest(std::string_view word) {
    std::vector<std::string> out;
    if (!ready()) return out;
    const auto own = to_dictionary(utf16_of(word));
    if (!own) return out;
    for (const std::string& guess : hunspell_->suggest(*own)) {
      if (auto text = from_dictionary(guess)) out.push_back(std::move(*text));
    }
    return out;
  }

  void learn(std::string_view word) {
    if (!ready()) return;
    // Hunspell adds the word to its run-time dictionary only, so the word is lost when use()
    // replaces the checker.
    if (const auto own = to_dictionary(utf16_of(word))) hunspell_->add(*own);
  }

 private:
  bool ready() {
    if (!tried_) {
      // Set before loading so that a failed load is remembered too. Otherwise each question would
      // read the files again and repeat the message on stderr; a dictionary installed later is
      // seen only by a new checker.
      tried_ = true;
      load();
    }
    return hunspell_ != nullptr;
  }

  void load() {
    if (!dictionary_name(env_.language)) return;
    const std::string base = env_.folder + "/" + env_.language;
    const std::string aff = base + ".aff", dic = base + ".dic";
    if (std::FILE* f = std::fopen(aff.c_str(), "rb")) {
      std::fclose(f);
    } else {
      return;  // no dictionary for this language: nothing is misspelled
    }
    if (const auto why = truncated(dic)) {
      std::fprintf(stderr, "quarl: the spelling dictionary %s is unusable: %s\n", dic.c_str(),
                   why->c_str());
      return;
    }
    hunspell_ = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
    const std::string encoding = hunspell_->get_dict_encoding();
    // A null converter_ means the dictionary speaks UTF-8, which is how to_dictionary and
    // from_dictionary choose their path.
    if (encoding != "UTF-8" && encoding != "utf-8") {
      UErrorCode status = U_ZERO_ERROR;
      converter_.reset(ucnv_open(encoding.c_str(), &status));
      if (U_FAILURE(status)) {
        std::fprintf(stderr, "quarl: the spelling dictionary %s has an unknown encoding %s\n",
                     dic.c_str(), encoding.c_str());
        // ready() judges by this pointer alone, so it is dropped here to keep words in the wrong
        // encoding away from the dictionary.
        hunspell_.reset();
        return;
      }
      // By default ICU replaces characters the encoding lacks with a substitute. Stopping makes
      // the conversion fail instead, so a Cyrillic word against a Latin-1 dictionary comes back as
      // nullopt and correct() lets it pass.
      ucnv_setFromUCallBack(converter_.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                            &status);
    }
  }

  // A word the dictionary's encoding cannot hold is not judged.
  bool correct(std::u16string_view word) {
    const auto own = to_dictionary(word);
    // Dereferences hunspell_ unchecked: callers must have seen ready() return true.
    return !own || hunspell_->spell(*own);
  }

  std::optional<std::string> to_dictionary(std::u16string_view word) {
    if (!converter_) return utf8_of(word);
    UErrorCode status = U_ZERO_ERROR;
    std::string out(word.size() * 4 + 4, '\0');
    const int32_t n = ucnv_fromUChars(
        converter_.get(), out.data(), static_cast<int32_t>(out.size()),
        reinterpret_cast<const UChar*>(word.data()), static_cast<int32_t>(word.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }

  std::optional<std::string> from_dictionary(const std::string& text) {
    // A guess that is not valid UTF-8 is dropped, so suggest() hands out only well-formed text.
    if (!converter_) return oculet::text::valid_utf8(text) ? std::optional(text) : std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::u16string wide(text.size() + 1, u'\0');
    const int32_t n = ucnv_toUChars(converter_.get(), reinterpret_cast<UChar*>(wide.data()),
                                    static_cast<int32_t>(wide.size()), text.data(),
                                    static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    wide.resize(static_cast<std::size_t>(n));
    return utf8_of(wide);
  }

  Env env_;
  bool tried_ = false;
  std::unique_ptr<Hunspell> hunspell_;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter_{nullptr, &ucnv_close};
};

// One checker for the process, as the system's shared one; its calls run on the calling thread.
std::mutex checker_lock;
std::optional<Checker> shared;
std::vector<std::string> offered_codes;

// Call with checker_lock held; the reference is valid only until use() emplaces another checker.
Checker& current() {
  if (!shared) shared.emplace(Env::standard());
  return *shared;
}

}  // namespace

Env Env::standard() {
  Env env;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first variable that is set and not empty decides, even when its value is unusable:
    // LC_ALL=C keeps en_US without looking at LANG. "de_DE.UTF-8" is cut to "de_DE", and
    // "ca_ES@valencia" to "ca_ES".
    if (!value || !*value) continue;
    std::string_view locale(value);
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale != "C" && locale != "POSIX" && dictionary_name(locale)) env.language = locale;
    break;
  }
  return env;
}

void use(const Env& env) {
  std::lock_guard lock(checker_lock);
  shared.emplace(env);
}

std::vector<std::string> offered() {
  std::lock_guard lock(checker_lock);
  return offered_codes;
}

void offer(std::vector<std::string> codes) {
  std::lock_guard lock(checker_lock);
  offered_codes = std::move(codes);
}

Ranges misspelled(std::string_view text) {
  // From each UTF-16 index to the byte its character starts at; a character outside the Basic
  // Multilingual Plane takes two equal entries; the last entry is the text's length.
  std::vector<std::size_t> table;
  // For "é😀x" the table is {0, 2, 2, 6, 7}: é starts at byte 0, both halves of the emoji point to
  // byte 2, x is at 6 and the text ends at 7. A misspelling at index 3 of length 1 thus becomes
  // bytes 6 to 7.
  table.reserve(text.size() + 1);
  std::u16string wide;
  wide.reserve(text.size());
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t at = text.size() - rest.size();
    const char32_t c = oculet::text::next_char(rest);
    table.push_back(at);
    if (c >= 0x10000) table.push_back(at);
    append_utf16(wide, c);
  }
  table.push_back(text.size());

  Ranges out;
  // The conversion above touches no shared state. The lock covers the whole scan, so the checker
  // cannot be replaced between two words.
  std::lock_guard lock(checker_lock);
  Checker& check = current();
  for (std::size_t index = 0; index < wide.size();) {
    const auto [location, length] = check.next_misspelling(wide, index);
    // Each round must move index forward. An answer before index or of zero length would repeat
    // forever, so it ends the scan just as "not found" does.
    if (location == kNotFound || location < index || length == 0) break;
    index = location + length;
    if (location > wide.size() || location + length > wide.size()) continue;
    out.emplace_back(table[location], table[location + length]);
  }
  return out;
}

std::vector<std::string> suggest(std::string_view word) {
  std::lock_guard lock(checker_lock);
  return current().suggest(word);
}

void learn(std::string_view word) {
  std::lock_guard lock(checker_lock);
  current().learn(word);
}

}  // namespace quarl::spell::platform
