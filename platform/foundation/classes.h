// The object runtime's classes by name (NSClassFromString): the classes a library or an app
// defines, so that a harness can ask whether a framework is present without linking it. The
// classes of the app's images are there from the start: OCULET_PLATFORM_CLASSES names them.
#pragma once

#include <string>
#include <string_view>

namespace platform::foundation {

// Makes the class known under `name`; defining it twice changes nothing.
void defineClass(std::string name);
// NSClassFromString: whether a class of that name is known.
bool classNamed(std::string_view name);

}  // namespace platform::foundation
