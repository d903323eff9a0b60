// JSON values, a strict reader and a compact writer.
//
// Integers, unsigned 64-bit integers and floats stay apart: a value read as 2 writes back as 2,
// a value read as 2.0 writes back as 2.0. An integer beyond 64 bits keeps its digits as text and
// writes them back unchanged, so a document rewritten loses none of them. Objects keep their
// members in ascending byte order of their names, which is the order the writer needs.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace oculet::json {

class Value;
using Array = std::vector<Value>;
// std::string compares as memcmp does, so this is byte order.
using Object = std::map<std::string, Value, std::less<>>;

enum class Kind {
  null,
  boolean,
  integer,
  unsigned_integer,
  floating,
  string,
  array,
  object,
  big_integer
};

// An integer that fits neither 64-bit type: its text as JSON writes it (an optional minus, then
// digits without a leading zero).
struct BigInteger {
  std::string digits;
  friend bool operator==(const BigInteger&, const BigInteger&) = default;
};

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>)
  Value(T n) : data_(static_cast<std::int64_t>(n)) {}
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>)
  Value(T n) {
    if (static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(INT64_MAX)) {
      data_ = static_cast<std::int64_t>(n);
    } else {
      data_ = static_cast<std::uint64_t>(n);
    }
  }
  Value(double d) : data_(d) {}
  Value(float d) : data_(static_cast<double>(d)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}
  Value(BigInteger b) : data_(std::move(b)) {}

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_integer() const {
    return kind() == Kind::integer || kind() == Kind::unsigned_integer ||
           kind() == Kind::big_integer;
  }
  bool is_float() const { return kind() == Kind::floating; }
  bool is_number() const { return is_integer() || is_float(); }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // Typed reads: empty when the value is of another kind.
  std::optional<bool> as_bool() const;
  // Integers that fit int64 (floats are not integers here).
  std::optional<std::int64_t> as_int() const;
  // Non-negative integers.
  std::optional<std::uint64_t> as_uint() const;
  // Any number, as a double (the nearest one for an integer beyond 64 bits).
  std::optional<double> as_number() const;
  // The digits of an integer beyond 64 bits.
  const std::string* as_big_integer() const {
    const auto* big = std::get_if<BigInteger>(&data_);
    return big ? &big->digits : nullptr;
  }
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  std::string* as_string() { return std::get_if<std::string>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  Array* as_array() { return std::get_if<Array>(&data_); }
  const Object* as_object() const { return std::get_if<Object>(&data_); }
  Object* as_object() { return std::get_if<Object>(&data_); }

  // The string, or `fallback` when this is not a string.
  std::string_view string_or(std::string_view fallback) const;

  // Object member or nullptr (also when this is not an object).
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Member, or a shared null when absent or when this is not an object.
  const Value& operator[](std::string_view key) const;
  // Member for writing; anything but an object becomes an empty object first, so no value from
  // outside makes it throw.
  Value& operator[](std::string_view key);
  // Array element, or a shared null when out of range or not an array.
  const Value& at(std::size_t index) const;
  // Appends to an array; anything but an array becomes an empty array first.
  void push_back(Value v);
  // Members of an object or elements of an array; 0 otherwise.
  std::size_t size() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Object, BigInteger>
      data_;
};

// Where and why reading stopped. `message` is one of the fixed fault texts.
struct ParseError {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;
  // "{message} at line {line} column {column}"
  std::string to_string() const;
};

// Nesting of arrays and objects 128 deep fails; 127 parses.
inline constexpr int max_depth = 128;

// Reads exactly one JSON value; anything but JSON white space after it is a fault.
std::expected<Value, ParseError> parse(std::string_view text);
// As parse, but a name given twice in one object is the fault "duplicate key" instead of keeping
// the last value: for documents that are rewritten, where a dropped member would be lost.
std::expected<Value, ParseError> parse_unique_keys(std::string_view text);

// The value that an RFC 6901 JSON pointer ("/a/0/b~1c") names, or nullptr: also for a pointer
// that is not empty and does not start with "/", and for an array index with a leading zero.
const Value* pointer(const Value& root, std::string_view ptr);

// Compact text: no white space, members in byte order, non-ASCII as UTF-8, floats in their
// shortest round-trip form with ".0" kept on whole values; non-finite floats become null.
std::string dump(const Value& value);
void dump_to(std::string& out, const Value& value);
// A JSON string literal for `s`.
void dump_string(std::string& out, std::string_view s);
// Pretty text: one member or element per line, indented by two spaces per level, ": " after
// names, empty objects and arrays as "{}" and "[]"; no final line feed. Scalars as dump writes
// them.
std::string pretty(const Value& value);

// Appends JSON text to a string through a cursor into room grown ahead, instead of one checked
// append per piece; the string takes its final length when the writer goes. For writers that know
// their document's shape and put its fixed parts themselves.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out), used_(out.size()) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { out_.resize(used_); }

  // At least `n` bytes to write into before `advance(n)`.
  char* room(std::size_t n) {
    if (out_.size() - used_ < n) grow(used_ + n);
    return out_.data() + used_;
  }
  void advance(std::size_t n) { used_ += n; }
  // Text put as it is.
  void raw(char c) {
    *room(1) = c;
    ++used_;
  }
  void raw(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    used_ += s.size();
  }
  // As dump_string and dump_to write them.
  void string(std::string_view s);
  void value(const Value& value);
  void object(const Object& object);

 private:
  void grow(std::size_t want);
  void escaped(std::string_view s);

  std::string& out_;
  std::size_t used_;
};
// Writes a document as its parts come, compact as dump puts it or pretty as pretty does, with no
// value built on the way. Members of an object come in ascending byte order of their names, the
// order both writers keep.
class Emitter {
 public:
  Emitter(std::string& out, bool pretty) : w_(out), pretty_(pretty) { open_.reserve(16); }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The name of the member whose value comes next.
  Emitter& key(std::string_view name);

  void value(const Value& v);
  void string(std::string_view s) {
    item();
    w_.string(s);
  }
  void boolean(bool b) {
    item();
    w_.raw(b ? std::string_view("true") : std::string_view("false"));
  }
  // A number of the kind a Value made from `n` holds.
  template <typename T>
    requires std::is_arithmetic_v<T>
  void number(T n) {
    item();
    w_.value(Value(n));
  }

 private:
  struct Level {
    bool empty = true;
    std::string_view last;
  };
  void open(char c);
  void close(char c);
  // The separator and line before an element or member.
  void item();
  void newline(std::size_t depth);

  Writer w_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<Level> open_;
};

// The shortest text that reads back as `d`, as the writer puts it ("2.0", "1e20", "-0.0").
std::string float_text(double d);

}  // namespace oculet::json
