#include "platform/foundation/objects.h"

#include <fmt/format.h>

#include "platform/foundation/thread.h"

namespace platform::foundation {

Argument Object::performSelector(std::string_view selector,
                                 std::initializer_list<Argument> arguments) {
  const Implementation* method = instanceMethod(selector);
  if (method == nullptr || !*method) {
    crash(fmt::format("-[{} {}]: unrecognized selector sent to instance", className(), selector));
  }
  return (*method)(*this, Arguments(arguments.begin(), arguments.size()));
}

cg::Point GeometryValue::pointValue() const {
  const auto* point = std::get_if<cg::Point>(&value_);
  return point ? *point : cg::Point{};
}

cg::Size GeometryValue::sizeValue() const {
  const auto* size = std::get_if<cg::Size>(&value_);
  return size ? *size : cg::Size{};
}

cg::Rect GeometryValue::rectValue() const {
  const auto* rect = std::get_if<cg::Rect>(&value_);
  return rect ? *rect : cg::Rect{};
}

std::optional<std::string> stringOf(const Id& object) {
  if (auto* s = dynamic_cast<const StringObject*>(object.get())) return s->string();
  if (auto* s = dynamic_cast<const AttributedStringObject*>(object.get())) return s->string();
  return std::nullopt;
}

std::optional<double> numberOf(const Id& object) {
  if (auto* n = dynamic_cast<const NumberObject*>(object.get())) return n->doubleValue();
  return std::nullopt;
}

void ScriptedObject::addConstant(std::string selector, Argument result) {
  addMethod(std::move(selector), [result](Object&, Arguments) { return result; });
}

}  // namespace platform::foundation
