// What a file dialog is asked with and answers, and the runtime's record of the dialog in flight.
// Nothing here needs the elements' request sink.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculet::json {
class Value;
}  // namespace oculet::json

namespace quarl::file_dialog {

enum class FileDialogKind : std::uint8_t { Open, Save, Folder };

constexpr std::string_view debug_name(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::Open:
      return "Open";
    case FileDialogKind::Save:
      return "Save";
    case FileDialogKind::Folder:
      return "Folder";
  }
  return "?";
}

// A file-type filter: its name and its extensions, in order.
struct Filter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const Filter&, const Filter&) = default;
};

struct FileDialogOptions {
  std::string title;
  std::vector<Filter> filters;
  std::optional<std::string> directory;  // a path: any bytes
  std::optional<std::string> file_name;
  friend bool operator==(const FileDialogOptions&, const FileDialogOptions&) = default;
};

// Why a dialog gave no answer, as its callback sees it.
struct FileDialogError {
  std::string message;
  const std::string& display() const { return message; }
  friend bool operator==(const FileDialogError&, const FileDialogError&) = default;
};

// The chosen path, none when cancelled, or why there is none.
using Result = std::expected<std::optional<std::string>, FileDialogError>;

// The runtime's dialog in flight.
struct Pending {
  FileDialogOptions options;
  std::uint64_t id = 0;
  bool shown = false;  // handed to a presenter
  FileDialogKind kind = FileDialogKind::Open;

  // What the tooling's tree shows under "fileDialog".
  oculet::json::Value to_json() const;
};

}  // namespace quarl::file_dialog
