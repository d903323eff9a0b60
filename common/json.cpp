/*
 * Reads JSON text into Value trees by recursive descent and writes them back as compact or
 * indented text. The reader moves one cursor forward through the text; a step that fails records
 * the fault and returns false, and its callers return at once, so the first fault is the one
 * reported. The writing side appends through a cursor into room grown ahead in the caller's
 * string, which has its true length only once the Writer is destroyed. The indented form comes
 * either from a finished Value or piece by piece from the Emitter, which tracks its open
 * containers on a stack.
 */
#include "common/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/text.h"

namespace oculet::json {

namespace {

// The length of the leading whole words of eight bytes that need no escape (and, when asked,
// hold no byte past ASCII): long strings are scanned a word at a time.
std::size_t plain_words(const char* p, std::size_t n, bool ascii_only) {
  // Multiplying kOnes by a byte repeats that byte in all eight places, so one subtraction or xor
  // tests eight characters at once; kHigh then picks out each byte's top bit, where the tests
  // leave their answer.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    // Copied rather than read through a cast pointer, since `p + i` may have any alignment.
    std::memcpy(&w, p + i, 8);
    // Subtracting one from a zero byte borrows and sets its top bit. The borrow can also mark the
    // byte above a true hit, but never without a true hit below it, so the test for "any in this
    // word" is exact while the position is not.
    auto zero_byte = [&](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    // `~w` leaves out bytes from 0x80 up, so UTF-8 text does not count as control characters.
    const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
    const std::uint64_t special = zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\'));
    if (below_space | special | (ascii_only ? w & kHigh : 0)) break;
  }
  // A multiple of 8 that may stop short of further plain bytes, in the word that broke the scan or
  // in a tail under eight bytes; callers go on byte by byte from here.
  return i;
}

}  // namespace

namespace {
// A function-local static is built on first use and lives until exit, so the references given out
// by the lookups stay good after the Value they were asked of is gone.
const Value& shared_null() {
  static const Value null;
  return null;
}
}  // namespace

std::optional<bool> Value::as_bool() const {
  if (auto b = std::get_if<bool>(&data_)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_int() const {
  if (auto i = std::get_if<std::int64_t>(&data_)) return *i;
  return std::nullopt;  // an unsigned value here is above INT64_MAX
}

// Value's constructors store an unsigned number as int64 whenever it fits, so both alternatives
// must be looked at: 5 sits in the signed one, 2^63 in the unsigned one.
std::optional<std::uint64_t> Value::as_uint() const {
  if (auto i = std::get_if<std::int64_t>(&data_)) {
    if (*i >= 0) return static_cast<std::uint64_t>(*i);
    return std::nullopt;
  }
  if (auto u = std::get_if<std::uint64_t>(&data_)) return *u;
  return std::nullopt;
}

std::optional<double> Value::as_number() const {
  if (auto i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
  if (auto u = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*u);
  if (auto d = std::get_if<double>(&data_)) return *d;
  if (auto big = std::get_if<BigInteger>(&data_)) {
    // Stays 0 if the digits exceed a double's range. The reader makes no such BigInteger, but one
    // built directly can hold them.
    double d = 0;
    (void)std::from_chars(big->digits.data(), big->digits.data() + big->digits.size(), d);
    return d;
  }
  return std::nullopt;
}

std::string_view Value::string_or(std::string_view fallback) const {
  if (auto s = as_string()) return *s;
  return fallback;
}

const Value* Value::find(std::string_view key) const {
  auto object = as_object();
  if (!object) return nullptr;
  // The map's transparent comparator lets a string_view be looked up without building a
  // std::string.
  auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) {
  auto object = as_object();
  if (!object) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

const Value& Value::operator[](std::string_view key) const {
  auto v = find(key);
  // Because a miss gives a null rather than a fault, lookups can be chained: `v["a"]["b"]` is null
  // when "a" is absent.
  return v ? *v : shared_null();
}

Value& Value::operator[](std::string_view key) {
  // Whatever was held before, an array or a string included, is dropped here.
  if (!is_object()) data_ = Object{};
  auto& object = std::get<Object>(data_);
  auto it = object.find(key);
  // A missing name is inserted as null, so even reading through the non-const operator adds a
  // member; use find to look without changing the object.
  if (it == object.end()) it = object.emplace(std::string(key), Value()).first;
  return it->second;
}

const Value& Value::at(std::size_t index) const {
  auto array = as_array();
  if (!array || index >= array->size()) return shared_null();
  return (*array)[index];
}

// Taken by value, so the argument is complete before `data_` is replaced or the array reallocates,
// even when it was copied from this very Value.
void Value::push_back(Value v) {
  if (!is_array()) data_ = Array{};
  std::get<Array>(data_).push_back(std::move(v));
}

std::size_t Value::size() const {
  if (auto a = as_array()) return a->size();
  if (auto o = as_object()) return o->size();
  return 0;
}

bool operator==(const Value& a, const Value& b) {
  // Integers are compared by number. Two big integers, or a big one and a small one, go to the
  // variant comparison below, which compares digits as text.
  if (a.is_integer() && b.is_integer() && !a.as_big_integer() && !b.as_big_integer()) {
    auto ai = a.as_int(), bi = b.as_int();
    if (ai && bi) return *ai == *bi;
    // Reached when at least one side is above INT64_MAX. A negative side has no unsigned reading,
    // so -1 does not equal 2^64 - 1.
    auto au = a.as_uint(), bu = b.as_uint();
    return au && bu && *au == *bu;
  }
  // Different kinds are unequal here, so 2 and 2.0 differ; a float NaN differs even from itself.
  return a.data_ == b.data_;
}

std::string ParseError::to_string() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

// Serves one run: the cursor and the fault are not reset. The text is only viewed and must outlive
// the run, while the strings of the result are copies.
class Reader {
 public:
  Reader(std::string_view text, bool unique_keys) : text_(text), unique_keys_(unique_keys) {}

  std::expected<Value, ParseError> run() {
    Value v;
    if (!value(v, 0)) return std::unexpected(error_);
    skip_ws();
    if (pos_ < text_.size()) {
      fail_here("trailing characters");
      return std::unexpected(error_);
    }
    return v;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Needs `!at_end()` first. The unsigned result makes bytes past ASCII compare as 0x80 and above
  // where char is signed.
  unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }

  void skip_ws() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // Line counted from 1; column is the 1-based byte position of the character where reading
  // stopped (at the end: the length of the last line).
  void fail_at(std::size_t offset, const char* message) {
    std::size_t line = 1, line_start = 0;
    std::size_t end = std::min(offset, text_.size());
    for (std::size_t i = 0; i < end; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error_.message = message;
    error_.line = line;
    error_.column = offset >= text_.size() ? end - line_start : offset - line_start + 1;
  }
  void fail_here(const char* message) { fail_at(pos_, message); }
  bool fail(const char* message) {
    fail_here(message);
    return false;
  }

  // `depth` is the number of containers around this value. On success the cursor is just past the
  // value, with any white space after it unread.
  bool value(Value& out, int depth) {
    skip_ws();
    if (at_end()) return fail("EOF while parsing a value");
    switch (peek()) {
      case 'n':
        return ident("null") && (out = Value(nullptr), true);
      case 't':
        return ident("true") && (out = Value(true), true);
      case 'f':
        return ident("false") && (out = Value(false), true);
      case '"': {
        ++pos_;
        std::string s;
        if (!string(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case '[':
        // Bounds the recursion, and so the stack that a text can use. The outermost container sees
        // depth 0; the 128th sees 127, and 127 + 1 reaches max_depth.
        if (depth + 1 >= max_depth) return fail("recursion limit exceeded");
        ++pos_;
        return array(out, depth + 1);
      case '{':
        if (depth + 1 >= max_depth) return fail("recursion limit exceeded");
        ++pos_;
        return object(out, depth + 1);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number(out);
        return fail("expected value");
    }
  }

  // Compared byte by byte to tell a cut-off word from a wrong one: "nul" gives the EOF fault,
  // "nulx" gives "expected ident" at the x.
  bool ident(std::string_view word) {
    for (char c : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (text_[pos_] != c) return fail("expected ident");
      ++pos_;
    }
    return true;
  }

  static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

  // Checks the JSON grammar by hand first, because from_chars alone would accept text that JSON
  // forbids, such as "01". Called only with the cursor on a minus or a digit.
  bool number(Value& out) {
    std::size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++pos_;
      if (at_end()) return fail("EOF while parsing a value");
    }
    if (!digit(peek())) return fail("invalid number");
    if (peek() == '0') {
      ++pos_;
      if (!at_end() && digit(peek())) return fail("invalid number");
    } else {
      while (!at_end() && digit(peek())) ++pos_;
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++pos_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!digit(peek())) return fail("invalid number");
      while (!at_end() && digit(peek())) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!digit(peek())) return fail("invalid number");
      while (!at_end() && digit(peek())) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (!is_float) {
      // The signed type is needed for a minus and the unsigned one reaches further without it:
      // -9223372036854775808 and 18446744073709551615 both still fit. Value then moves an unsigned
      // result to int64 where it can.
      if (negative) {
        std::int64_t i;
        auto [p, ec] = std::from_chars(first, last, i);
        if (ec == std::errc() && p == last) {
          out = Value(i);
          return true;
        }
      } else {
        std::uint64_t u;
        auto [p, ec] = std::from_chars(first, last, u);
        if (ec == std::errc() && p == last) {
          out = Value(u);
          return true;
        }
      }
      // Integers beyond 64 bits keep their digits, which a double would round to 17; one
      // beyond a double's range is out of range as ever.
      double nearest;
      // 18446744073709551616, one past uint64, ends here as text. An integer of 400 digits fails
      // this test too, falls through to the float reading and is refused there as out of range.
      if (std::from_chars(first, last, nearest).ec == std::errc()) {
        out = Value(BigInteger{std::string(first, last)});
        return true;
      }
    }
    double d;
    auto [p, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) {
      // from_chars reports underflow as out of range too; tiny values read as zero.
      if (!huge_exponent(first, last)) {
        // The sign survives underflow: "-1e-400" reads as -0.0.
        out = Value(negative ? -0.0 : 0.0);
        return true;
      }
      // Reported at the number's first character, although the cursor already stands behind its
      // last.
      fail_at(start, "number out of range");
      return false;
    }
    if (ec != std::errc() || p != last || !std::isfinite(d)) {
      fail_at(start, "number out of range");
      return false;
    }
    out = Value(d);
    return true;
  }

  // Whether a number that did not fit a double was too large (rather than too small).
  static bool huge_exponent(const char* first, const char* last) {
    // Decides by the decimal position of the first significant digit. "1e400" has magnitude 1 and
    // exponent 400, so 401 is too large; "0.001e-400" has magnitude -2, so -402 is too small.
    std::string_view s(first, last - first);
    if (s.front() == '-') s.remove_prefix(1);
    auto e = s.find_first_of("eE");
    std::string_view mantissa = s.substr(0, e);
    long exp10 = 0;
    if (e != std::string_view::npos) {
      std::string_view digits = s.substr(e + 1);
      bool neg = !digits.empty() && digits.front() == '-';
      if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
      for (char c : digits) {
        // Capped at each digit, so an exponent of any length cannot overflow the long.
        exp10 = std::min<long>(exp10 * 10 + (c - '0'), 1000000);
      }
      if (neg) exp10 = -exp10;
    }
    // Position of the first significant digit relative to the decimal point.
    auto dot = mantissa.find('.');
    std::string_view int_part = mantissa.substr(0, dot);
    std::size_t lead = int_part.find_first_not_of('0');
    long magnitude;
    if (lead != std::string_view::npos) {
      magnitude = static_cast<long>(int_part.size() - lead);
    } else {
      std::string_view frac = dot == std::string_view::npos ? "" : mantissa.substr(dot + 1);
      std::size_t nz = frac.find_first_not_of('0');
      if (nz == std::string_view::npos) return false;  // zero
      magnitude = -static_cast<long>(nz);
    }
    // The sign alone is enough: this is asked only about numbers outside a double's range, which
    // lie hundreds of decimal places from 1 on either side.
    return magnitude + exp10 > 0;
  }

  static int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(std::uint32_t& out) {
    if (text_.size() - pos_ < 4) {
      pos_ = text_.size();
      return fail("EOF while parsing a string");
    }
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex_value(peek());
      if (h < 0) return fail("invalid escape");
      out = out * 16 + static_cast<std::uint32_t>(h);
      ++pos_;
    }
    return true;
  }

  // Length of the valid UTF-8 sequence starting at pos_, or 0.
  std::size_t utf8_length() const {
    // `rest` is a copy of the view, so measuring does not move the cursor; what next_char took off
    // its front is the length.
    std::string_view rest = text_.substr(pos_);
    bool valid;
    text::next_char(rest, &valid);
    return valid ? text_.size() - pos_ - rest.size() : 0;
  }

  // Starts with the cursor just behind the opening quote and ends just behind the closing one. It
  // appends to `out`, so callers pass an empty string; both values and member names are read here.
  bool string(std::string& out) {
    for (;;) {
      // Copy the plain run in one go.
      // Through a pointer: strings run to many megabytes, and unoptimised builds call
      // the view's operator for every byte.
      const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
      // Stops at bytes past ASCII as well, since each UTF-8 sequence must be checked before it is
      // copied; the loop below then finishes the run to the exact byte.
      std::size_t run = plain_words(text_.data() + pos_, text_.size() - pos_, true) + pos_;
      for (const std::size_t n = text_.size(); run < n; ++run) {
        const unsigned char c = bytes[run];
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      }
      out.append(text_.data() + pos_, run - pos_);
      pos_ = run;
      if (at_end()) return fail("EOF while parsing a string");
      unsigned char c = peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        std::size_t n = utf8_length();
        if (n == 0) return fail("invalid unicode code point");
        out.append(text_.data() + pos_, n);
        pos_ += n;
        continue;
      }
      // Backslash.
      ++pos_;
      if (at_end()) return fail("EOF while parsing a string");
      // The cursor is already past the escape letter, where hex4 expects it; the default case
      // steps back so that the fault points at the letter.
      char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          // Surrogate faults point at the escape's last digit.
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail_at(pos_ - 1, "lone leading surrogate in hex escape");
            return false;
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at_end()) return fail("EOF while parsing a string");
            if (text_[pos_] != '\\') return fail("unexpected end of hex escape");
            ++pos_;
            if (at_end()) return fail("EOF while parsing a string");
            if (text_[pos_] != 'u') return fail("unexpected end of hex escape");
            ++pos_;
            std::uint32_t low;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) {
              fail_at(pos_ - 1, "lone leading surrogate in hex escape");
              return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          text::append_utf8(out, cp);
          break;
        }
        default:
          --pos_;
          return fail("invalid escape");
      }
    }
  }

  // What the container loops act on: `more` leaves the cursor on the first byte of the next
  // member, `closed` puts it past the bracket, and `failed` means the fault is already recorded.
  enum class Step { more, closed, failed };

  // Opening a container: its closing bracket at once makes it empty.
  Step open(char close, const char* eof) {
    skip_ws();
    if (at_end()) return fail(eof), Step::failed;
    if (peek() == close) {
      ++pos_;
      return Step::closed;
    }
    return Step::more;
  }

  // After a member: the closing bracket ends the container; a comma must lead to another member.
  Step after_member(char close, const char* eof, const char* expected) {
    skip_ws();
    if (at_end()) return fail(eof), Step::failed;
    if (peek() == close) {
      ++pos_;
      return Step::closed;
    }
    if (peek() != ',') return fail(expected), Step::failed;
    ++pos_;
    skip_ws();
    if (at_end()) return fail(eof), Step::failed;
    // Checked here because the value reader would otherwise meet the bracket and report the less
    // telling "expected value".
    if (peek() == close) return fail("trailing comma"), Step::failed;
    return Step::more;
  }

  bool array(Value& out, int depth) {
    static constexpr const char* eof = "EOF while parsing a list";
    Array items;
    // The loop ends only on `closed`; `failed` therefore enters the body and has to be tested
    // there first.
    for (Step step = open(']', eof); step != Step::closed;
         step = after_member(']', eof, "expected `,` or `]`")) {
      if (step == Step::failed) return false;
      Value item;
      if (!value(item, depth)) return false;
      items.push_back(std::move(item));
    }
    out = Value(std::move(items));
    return true;
  }

  bool object(Value& out, int depth) {
    static constexpr const char* eof = "EOF while parsing an object";
    Object members;
    for (Step step = open('}', eof); step != Step::closed;
         step = after_member('}', eof, "expected `,` or `}`")) {
      if (step == Step::failed) return false;
      // No end check is needed: `more` is returned only with the cursor on a byte that is neither
      // white space nor the closing bracket.
      if (peek() != '"') return fail("key must be a string");
      std::size_t key_start = pos_;
      ++pos_;
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (at_end()) return fail(eof);
      if (peek() != ':') return fail("expected `:`");
      ++pos_;
      Value item;
      // The value is read before the name is entered, so a fault inside a repeated member's value
      // is reported ahead of the repeat itself.
      if (!value(item, depth)) return false;
      // A repeated name keeps its last value, unless repeats are refused.
      auto [it, fresh] = members.try_emplace(std::move(key));
      if (!fresh && unique_keys_) {
        // Points at the opening quote of the second name, saved before the name was read.
        fail_at(key_start, "duplicate key");
        return false;
      }
      it->second = std::move(item);
    }
    out = Value(std::move(members));
    return true;
  }

  std::string_view text_;
  bool unique_keys_;
  std::size_t pos_ = 0;
  ParseError error_;
};

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text) { return Reader(text, false).run(); }

std::expected<Value, ParseError> parse_unique_keys(std::string_view text) {
  return Reader(text, true).run();
}

// Walks one token per round. In "/a~1b/0" the first token decodes to "a/b" and names a member, and
// "0" then picks an element. The result points into `root` and is good only while that part of it
// stays in place.
const Value* pointer(const Value& root, std::string_view ptr) {
  const Value* at = &root;
  if (ptr.empty()) return at;
  if (ptr.front() != '/') return nullptr;
  while (!ptr.empty()) {
    // Each round begins with `ptr` at a slash. "/" alone therefore still yields one token, the
    // empty one, which names the member "".
    ptr.remove_prefix(1);
    // `find` gives npos for the last token, and the minimum turns that into the rest of the text.
    std::size_t end = std::min(ptr.find('/'), ptr.size());
    std::string_view raw = ptr.substr(0, end);
    ptr.remove_prefix(end);
    std::string token;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '~') {
        token += raw[i];
        continue;
      }
      if (i + 1 == raw.size() || (raw[i + 1] != '0' && raw[i + 1] != '1')) return nullptr;
      // Decoded in a single pass so that nothing is decoded twice: "~01" becomes "~1", not "/".
      token += raw[++i] == '0' ? '~' : '/';
    }
    if (at->is_object()) {
      at = at->find(token);
    } else if (const Array* items = at->as_array()) {
      std::size_t index = 0;
      if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
      // The whole token must be a number within range. "1x" leaves a rest, "-1" is no unsigned
      // number, and "-" fails as well.
      auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
      if (ec != std::errc() || p != token.data() + token.size() || index >= items->size())
        return nullptr;
      at = &(*items)[index];
    } else {
      // A scalar has nothing below it, so a token still left over names nothing.
      return nullptr;
    }
    if (!at) return nullptr;
  }
  return at;
}

