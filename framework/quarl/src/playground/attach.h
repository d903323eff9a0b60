// The story browser as an application object may carry it: a hook that attaches it to the
// window's runtime with the developer arguments' story and variant.
#pragma once

#include <functional>

namespace quarl::runtime {
class Runtime;
}  // namespace quarl::runtime

namespace quarl::tooling::args {
struct Args;
}  // namespace quarl::tooling::args

namespace quarl::playground {

using Attach = std::function<void(runtime::Runtime&, const tooling::args::Args&)>;

}  // namespace quarl::playground
