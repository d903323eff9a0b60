// The text-input record of a text input element.
#pragma once

namespace quarl::el {

struct InputSpec {};

}  // namespace quarl::el