// ---------------------------------------------------------------------------------------------
// Writer

namespace {

// Writes the shortest round-trip text of a finite `d` into `buf` and gives its length: whole values
// keep ".0", and values far from 1 take an exponent ("1e20", "1.5e-7").
std::size_t float_chars(char (&buf)[64], double d) {
  // Only the shortest digits and the exponent are taken from to_chars; the layout is done below.
  // The longest text, such as "-1.7976931348623157e+308", has 24 characters.
  char sci[40];
  auto end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  const char* p = sci;
  char* o = buf;
  if (*p == '-') *o++ = *p++;
  char digits[24];
  int length = 0;
  // Relies on an 'e' being there. "inf" and "nan" have none, which is why the callers test for
  // finite values first.
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[length++] = *p;
  }
  ++p;  // 'e'
  bool negative_exp = *p == '-';
  ++p;  // sign
  int exp = 0;
  for (; p < end; ++p) exp = exp * 10 + (*p - '0');
  if (negative_exp) exp = -exp;
  int point = exp + 1;  // digits before the decimal point
  // Plain notation, for values from 1 up to but not including 1e16. 1500 comes as "1.5e+03":
  // digits "15", point 4, so two zeros and ".0" make "1500.0". 12.5 has digits "125" and point 2
  // and is split after "12".
  if (0 < point && point <= 16) {
    if (length <= point) {
      o = std::copy(digits, digits + length, o);
      o = std::fill_n(o, point - length, '0');
      *o++ = '.';
      *o++ = '0';
    } else {
      o = std::copy(digits, digits + point, o);
      *o++ = '.';
      o = std::copy(digits + point, digits + length, o);
    }
  } else if (-5 < point && point <= 0) {
    *o++ = '0';
    *o++ = '.';
    // 0.00015 comes as "1.5e-04", so point is -3 and three zeros go between "0." and "15". The
    // smallest power of ten written this way is 0.00001; the next is "1e-6".
    o = std::fill_n(o, -point, '0');
    o = std::copy(digits, digits + length, o);
  } else {
    *o++ = digits[0];
    if (length > 1) {
      *o++ = '.';
      o = std::copy(digits + 1, digits + length, o);
    }
    *o++ = 'e';
    // Written anew from the int, which drops the plus sign and the padding zero of the scientific
    // form: "e+20" becomes "e20".
    o = std::to_chars(o, buf + sizeof buf, point - 1).ptr;
  }
  return static_cast<std::size_t>(o - buf);
}

