/*
 * Turns the text of an XML property list into a Value tree with a recursive-descent reader that
 * keeps one view and one cursor. The entry point builds a Reader and calls document(), which
 * checks the plist wrapper and hands the root element to object(). That method chooses by tag
 * name: containers call back into it one level deeper, while scalars other than booleans take
 * their characters from text() and convert them. Failure travels up as nullopt, so one malformed
 * element rejects the whole document and no partial tree comes out.
 */
#include "platform/foundation/property_list.h"

#include <cstdlib>
#include <string>

#include "common/text.h"

namespace platform::foundation {
namespace {

// Bounds the recursion through object(), dictionary() and array(), so that deep nesting ends in a
// failed parse. The root is at depth 0, so 128 levels are accepted and a 129th is refused.
constexpr int maxDepth = 128;

// The text is viewed, not copied, so it must stay alive while the reader is used. The cursor only
// moves forward, which is why closing tags are peeked at before they are read.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<Value> document() {
    skipMisc();
    auto tag = readTag();
    if (!tag || tag->name != "plist" || tag->closing) return std::nullopt;
    std::optional<Value> value;
    if (!tag->empty) {
      skipMisc();
      if (!peekClosing("plist")) {
        value = object(0);
        if (!value) return std::nullopt;
        skipMisc();
      }
      auto end = readTag();
      if (!end || !end->closing || end->name != "plist") return std::nullopt;
    }
    skipMisc();
    // An empty plist element gets this far with no value set and fails here, as does a document
    // with further content after the closing tag.
    if (pos_ != text_.size() || !value) return std::nullopt;
    return value;
  }

 private:
  struct Tag {
    std::string name;
    bool closing = false;
    bool empty = false;
  };

  void skipSpace() {
    while (pos_ < text_.size() && std::string_view(" \t\r\n").find(text_[pos_]) != npos) ++pos_;
  }

  // White space, the XML declaration, the document type and comments.
  void skipMisc() {
    for (;;) {
      skipSpace();
      auto rest = text_.substr(pos_);
      std::string_view end;
      if (rest.starts_with("<?")) {
        end = "?>";
      } else if (rest.starts_with("<!--")) {
        end = "-->";
      } else if (rest.starts_with("<!")) {
        end = ">";
      } else {
        return;
      }
      // With no terminator the cursor goes to the end of the text, so the loop ends, and a later
      // readTag() finds no input and fails.
      auto at = text_.find(end, pos_);
      pos_ = at == npos ? text_.size() : at + end.size();
    }
  }

  bool peekClosing(std::string_view name) const {
    auto rest = text_.substr(pos_);
    return rest.starts_with("</") && rest.substr(2).starts_with(name);
  }

  // Keeps the name and the two slash flags and drops attributes: a plist tag with a version
  // attribute is cut at the first space and yields the name plist. The cursor moves only on
  // success.
  std::optional<Tag> readTag() {
    if (pos_ >= text_.size() || text_[pos_] != '<') return std::nullopt;
    auto end = text_.find('>', pos_);
    if (end == npos) return std::nullopt;
    std::string_view inner = text_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    Tag tag;
    if (inner.starts_with("/")) {
      tag.closing = true;
      inner.remove_prefix(1);
    }
    if (inner.ends_with("/")) {
      tag.empty = true;
      inner.remove_suffix(1);
    }
    auto nameEnd = inner.find_first_of(" \t\r\n");
    tag.name = std::string(inner.substr(0, nameEnd));
    return tag;
  }

