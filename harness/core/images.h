// What the loaded images say about the app: the libraries an image links, and whether the app
// links SwiftUI.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::dyld {
struct MachHeader64;
}

namespace Oculet {

// The install names of the libraries a loaded 64-bit image links, in load-command order.
std::vector<std::string> linkedLibraries(const platform::dyld::MachHeader64& header);
// True when the main executable, or a loaded image inside the app's bundle, links SwiftUI.
bool appLinksSwiftUI();
// True when the path of some loaded image contains `text`.
bool imageLoaded(std::string_view text);

}  // namespace Oculet
