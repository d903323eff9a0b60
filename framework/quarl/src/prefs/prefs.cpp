/*
 * Loads an application's settings from one JSON file into memory and writes the whole set back
 * after a change. Opening picks a base folder, turns the application's name into a folder name and
 * reads the file, falling back to no values when that fails. With no base folder the path stays
 * empty, and changes then live in memory only.
 */
#include "prefs/prefs.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/io.h"
#include "common/text.h"
#include "dirs/dirs.h"

namespace quarl::prefs {

namespace {

namespace json = oculet::json;
namespace text = oculet::text;

constexpr std::size_t kMaxBytes = std::size_t{1} << 20;

bool replaced(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '"':
    case '\\':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '|':
      return true;
    default:
      return false;
  }
}

// Moves the file out of the way of the next save; when it cannot be moved, a whole reading is
// copied there instead.
void set_aside(const std::filesystem::path& path, const std::string* whole) {
  std::filesystem::path bad = path;
  bad += ".bad";
  // A rename takes the place of an earlier .bad file, so only the latest one is kept.
  if (::rename(path.c_str(), bad.c_str()) == 0 || !whole) return;
  (void)oculet::io::replace_file(bad, *whole);
}

}  // namespace

// For example, " a/b. . " is trimmed to "a/b. .", becomes "a_b. .", then loses a dot, a space and
// a dot in turn to give "a_b". A name of dots alone ends up empty and gives "app", so the result
// can't be ".." and climb out of the base folder.
std::string sanitize(std::string_view name) {
  std::string out;
  for (std::string_view rest = text::trim(name); !rest.empty();) {
    const char32_t c = text::next_char(rest);
    text::append_utf8(out, replaced(c) ? U'_' : c);
  }
  // Trailing dots and white space, whichever comes last, until neither does.
  for (;;) {
    std::size_t cut = out.size();
    if (cut > 0 && out[cut - 1] == '.') {
      --cut;
    } else {
      std::string_view trimmed = text::trim(out);
      // Only the end is cut: the start was trimmed already.
      cut = static_cast<std::size_t>(trimmed.data() - out.data()) + trimmed.size();
    }
    if (cut == out.size()) break;
    out.resize(cut);
  }
  return out.empty() ? "app" : out;
}

Values load(const std::filesystem::path& path) {
  const std::expected<std::string, int> read = oculet::io::read_regular(path, kMaxBytes);
  if (!read) {
    // Nothing was read from an oversized file, so there is no text to copy if the rename fails.
    // Other read errors leave the file where it is.
    if (read.error() == EFBIG) set_aside(path, nullptr);
    return {};
  }
  if (std::expected<json::Value, json::ParseError> parsed = json::parse(*read)) {
    if (json::Object* object = parsed->as_object()) return std::move(*object);
  }
  set_aside(path, &*read);
  return {};
}

Prefs Prefs::open(std::string_view name) {
  std::optional<std::filesystem::path> base = dirs::variable("QUARL_PREFS_DIR");
  if (!base) base = dirs::config_base();
  if (!base) return Prefs(std::nullopt, {});
  std::filesystem::path path = *base / sanitize(name) / "prefs.json";
  Values values = load(path);
  return Prefs(std::move(path), std::move(values));
}

std::expected<void, Error> Prefs::remove(std::string_view key) {
  const auto found = values_.find(key);
  if (found == values_.end()) return {};
  // The key is gone from memory even when the save then reports an error.
  values_.erase(found);
  return save();
}

std::expected<void, Error> Prefs::save() const {
  if (!path_) return {};
  const std::string content = json::pretty(json::Value(values_));
  const std::filesystem::path folder = path_->parent_path();
  if (!folder.empty()) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    // Folders that already exist are no error here.
    if (made) return std::unexpected(Error{made, {}});
  }
  if (auto wrote = oculet::io::replace_file(*path_, content); !wrote)
    return std::unexpected(Error{std::error_code(wrote.error(), std::system_category()), {}});
  return {};
}

}  // namespace quarl::prefs
