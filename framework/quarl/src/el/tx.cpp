#include "el/tx.h"

namespace quarl::el::tx {

Tx::Tx() = default;
Tx::~Tx() = default;
Tx::Tx(Tx&&) noexcept = default;
Tx& Tx::operator=(Tx&&) noexcept = default;

}  // namespace quarl::el::tx
