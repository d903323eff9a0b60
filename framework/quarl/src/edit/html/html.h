// The editor's HTML dialect: read into an edit model and written back out, with the character
// references, attribute reading and link rule the reader relies on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/model.h"

namespace quarl::edit {
class TextEdit;
}

namespace quarl::edit::html {

// The text with numeric references and a fixed set of names replaced; what does not decode stays.
std::string decode_entities(std::string_view text);
// The decoded value of the first attribute named `name` (ASCII case-insensitive) in the attribute
// part of a tag; none when absent or valueless.
std::optional<std::string> extract_attr(std::string_view attrs, std::string_view name);
// Whether a link target may become a link: relative, or tel, http, https or mailto.
bool is_safe_href(std::string_view href);

// A mark in force while reading, from `start` on.
struct ActiveMark {
  model::Mark mark;
  std::uint32_t start = 0;
};
// An open element: the marks it turned on and those it turned off.
struct TagFrame {
  std::string name;
  std::vector<model::Mark> opened;
  std::vector<model::Mark> suppressed;
};
enum class ListKind : std::uint8_t { Unordered, Ordered };

// Any input gives a model; `steps`, when given, counts the reader's work.
TextEdit parse_html(std::string_view html, std::size_t* steps = nullptr);

// The bytes [start, end) of a synchronised edit in the dialect parse_html reads back.
std::string serialize_html(const TextEdit& edit, std::uint32_t start, std::uint32_t end);
// One line part [a, b) with its pills and marks.
void serialize_inline(const TextEdit& edit, std::uint32_t a, std::uint32_t b, std::string& out);
// A text range with its marks other than pills.
void serialize_marks(const TextEdit& edit, std::uint32_t a, std::uint32_t b, std::string& out);
// & < > and " escaped.
void escape_html(std::string_view text, std::string& out);

}  // namespace quarl::edit::html
