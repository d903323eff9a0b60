#include "clipboard/native.h"

namespace quarl::clipboard::native {

// No worker is started on this platform yet: there is nothing to stop.
void shutdown() {}

}  // namespace quarl::clipboard::native