void append_float(std::string& out, double d) {
  char buf[64];
  out.append(buf, float_chars(buf, d));
}

}  // namespace

std::string float_text(double d) {
  if (!std::isfinite(d)) return "null";
  std::string out;
  append_float(out, d);
  return out;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Built at compile time and indexed by unsigned byte. Bytes from 0x80 up are false, so UTF-8 goes
// out unchanged and is not checked on writing.
constexpr std::array<bool, 256> make_escapes() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = table['\\'] = true;
  return table;
}
constexpr auto kEscapes = make_escapes();

}  // namespace

// The room beyond what is used is written before it is read, so it is not filled first; all the
// capacity is taken before the string grows again.
void Writer::grow(std::size_t want) {
  // At least doubling when the capacity runs out keeps the total copying proportional to the text
  // written.
  std::size_t size = want <= out_.capacity()
                         ? out_.capacity()
                         : std::max({want, out_.capacity() * 2, std::size_t{256}});
  // From here the string is longer than its text, with unset bytes at the end, until the Writer's
  // destructor cuts it to `used_`; do not read the string while a Writer is on it.
  out_.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
}

// `s` must not view the output string itself, because asking for room may move that string's
// bytes.
void Writer::string(std::string_view s) {
  // Most strings need no escape: copied while checked, in one pass.
  char* p = room(s.size() + 2);
  *p++ = '"';
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const bool* escapes = kEscapes.data();
  std::size_t i = plain_words(s.data(), s.size(), false);
  std::memcpy(p, s.data(), i);
  for (const std::size_t n = s.size(); i < n; ++i) {
    const unsigned char c = bytes[i];
    if (escapes[c]) break;
    p[i] = static_cast<char>(c);
  }
  if (i == s.size()) {
    p[i] = '"';
    advance(s.size() + 2);
    return;
  }
  // Keeps the opening quote and the `i` clean bytes. The rest of the room stays unclaimed, and
  // escaped goes on writing there, growing it as needed.
  advance(1 + i);
  escaped(s.substr(i));
}

