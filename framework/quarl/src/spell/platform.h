// The system spell checker spelling asks: on Linux, hunspell over the dictionary of one language in
// a folder. Without a readable dictionary nothing is misspelled and nothing is suggested.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "spell/spell.h"

namespace quarl::spell::platform {

// Where the checker's dictionary comes from. Tests point it at their own.
struct Env {
  std::string folder = "/usr/share/hunspell";
  // A dictionary name such as "en_US": <folder>/<language>.aff and .dic.
  std::string language = "en_US";

  // The folder above and the language of the user's locale (LC_ALL, LC_MESSAGES, LANG), else
  // en_US.
  static Env standard();
};

// Replaces the checker; its dictionary is read at the next question.
void use(const Env& env);

// The misspelled words' byte ranges, found by asking for the next misspelling from a UTF-16 index
// as the system checker answers.
Ranges misspelled(std::string_view text);
std::vector<std::string> suggest(std::string_view word);
void learn(std::string_view word);
// The language codes offered to choose between: none, unless a test offers its own.
std::vector<std::string> offered();
void offer(std::vector<std::string> codes);

}  // namespace quarl::spell::platform
