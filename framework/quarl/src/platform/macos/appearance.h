// A guard on the window layer's observation of its windows' appearance: the layer's window
// delegate hears appearance changes only from one real appearance to another. Main thread; in
// place once per process.
#pragma once

#include <string_view>

#include "platform/appkit/objc.h"

namespace quarl::platform::macos::appearance {

// The window layer's window-delegate class.
inline constexpr std::string_view kLayerDelegate = "QuarlLayerWindowDelegate";
inline constexpr std::string_view kObserve = "observeValueForKeyPath:ofObject:change:context:";
// The keys of a change's old and new values, and of the last appearance an object was seen with.
inline constexpr std::string_view kOldKey = "NSKeyValueChangeOldKey";
inline constexpr std::string_view kNewKey = "NSKeyValueChangeNewKey";
inline constexpr std::string_view kLastSeen = "QuarlLastAppearance";

// The delegate's own observer before the guard took its place; empty until then.
const appkit::Imp& ORIGINAL();

// Puts `observe` in place of the delegate class's own observer, once; a class that has none of
// its own (or does not exist yet) is left alone.
void install(std::string_view delegate_class = kLayerDelegate);

// The guard: key path, object, change and context as the kit passes them.
appkit::Value observe(appkit::Object& self, const appkit::Class& owner, const appkit::Args& args,
                      appkit::Caller caller);

}  // namespace quarl::platform::macos::appearance