// The rest of a string from its first byte to escape, and the closing quote.
void Writer::escaped(std::string_view s) {
  // `run` is the start of the plain stretch not yet written; each escape flushes that stretch and
  // moves `run` past itself.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!kEscapes[c]) continue;
    raw(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        raw("\\\"");
        break;
      case '\\':
        raw("\\\\");
        break;
      case '\b':
        raw("\\b");
        break;
      case '\f':
        raw("\\f");
        break;
      case '\n':
        raw("\\n");
        break;
      case '\r':
        raw("\\r");
        break;
      case '\t':
        raw("\\t");
        break;
      default: {
        char* p = room(6);
        std::memcpy(p, "\\u00", 4);
        p[4] = kHex[c >> 4];
        p[5] = kHex[c & 0xF];
        advance(6);
      }
    }
  }
  raw(s.substr(run));
  raw('"');
}

void Writer::value(const Value& value) {
  // kind() is the variant's index cast to Kind, so the enumerators and the variant's alternatives
  // must stay in the same order, or these cases would read the wrong one.
  switch (value.kind()) {
    case Kind::null:
      raw("null");
      return;
    case Kind::boolean:
      raw(*value.as_bool() ? std::string_view("true") : std::string_view("false"));
      return;
    case Kind::integer:
    case Kind::unsigned_integer: {
      // The longest 64-bit integer has 20 characters, so to_chars cannot run out of room and its
      // error code goes unread.
      char* p = room(24);
      std::to_chars_result r;
      if (auto i = value.as_int()) {
        r = std::to_chars(p, p + 24, *i);
      } else {
        r = std::to_chars(p, p + 24, *value.as_uint());
      }
      advance(static_cast<std::size_t>(r.ptr - p));
      return;
    }
    case Kind::floating: {
      double d = *value.as_number();
      if (std::isfinite(d)) {
        char buf[64];
        raw(std::string_view(buf, float_chars(buf, d)));
      } else {
        raw("null");
      }
      return;
    }
    case Kind::big_integer:
      // Put unquoted and unchecked, so a BigInteger built by hand must already hold valid JSON
      // integer text.
      raw(*value.as_big_integer());
      return;
    case Kind::string:
      string(*value.as_string());
      return;
    case Kind::array: {
      raw('[');
      bool first = true;
      for (const auto& item : *value.as_array()) {
        if (!first) raw(',');
        first = false;
        // Recurses as deep as the value is nested; max_depth limits what is read, not a tree built
        // in code.
        this->value(item);
      }
      raw(']');
      return;
    }
    case Kind::object:
      object(*value.as_object());
      return;
  }
}

