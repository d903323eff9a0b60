// Names for the harness's threads as the system shows them.
#pragma once

#include <string_view>

namespace Oculet {

// Names the calling thread; Linux keeps at most 15 bytes, so longer names are cut there.
void nameCurrentThread(std::string_view name);

}  // namespace Oculet
