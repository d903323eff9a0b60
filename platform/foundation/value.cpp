/*
 * Reads a property-list value by testing which alternative its variant holds. Accessors answer a
 * mismatch with an empty result instead of converting; asNumber() alone accepts two alternatives.
 */
#include "platform/foundation/value.h"

#include <fmt/format.h>

namespace platform::foundation {

std::optional<bool> Value::asBool() const {
  if (auto* b = std::get_if<bool>(&data_)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> Value::asInteger() const {
  if (auto* n = std::get_if<std::int64_t>(&data_)) return *n;
  return std::nullopt;
}

std::optional<double> Value::asNumber() const {
  // Integers beyond 2^53 in magnitude may be rounded by this conversion.
  if (auto* n = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*n);
  if (auto* d = std::get_if<double>(&data_)) return *d;
  return std::nullopt;
}

std::string_view Value::className() const {
  // The cases are positions in the declaration of data_, so reordering its alternatives means
  // renumbering them here.
  switch (data_.index()) {
    case 0:
      return "__NSCFBoolean";
    case 1:
    case 2:
      return "__NSCFNumber";
    case 3:
      return "NSString";
    case 4:
      return "NSData";
    case 5:
      return "NSArray";
    case 6:
      return "NSDictionary";
    default:
      return std::get<Other>(data_).className;
  }
}

std::string Value::description() const {
  if (auto b = asBool()) return *b ? "1" : "0";
  if (auto n = asInteger()) return fmt::format("{}", *n);
  if (auto* d = std::get_if<double>(&data_)) return fmt::format("{}", *d);
  if (auto* s = asString()) return *s;
  if (auto* d = asData()) return fmt::format("<{} bytes>", d->size());
  if (auto* a = asArray()) return fmt::format("({} elements)", a->size());
  // Doubled braces print literal ones: two entries give "{2 entries}".
  if (auto* d = asDictionary()) return fmt::format("{{{} entries}}", d->size());
  // The alternatives before Other have been ruled out, so the pointer is used without a test.
  return fmt::format("<{}>", asOther()->className);
}

}  // namespace platform::foundation
