// The request sink, named where only references to it are passed.
#pragma once

namespace quarl::el::tx {
class Tx;
}  // namespace quarl::el::tx
