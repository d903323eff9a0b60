// The clipboard's HTML sanitiser: other programs' HTML with dangerous elements, attributes, URLs
// and styles removed in one forward pass, without a tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarl::clipboard::html {

// One start or end tag.
struct Tag {
  std::string name;  // lower-cased
  // The attributes that passed the rules, in source order; no value when there was no "=".
  std::vector<std::pair<std::string, std::optional<std::string>>> attrs;
  std::size_t len = 0;  // bytes after "<" or "</" up to and including ">"
  bool self_closing = false;

  // The tag at the start of `text` (just after "<" or "</"); none when it does not end in it.
  static std::optional<Tag> parse(std::string_view text);
  // Appends the start-tag form.
  static void write(const Tag& tag, std::string& out);
};

std::string sanitize_html(std::string_view html);
bool url_is_safe(std::string_view url, bool data_images);
bool srcset_is_safe(std::string_view srcset);
bool css_is_inert(std::string_view css);
bool css_tokens_clean(std::string_view css);
// This module's own reference decoder: "nbsp" gives a plain space here.
std::string decode_entities(std::string_view text);

}  // namespace quarl::clipboard::html