void Writer::object(const Object& object) {
  raw('{');
  bool first = true;
  for (const auto& [key, item] : object) {
    if (!first) raw(',');
    first = false;
    string(key);
    raw(':');
    value(item);
  }
  raw('}');
}

// The temporary Writer ends with this statement, and its destructor gives `out` its final length.
void dump_string(std::string& out, std::string_view s) { Writer(out).string(s); }

namespace {

// `depth` is the level of the line this value starts on: its members go one level deeper and its
// closing bracket returns to `depth`.
void pretty_to(Writer& w, const Value& value, std::size_t depth) {
  auto newline = [&](std::size_t level) {
    w.raw('\n');
    for (std::size_t i = 0; i < level; ++i) w.raw("  ");
  };
  if (const Array* items = value.as_array(); items && !items->empty()) {
    w.raw('[');
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (i) w.raw(',');
      newline(depth + 1);
      pretty_to(w, (*items)[i], depth + 1);
    }
    newline(depth);
    w.raw(']');
  } else if (const Object* members = value.as_object(); members && !members->empty()) {
    w.raw('{');
    bool first = true;
    for (const auto& [key, item] : *members) {
      if (!first) w.raw(',');
      first = false;
      newline(depth + 1);
      w.string(key);
      w.raw(": ");
      pretty_to(w, item, depth + 1);
    }
    newline(depth);
    w.raw('}');
  } else {
    // Empty containers come here along with the scalars, and so stay on one line as "{}" or "[]".
    w.value(value);
  }
}

}  // namespace

