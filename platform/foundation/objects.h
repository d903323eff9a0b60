// The Foundation objects that messages carry: strings, attributed strings, numbers (booleans
// apart), boxed geometry values and arrays; and objects whose class is made at run time, with
// methods added by selector name.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/object.h"

namespace platform::foundation {

class StringObject : public Object {
 public:
  static std::shared_ptr<StringObject> make(std::string string) {
    return std::make_shared<StringObject>(std::move(string));
  }
  explicit StringObject(std::string string) : string_(std::move(string)) {}
  const std::string& string() const { return string_; }
  std::string_view className() const override { return "__NSCFString"; }

 private:
  std::string string_;
};

class AttributedStringObject : public Object {
 public:
  static std::shared_ptr<AttributedStringObject> make(std::string string) {
    return std::make_shared<AttributedStringObject>(std::move(string));
  }
  explicit AttributedStringObject(std::string string) : string_(std::move(string)) {}
  // The plain characters.
  const std::string& string() const { return string_; }
  std::string_view className() const override { return "NSConcreteAttributedString"; }

 private:
  std::string string_;
};

// A number, or a boolean (a number of its own class, as CFBoolean is).
class NumberObject : public Object {
 public:
  static std::shared_ptr<NumberObject> make(double value) {
    return std::make_shared<NumberObject>(value, false);
  }
  static std::shared_ptr<NumberObject> makeInteger(std::int64_t value) {
    return std::make_shared<NumberObject>(static_cast<double>(value), false);
  }
  static std::shared_ptr<NumberObject> makeBool(bool value) {
    return std::make_shared<NumberObject>(value ? 1 : 0, true);
  }
  NumberObject(double value, bool boolean) : value_(value), boolean_(boolean) {}
  double doubleValue() const { return value_; }
  // Truncated towards zero, as integerValue is.
  std::int64_t integerValue() const { return static_cast<std::int64_t>(value_); }
  bool boolValue() const { return value_ != 0; }
  bool isBoolean() const { return boolean_; }
  std::string_view className() const override {
    return boolean_ ? "__NSCFBoolean" : "__NSCFNumber";
  }

 private:
  double value_;
  bool boolean_;
};

// A boxed point, size or rectangle (NSValue).
class GeometryValue : public Object {
 public:
  using Geometry = std::variant<cg::Point, cg::Size, cg::Rect>;
  static std::shared_ptr<GeometryValue> make(Geometry value) {
    return std::make_shared<GeometryValue>(value);
  }
  explicit GeometryValue(Geometry value) : value_(value) {}
  const Geometry& value() const { return value_; }
  // The boxed value read as each kind; a value of another kind reads as zero, as NSValue's
  // accessors do.
  cg::Point pointValue() const;
  cg::Size sizeValue() const;
  cg::Rect rectValue() const;
  std::string_view className() const override { return "NSConcreteValue"; }

 private:
  Geometry value_;
};

class ArrayObject : public Object {
 public:
  static std::shared_ptr<ArrayObject> make(std::vector<Id> items) {
    return std::make_shared<ArrayObject>(std::move(items));
  }
  explicit ArrayObject(std::vector<Id> items) : items_(std::move(items)) {}
  const std::vector<Id>& items() const { return items_; }
  std::string_view className() const override { return "__NSArrayI"; }

 private:
  std::vector<Id> items_;
};

// NSDictionary with string keys.
class DictionaryObject : public Object {
 public:
  static std::shared_ptr<DictionaryObject> make(std::map<std::string, Id, std::less<>> entries) {
    return std::make_shared<DictionaryObject>(std::move(entries));
  }
  explicit DictionaryObject(std::map<std::string, Id, std::less<>> entries)
      : entries_(std::move(entries)) {}
  Id objectForKey(std::string_view key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
  }
  std::string_view className() const override { return "__NSDictionaryI"; }

 private:
  std::map<std::string, Id, std::less<>> entries_;
};

// A block: a closure that travels as an object (a completion handler, an action's handler).
class BlockObject : public Object {
 public:
  using Body = std::function<Argument(Arguments)>;
  static std::shared_ptr<BlockObject> make(Body body) {
    return std::make_shared<BlockObject>(std::move(body));
  }
  explicit BlockObject(Body body) : body_(std::move(body)) {}
  Argument call(std::initializer_list<Argument> arguments = {}) const;
  std::string_view className() const override { return "__NSMallocBlock__"; }

 private:
  Body body_;
};

// Readers of objects a message returned: the text of a string or attributed string, the value
// of a number, or none for any other object.
std::optional<std::string> stringOf(const Id& object);
std::optional<double> numberOf(const Id& object);

// An object of a class made at run time (a class pair registered by the app or a test), with
// methods added by selector name. `claimSelector` makes it answer respondsToSelector: with yes
// for a selector it has no method for, as an object that forwards messages does.
class ScriptedObject : public Object {
 public:
  static std::shared_ptr<ScriptedObject> make(std::string className) {
    return std::make_shared<ScriptedObject>(std::move(className));
  }
  explicit ScriptedObject(std::string className) : className_(std::move(className)) {}

  void addMethod(std::string selector, Implementation implementation) {
    methods_.add(std::move(selector), std::move(implementation));
  }
  // A method that takes no argument and answers `result` each time.
  void addConstant(std::string selector, Argument result);
  void claimSelector(std::string selector) { claimed_.add(std::move(selector), nullptr); }

  const Implementation* instanceMethod(std::string_view selector) const override {
    return methods_.find(selector);
  }
  bool respondsToSelector(std::string_view selector) const override {
    return methods_.find(selector) != nullptr || claimed_.find(selector) != nullptr;
  }
  std::string_view className() const override { return className_; }

 private:
  std::string className_;
  MethodTable methods_;
  MethodTable claimed_;
};

}  // namespace platform::foundation
