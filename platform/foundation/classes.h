// The object runtime's classes by name (NSClassFromString): the classes a library or an app
// defines, so that a harness can ask whether a framework is present without linking it. The
// classes of the app's images are there from the start: OCULET_PLATFORM_CLASSES names them.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/object.h"

namespace platform::foundation {

// Makes the class known under `name`; defining it twice changes nothing.
void defineClass(std::string name);
// NSClassFromString: whether a class of that name is known.
bool classNamed(std::string_view name);
// Makes the class known with the object that receives its class methods.
void defineClass(std::string name, Id classObject);
// NSClassFromString: the class object, or null when the class is unknown, taken away, or has no
// class methods.
Id classObjectNamed(std::string_view name);
// Whether a switch took the class away (the platform's own private classes ask this).
bool classTakenAway(std::string_view name);

}  // namespace platform::foundation

namespace platform::switches {
// Takes the class away, as on a system without it; also read once from the comma-separated
// names in OCULET_PLATFORM_ABSENT_CLASSES.
void removeClass(std::string name);
void resetClasses();
}  // namespace platform::switches
