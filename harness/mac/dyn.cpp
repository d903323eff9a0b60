/*
 * Calls methods by selector name on a runtime object and turns the variant they return into the
 * C++ type asked for. The helpers all go through send, which looks the method up and gives none
 * when there is nothing to call. The typed readers also give none when the result holds a type
 * they don't accept, so a caller can't tell a missing method from an unsuitable answer.
 */
#include "mac/dyn.h"

#include "platform/foundation/objects.h"

namespace Oculet::Dyn {

namespace foundation = platform::foundation;
namespace cg = platform::cg;
using foundation::Argument;

std::optional<Argument> send(Object* o, std::string_view selector,
                             std::initializer_list<Argument> arguments) {
  if (o == nullptr || !o->respondsToSelector(selector)) return std::nullopt;
  const foundation::Implementation* method = o->instanceMethod(selector);
  if (method == nullptr || !*method) return std::nullopt;
  return (*method)(*o, foundation::Arguments(arguments.begin(), arguments.size()));
}

namespace {

// Takes only the exact alternative T and converts nothing, so a result of another type reads as
// missing.
template <typename T>
std::optional<T> typed(Object* o, std::string_view selector) {
  auto result = send(o, selector);
  if (!result) return std::nullopt;
  if (const T* v = std::get_if<T>(&*result)) return *v;
  return std::nullopt;
}

}  // namespace

Id obj(Object* o, std::string_view selector) {
  auto result = send(o, selector);
  return result ? foundation::objectOf(*result) : nullptr;
}

std::optional<std::string> string(Object* o, std::string_view selector) {
  auto text = foundation::stringOf(obj(o, selector));
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// Integers count too: 1 and 2 give true, 0 gives false. Other types, such as a rectangle, give
// none.
std::optional<bool> boolean(Object* o, std::string_view selector) {
  auto result = send(o, selector);
  if (!result) return std::nullopt;
  if (const bool* b = std::get_if<bool>(&*result)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&*result)) return *i != 0;
  if (const auto* u = std::get_if<std::uint64_t>(&*result)) return *u != 0;
  return std::nullopt;
}

std::optional<cg::Rect> rect(Object* o, std::string_view selector) {
  return typed<cg::Rect>(o, selector);
}

std::optional<cg::Point> point(Object* o, std::string_view selector) {
  return typed<cg::Point>(o, selector);
}

// A signed result is converted without a range check: -1 comes back as 18446744073709551615.
std::optional<std::uint64_t> uint64(Object* o, std::string_view selector) {
  auto result = send(o, selector);
  if (!result) return std::nullopt;
  if (const auto* u = std::get_if<std::uint64_t>(&*result)) return *u;
  if (const auto* i = std::get_if<std::int64_t>(&*result)) return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}

std::optional<bool> perform(Object* o, std::string_view selector) { return boolean(o, selector); }

// What the setter returns is ignored; only a null object or a missing method gives false.
bool setBool(Object* o, std::string_view selector, bool value) {
  return send(o, selector, {value}).has_value();
}

Id hitTest(Object* o, cg::Point screenPoint) {
  auto result = send(o, "accessibilityHitTest:", {screenPoint});
  return result ? foundation::objectOf(*result) : nullptr;
}

}  // namespace Oculet::Dyn