  // Character data up to the closing tag of `name`, with entities decoded.
  std::optional<std::string> text(std::string_view name) {
    std::string closing = "</" + std::string(name) + ">";
    auto end = text_.find(closing, pos_);
    if (end == npos) return std::nullopt;
    auto raw = text_.substr(pos_, end - pos_);
    // The closing tag is consumed here, so callers must not read it again.
    pos_ = end + closing.size();
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        out += raw[i];
        continue;
      }
      auto semi = raw.find(';', i);
      if (semi == npos) return std::nullopt;
      auto entity = raw.substr(i + 1, semi - i - 1);
      // Moves to the semicolon, and the loop's increment then steps past it. In "a&amp;b" the
      // ampersand is at 1 and the semicolon at 5, so the entity is the 3 characters from 2, and
      // reading resumes at 6.
      i = semi;
      if (entity == "amp") {
        out += '&';
      } else if (entity == "lt") {
        out += '<';
      } else if (entity == "gt") {
        out += '>';
      } else if (entity == "quot") {
        out += '"';
      } else if (entity == "apos") {
        out += '\'';
      } else if (entity.starts_with("#")) {
        std::string digits(entity.substr(1));
        bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
        char* stop = nullptr;
        // Skips the x of a hexadecimal reference, so "#x41" is read as 41 in base 16 and gives 65,
        // the letter A.
        unsigned long code = std::strtoul(digits.c_str() + (hex ? 1 : 0), &stop, hex ? 16 : 10);
        if (stop == nullptr || *stop != '\0' || code > 0x10FFFF) return std::nullopt;
        oculet::text::append_utf8(out, static_cast<char32_t>(code));
      } else {
        return std::nullopt;
      }
    }
    return out;
  }

  // Collects 6 bits per character and emits a byte once 8 are there. "TQ==" gives 19 and 16, so 12
  // bits holding 1232; shifted right by 4 that is 77, the letter M, and the 4 bits left over are
  // dropped.
  static std::optional<Value::Data> base64(std::string_view s) {
    Value::Data out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : s) {
      int v;
      if (c >= 'A' && c <= 'Z') {
        v = c - 'A';
      } else if (c >= 'a' && c <= 'z') {
        v = c - 'a' + 26;
      } else if (c >= '0' && c <= '9') {
        v = c - '0' + 52;
      } else if (c == '+') {
        v = 62;
      } else if (c == '/') {
        v = 63;
      } else if (c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        continue;
      } else {
        return std::nullopt;
      }
      // Old bits fall off the top of the unsigned buffer, which is well defined; at most 12 low
      // bits are still waiting at any time.
      buffer = (buffer << 6) | static_cast<unsigned>(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
      }
    }
    return out;
  }

  std::optional<Value> object(int depth) {
    if (depth >= maxDepth) return std::nullopt;
    skipMisc();
    auto tag = readTag();
    if (!tag || tag->closing) return std::nullopt;
    const std::string& name = tag->name;
    if (name == "true" || name == "false") {
      if (!tag->empty) {
        skipSpace();
        auto end = readTag();
        if (!end || !end->closing || end->name != name) return std::nullopt;
      }
      return Value(name == "true");
    }
    if (name == "dict") return dictionary(*tag, depth);
    if (name == "array") return array(*tag, depth);
    // A self-closed scalar has an empty body and no closing tag to look for. That is a valid empty
    // string or data value, but integer and real refuse it below.
    std::optional<std::string> body = std::string();
    if (!tag->empty) body = text(name);
    if (!body) return std::nullopt;
    if (name == "string") return Value(std::move(*body));
    if (name == "integer") {
      char* stop = nullptr;
      long long n = std::strtoll(body->c_str(), &stop, 10);
      // The number must use up the whole body: "12" passes and "12x" fails. An empty body also
      // stops at the terminator, so it needs its own test.
      if (body->empty() || *stop != '\0') return std::nullopt;
      return Value(static_cast<std::int64_t>(n));
    }
    if (name == "real") {
      char* stop = nullptr;
      double d = std::strtod(body->c_str(), &stop);
      if (body->empty() || *stop != '\0') return std::nullopt;
      return Value(d);
    }
    if (name == "data") {
      auto data = base64(*body);
      if (!data) return std::nullopt;
      return Value(std::move(*data));
    }
    if (name == "date") return Value(Value::Other{"__NSTaggedDate"});
    return std::nullopt;
  }

  std::optional<Value> dictionary(const Tag& tag, int depth) {
    Value::Dictionary entries;
    if (tag.empty) return Value(std::move(entries));
    for (;;) {
      skipMisc();
      if (peekClosing("dict")) {
        readTag();
        return Value(std::move(entries));
      }
      auto key = readTag();
      if (!key || key->closing || key->name != "key") return std::nullopt;
      std::optional<std::string> name = std::string();
      if (!key->empty) name = text("key");
      if (!name) return std::nullopt;
      auto value = object(depth + 1);
      if (!value) return std::nullopt;
      // A repeated key replaces the earlier value, so the last one in the document wins.
      entries.insert_or_assign(std::move(*name), std::move(*value));
    }
  }

  std::optional<Value> array(const Tag& tag, int depth) {
    Value::Array elements;
    if (tag.empty) return Value(std::move(elements));
    for (;;) {
      skipMisc();
      if (peekClosing("array")) {
        readTag();
        return Value(std::move(elements));
      }
      // When the closing tag is missing, object() runs out of input and fails, which is what ends
      // this loop.
      auto value = object(depth + 1);
      if (!value) return std::nullopt;
      elements.push_back(std::move(*value));
    }
  }

  static constexpr auto npos = std::string_view::npos;
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<Value> parseXmlPropertyList(std::string_view text) { return Reader(text).document(); }

}  // namespace platform::foundation
