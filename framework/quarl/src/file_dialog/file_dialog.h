// File-dialog requests: the request a handler makes, shared until the presenter takes it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarl_base/rc.h"
#include "states/states.h"

// The elements' request sink, which sits above this module: only references to it pass here.
namespace quarl::el::tx {
class Tx;
}  // namespace quarl::el::tx

namespace quarl::file_dialog {

enum class Kind : std::uint8_t { Open, OpenMany, Save, Folder };

constexpr std::string_view debug_name(Kind kind) {
  switch (kind) {
    case Kind::Open:
      return "Open";
    case Kind::OpenMany:
      return "OpenMany";
    case Kind::Save:
      return "Save";
    case Kind::Folder:
      return "Folder";
  }
  return "?";
}

struct Options {
  std::string title;
  std::vector<std::string> extensions;
  std::optional<std::string> directory;
  std::optional<std::string> file_name;
};

// The chosen paths, none when cancelled, or an error text.
struct Result {
  std::vector<std::string> paths;
  std::optional<std::string> error;
};

using Callback = std::move_only_function<void(states::States&, Result, el::tx::Tx&)>;

struct Request {
  Kind kind = Kind::Open;
  Options options;
  Callback callback;
  std::uint8_t option = 0;  // handed to the presenter with the options
};

// A request shared between the handler's transaction and the presenter.
class Call {
 public:
  explicit Call(Request request) : cell_(make_rc<std::optional<Request>>(std::move(request))) {}
  // The request, once; none when already taken.
  std::optional<Request> take() const { return std::exchange(*cell_, std::nullopt); }

 private:
  Rc<std::optional<Request>> cell_;
};

// Why a dialog gave no answer, as its callback sees it.
struct FileDialogError {
  std::string message;
  friend bool operator==(const FileDialogError&, const FileDialogError&) = default;
};

// The dialog in flight.
struct Pending {
  std::uint64_t id = 0;
  Kind kind = Kind::Open;
  Options options;
};

}  // namespace quarl::file_dialog
