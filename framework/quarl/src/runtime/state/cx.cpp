/*
 * Enforces the borrowing rule of the layout reads with one counter: shared borrows count up from
 * 0, an exclusive one sets -1, and moving or replacing the list requires 0. Guards adjust the
 * counter on construction and destruction; a conflict is fatal.
 */
#include "runtime/state/cx.h"

#include <string>

#include "quarl_base/fatal.h"

namespace quarl::runtime::cx {

namespace {
void unborrowed(int borrows, const char* what) {
  if (borrows != 0) quarl::fatal(std::string("layout reads ") + what + " while borrowed");
}
}  // namespace

ReadCell::ReadCell(ReadCell&& other) noexcept : reads_(other.take()) {}

ReadCell& ReadCell::operator=(ReadCell&& other) noexcept {
  unborrowed(borrows_, "replaced");
  reads_ = other.take();
  return *this;
}

std::vector<layout_read::LayoutRead> ReadCell::take() {
  unborrowed(borrows_, "taken");
  return std::exchange(reads_, {});
}

ReadCell::Shared::Shared(const ReadCell& cell) : cell_(cell) {
  if (cell_.borrows_ < 0) quarl::fatal("layout reads borrowed while borrowed mutably");
  // Two shared borrows make 2, and an exclusive one is refused until both guards are gone.
  ++cell_.borrows_;
}

ReadCell::Shared::~Shared() { --cell_.borrows_; }

ReadCell::Exclusive::Exclusive(const ReadCell& cell) : cell_(cell) {
  if (cell_.borrows_ != 0) quarl::fatal("layout reads borrowed mutably while borrowed");
  cell_.borrows_ = -1;
}

ReadCell::Exclusive::~Exclusive() { cell_.borrows_ = 0; }

}  // namespace quarl::runtime::cx