std::string pretty(const Value& value) {
  std::string out;
  {
    // The inner block ends the Writer before `out` is returned; otherwise the result would still
    // carry the spare room at its end.
    Writer w(out);
    pretty_to(w, value, 0);
  }
  return out;
}

void Emitter::newline(std::size_t depth) {
  if (!pretty_) return;
  char* p = w_.room(1 + 2 * depth);
  p[0] = '\n';
  std::memset(p + 1, ' ', 2 * depth);
  w_.advance(1 + 2 * depth);
}

// Called before anything that takes a place in a container. A value right after its name needs
// nothing, as key has already written the separator; the flag is cleared so that the next member
// gets its comma again.
void Emitter::item() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  Level& level = open_.back();
  if (!level.empty) w_.raw(',');
  level.empty = false;
  // The number of open containers is also the indentation level of their innermost items.
  newline(open_.size());
}

Emitter& Emitter::key(std::string_view name) {
  // Out of order, the document would differ from the one dump writes of the same members.
  assert(open_.empty() || open_.back().empty || open_.back().last < name);
  // Must come after the order check above, since item marks the level as no longer empty and the
  // first name would then be compared with an unset one.
  item();
  // Only a view is kept, so in builds with assertions the caller's name must stay alive until the
  // next key of the same object.
  if (!open_.empty()) open_.back().last = name;
  w_.string(name);
  w_.raw(pretty_ ? std::string_view(": ") : std::string_view(":"));
  after_key_ = true;
  return *this;
}

