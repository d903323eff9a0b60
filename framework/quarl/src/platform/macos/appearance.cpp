#include "platform/macos/appearance.h"

#include <set>
#include <string>

namespace quarl::platform::macos::appearance {

using appkit::Args;
using appkit::as_id;
using appkit::as_string;
using appkit::Class;
using appkit::Id;
using appkit::Imp;
using appkit::Value;

namespace {

Imp& original() {
  static Imp imp;
  return imp;
}

bool is_appearance(const Id& value) {
  const Class* cls = appkit::class_named("NSAppearance");
  return value && cls && value->cls()->is_kind_of(cls);
}

}  // namespace

const Imp& ORIGINAL() { return original(); }

void install(std::string_view delegate_class) {
  static std::set<std::string, std::less<>> done;
  if (done.contains(delegate_class)) return;
  Class* delegate = appkit::class_named(delegate_class);
  Class* object = appkit::class_named("NSObject");
  if (!delegate) return;
  done.emplace(delegate_class);
  const appkit::Method* own = delegate->resolve(kObserve);
  if (!own || delegate->definer(kObserve) != delegate ||
      (object && object->resolve(kObserve) == own))
    return;
  original() = delegate->replace_method(kObserve, observe);
}

Value observe(appkit::Object& self, const Class& owner, const Args& args, appkit::Caller caller) {
  const auto previous = [&](const Args& with) {
    return original() ? original()(self, owner, with, caller) : Value{};
  };
  const Id object = args.size() > 1 ? as_id(args[1]) : Id{};
  const Id change = args.size() > 2 ? as_id(args[2]) : Id{};
  if (args.empty() || as_string(args[0]) != "effectiveAppearance" || !object || !change)
    return previous(args);
  const Id before = as_id(change->get(kOldKey));
  const Id after = as_id(change->get(kNewKey));
  if (!is_appearance(after)) {
    // A change to no appearance is swallowed; the one it left is remembered.
    if (is_appearance(before)) object->put(kLastSeen, before);
    return Value{};
  }
  if (is_appearance(before)) {
    object->put(kLastSeen, after);
    return previous(args);
  }
  // From no appearance: the change the delegate hears starts at the last one seen.
  const Id seen = as_id(object->get(kLastSeen));
  const Id copy = change->copy();
  copy->put(kOldKey, seen ? seen : after);
  object->put(kLastSeen, after);
  Args with = args;
  with[2] = copy;
  return previous(with);
}

}  // namespace quarl::platform::macos::appearance
