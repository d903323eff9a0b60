// Property-list objects: what a Foundation or Core Foundation call hands back as "an object" when
// the caller must test its type (a dictionary from the code-signing interface, an entitlement, an
// entry of a bundle's information dictionary).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::foundation {

class Value {
 public:
  using Array = std::vector<Value>;
  // A dictionary whose keys are all strings.
  using Dictionary = std::map<std::string, Value, std::less<>>;
  using Data = std::vector<std::uint8_t>;
  // Any other object: a null object, a date, a dictionary with keys that are not strings.
  struct Other {
    std::string className;
    bool operator==(const Other&) const = default;
  };

  Value(bool b) : data_(b) {}
  Value(int n) : data_(static_cast<std::int64_t>(n)) {}
  Value(std::int64_t n) : data_(n) {}
  Value(double d) : data_(d) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Data d) : data_(std::move(d)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Dictionary d) : data_(std::move(d)) {}
  Value(Other o) : data_(std::move(o)) {}

  // Booleans are their own type, as in Core Foundation: true is not the number 1.
  std::optional<bool> asBool() const;
  std::optional<std::int64_t> asInteger() const;
  // Integers and reals alike.
  std::optional<double> asNumber() const;
  const std::string* asString() const { return std::get_if<std::string>(&data_); }
  const Data* asData() const { return std::get_if<Data>(&data_); }
  const Array* asArray() const { return std::get_if<Array>(&data_); }
  const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&data_); }
  const Other* asOther() const { return std::get_if<Other>(&data_); }

  // The class a Foundation object of this value has ("NSString", "NSNumber", ...).
  std::string_view className() const;
  // A short text for records: strings as they are, true and false as 1 and 0 (the way NSNumber
  // prints them), containers by their sizes.
  std::string description() const;

  bool operator==(const Value&) const = default;

 private:
  std::variant<bool, std::int64_t, double, std::string, Data, Array, Dictionary, Other> data_;
};

}  // namespace platform::foundation
