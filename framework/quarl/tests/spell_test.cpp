// Spelling: misspelled ranges, corrections and learned words against the hunspell command on a
// small dictionary kept beside the tests; the per-thread cache, the chosen languages and their
// names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/process.h"
#include "spell/platform.h"
#include "spell/spell.h"

namespace {

namespace spell = quarl::spell;
using Range = std::pair<std::size_t, std::size_t>;

const std::string kSpellFolder = OCULET_SOURCE_DIR "/framework/quarl/tests/spell";

// Each line of `hunspell -a` for the text: the misspelled words in order, with their guesses.
std::vector<std::pair<std::string, std::vector<std::string>>> hunspell_peer(
    const std::string& text) {
  // A writable array, since mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/quarl-spell-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string input = std::string(dir) + "/input.txt";
  std::ofstream(input) << text << "\n";
  auto run = oculet::process::Command("hunspell")
                 .args({"-d", kSpellFolder + "/words", "-a", input})
                 .output();
  // The file goes first, because rmdir removes only an empty directory.
  std::remove(input.c_str());
  rmdir(dir);
  EXPECT_TRUE(run && run->status.success());
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  std::istringstream lines(run ? run->out : "");
  for (std::string line; std::getline(lines, line);) {
    // In this output "&" starts a misspelled word with guesses and "#" one without. The other
    // lines are the banner, accepted words and blanks.
    if (line.empty() || (line[0] != '&' && line[0] != '#')) continue;
    std::istringstream fields(line.substr(2));
    std::string word;
    fields >> word;
    std::vector<std::string> guesses;
    // Guesses follow the colon, separated by commas. A "#" line has no such list and keeps an
    // empty one.
    if (const auto colon = line.find(": "); colon != std::string::npos) {
      std::istringstream list(line.substr(colon + 2));
      for (std::string guess; std::getline(list >> std::ws, guess, ',');) guesses.push_back(guess);
    }
    out.emplace_back(word, guesses);
  }
  return out;
}

// Each test of this fixture starts on the small dictionary, whatever dictionary an earlier test
// selected.
struct Spelling : testing::Test {
  void SetUp() override { spell::platform::use({kSpellFolder, "words"}); }
};

// The command serves as the reference: the words must agree in number, order and text, and the
// guesses in order as well.
TEST_F(Spelling, MisspelledWordsAndGuessesAgreeWithHunspell) {
  for (const std::string text : {"teh quick brwn fox", "café 😀 wrld", "zat", "the lazy dog",
                                 "Hello wörld, teh\nfoxes jumps 42 over"}) {
    const auto peer = hunspell_peer(text);
    const auto ranges = spell::misspelled(text);
    // Fatal on a difference, because the loop indexes both lists with the same number.
    ASSERT_EQ(ranges->size(), peer.size()) << text;
    for (std::size_t i = 0; i < peer.size(); ++i) {
      const auto [start, end] = (*ranges)[i];
      EXPECT_EQ(text.substr(start, end - start), peer[i].first) << text;
      std::vector<std::string> guesses = peer[i].second;
      // Suggestions stop at five while the command may list more, so only its first five are
      // compared.
      if (guesses.size() > 5) guesses.resize(5);
      EXPECT_EQ(spell::suggest(peer[i].first), guesses) << peer[i].first;
    }
  }
}

TEST_F(Spelling, RangesAtOffsetsAndLearnedWords) {
  // After "é" (2 bytes) and an emoji (4 bytes, two UTF-16 units) the range is the word's bytes.
  const std::string text = "café 😀 wrld";
  ASSERT_EQ(spell::misspelled(text)->size(), 1u);
  // "café" takes 5 bytes, the space 1, the emoji 4 and the next space 1, so the word starts at
  // byte 11 and its four letters end at 15.
  EXPECT_EQ((*spell::misspelled(text))[0], Range(11, 15));
  EXPECT_EQ(spell::misspelled_at(text, 11), Range(11, 15));
  // The end of the range still belongs to the word, so a caret right behind the last letter finds
  // it. The space before it, at 10, does not.
  EXPECT_EQ(spell::misspelled_at(text, 15), Range(11, 15));
  EXPECT_EQ(spell::misspelled_at(text, 10), std::nullopt);
  EXPECT_TRUE(spell::misspelled(" \n\t ")->empty());
  EXPECT_TRUE(spell::misspelled("")->empty());

  const auto zat = spell::suggest("zat");
  EXPECT_EQ(zat.size(), 5u);
  EXPECT_EQ(std::count(zat.begin(), zat.end(), "zat"), 0);

  // The text was asked about above, so its answer is already kept; without emptying the cache the
  // word would still be flagged.
  spell::learn("wrld");
  EXPECT_TRUE(spell::misspelled(text)->empty()) << "learning empties this thread's answers";
}

// Runs in its own thread because the cache is per thread, and the exact counts below need an empty
// one.
TEST_F(Spelling, EachThreadKeepsUpTo256AnswersAndAGeneration) {
  // A new thread starts with nothing kept.
  std::thread([] {
    const auto first = spell::misspelled("teh 0");
    // The comparison is by identity and not by content: ranges worked out again would be equal but
    // a different object. The checks below rely on the same difference.
    EXPECT_EQ(spell::misspelled("teh 0"), first) << "a second ask is answered from the cache";
    // Together with "teh 0" this makes exactly 256 different texts.
    for (int i = 1; i < 256; ++i) spell::misspelled("teh " + std::to_string(i));
    spell::misspelled("teh 256");  // 256 held: nothing is emptied
    EXPECT_EQ(spell::misspelled("teh 0"), first);
    spell::misspelled("teh 257");  // 257 held: emptied before this answer is kept
    EXPECT_NE(spell::misspelled("teh 0"), first);

    const auto kept = spell::misspelled("teh 0");
    // Joined at once, so the learning is finished before the next question is asked.
    std::thread([] { spell::learn("brwn"); }).join();
    EXPECT_EQ(spell::misspelled("teh 0"), kept) << "another thread's learning leaves these";

    const std::uint64_t before = spell::GENERATION.load();
    spell::set_languages({"en-GB", "de-CH"});
    spell::set_languages({"en-GB", "de-CH"});
    // Two calls with the same list raise the generation only once: setting what is already set
    // changes nothing and keeps the answers.
    EXPECT_EQ(spell::GENERATION.load(), before + 1);
    EXPECT_NE(spell::misspelled("teh 0"), kept) << "a new generation asks again";
    EXPECT_TRUE(spell::languages().empty()) << "no language is available to choose";
    EXPECT_TRUE(spell::available_languages().empty());
    // Clears the choice again so that later tests do not inherit it.
    spell::set_languages({});
  }).join();
}

// A code without a known name comes back exactly as given, case included. The whole code has to
// match: a known beginning, as in the last case, is not enough.
TEST(SpellingLanguages, NamesIgnoreTheCaseOfCodes) {
  struct Case {
    std::string code, name;
  };
  for (const Case& c : {Case{"en-gb", "British English"}, Case{"ZH-HANT", "Traditional Chinese"},
                        Case{"es-419", "Latin American Spanish"}, Case{"xx-YY", "xx-YY"},
                        Case{"", ""}, Case{"en-GB-oxendictxx", "en-GB-oxendictxx"}}) {
    EXPECT_EQ(spell::language_name(c.code), c.name) << c.code;
  }
}

TEST(SpellingDictionary, ACutOrMissingDictionaryFlagsNothing) {
  testing::internal::CaptureStderr();
  // The declared word count is compared with the words actually held, and on a mismatch the whole
  // dictionary is refused instead of using the 3 it has.
  spell::platform::use({kSpellFolder, "cut"});
  // Without a usable dictionary nothing is flagged. Otherwise each word would count as misspelled.
  EXPECT_TRUE(spell::platform::misspelled("teh quick brwn").empty());
  EXPECT_TRUE(spell::platform::suggest("teh").empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quarl: the spelling dictionary " + kSpellFolder +
                "/cut.dic is unusable: it declares 40 words and holds 3\n");
  // The second name would lead back to the real dictionary in this folder, so its empty result
  // shows that a name containing a path is refused, and not merely that a file was absent.
  for (const std::string language : {"none", "../spell/words", ""}) {
    spell::platform::use({kSpellFolder, language});
    EXPECT_TRUE(spell::platform::misspelled("teh").empty()) << language;
  }
}

TEST(SpellingDictionary, TheLocaleNamesTheDictionary) {
  struct Case {
    const char* lang;
    std::string language;
  };
  const char* saved = std::getenv("LANG");
  // Copied now, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string restore = saved ? saved : "";
  // Both variables take precedence over LANG, so they have to be unset for LANG to decide.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  // The encoding after "." and the variant after "@" are cut off. "C", an empty value and anything
  // not shaped like a locale name fall back to en_US.
  for (const Case& c :
       {Case{"de_CH.UTF-8", "de_CH"}, Case{"pt_BR@latin", "pt_BR"}, Case{"C.UTF-8", "en_US"},
        Case{"../../etc/passwd", "en_US"}, Case{"", "en_US"}}) {
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(spell::platform::Env::standard().language, c.language) << c.lang;
  }
  // An unset variable differs from an empty one, so LANG is removed again if it was not there
  // before.
  if (saved)
    setenv("LANG", restore.c_str(), 1);
  else
    unsetenv("LANG");
}

}  // namespace