void Emitter::open(char c) {
  // Before the push, because the comma and the line belong to the container around this one.
  item();
  w_.raw(c);
  open_.push_back({});
}

void Emitter::close(char c) {
  // Needs an open container. The bracket passed in is not compared with the one that opened it, so
  // begin and end calls must be paired by the caller.
  const bool empty = open_.back().empty;
  open_.pop_back();
  // After the pop the size is the level of the bracket itself; an empty container skips the new
  // line and closes as "[]" or "{}".
  if (!empty) newline(open_.size());
  w_.raw(c);
}

void Emitter::value(const Value& v) {
  if (const Array* items = v.as_array()) {
    begin_array();
    for (const Value& item : *items) value(item);
    end_array();
  } else if (const Object* members = v.as_object()) {
    begin_object();
    // The map yields names in byte order, as key demands, and owns them for the whole walk, so the
    // views kept by the levels stay good.
    for (const auto& [name, item] : *members) key(name).value(item);
    end_object();
  } else {
    item();
    w_.value(v);
  }
}

// Appends: the Writer starts at the string's present length, and what `out` already held is kept.
void dump_to(std::string& out, const Value& value) { Writer(out).value(value); }

std::string dump(const Value& value) {
  std::string out;
  dump_to(out, value);
  return out;
}

}  // namespace oculet::json
