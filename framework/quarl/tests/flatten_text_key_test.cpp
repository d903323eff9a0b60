// The shaping key a text element gets while flattening: a long content that did not change since
// the element's last frame takes the hash of its bytes from there instead of hashing them again.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "el/text_spec.h"
#include "runtime/commit/flatten.h"
#include "text/hash.h"

namespace flatten_text_key_test {

using quarl::cold::SharedBox;
using quarl::el::text_spec::TextSpec;
using quarl::runtime::flatten::prepare_text;
namespace hash = quarl::text::hash;

std::uint64_t key_of(const std::string& content, const TextSpec* before) {
  std::optional<SharedBox<TextSpec>> text = SharedBox<TextSpec>(TextSpec(content));
  prepare_text(text, nullptr, 2, before);
  return (*text)->shape_cache.key;
}

TEST(FlattenTextKey, AnUnchangedContentTakesItsHashFromTheLastFrame) {
  const std::string content(10000, 'a');
  const TextSpec fresh(content);
  const std::uint64_t key = hash::shape_key(content, {}, fresh.font, false, 2, {});
  EXPECT_EQ(key_of(content, nullptr), key);
  std::optional<SharedBox<TextSpec>> last = SharedBox<TextSpec>(TextSpec(content));
  prepare_text(last, nullptr, 2, nullptr);
  EXPECT_EQ(key_of(content, &**last), key);
  // What the last frame's key took of its bytes is what this one takes: a word planted there
  // shows that the bytes were not hashed again.
  TextSpec planted = **last;
  planted.shape_cache.text_word = 12345;
  EXPECT_EQ(key_of(content, &planted),
            hash::shape_key_of_word(12345, {}, fresh.font, false, 2, {}));
  // A changed content, or one without a key the last time, is hashed.
  EXPECT_EQ(key_of(content + "b", &planted),
            hash::shape_key(content + "b", {}, fresh.font, false, 2, {}));
  planted.shape_cache.validity = 0;
  EXPECT_EQ(key_of(content, &planted), key);
}

}  // namespace flatten_text_key_test
