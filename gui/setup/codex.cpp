#include "setup/codex.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include <toml++/toml.h>

#include "common/text.h"
#include "setup/agents.h"

namespace oculet_mcp_gui::setup::codex {

namespace {

constexpr std::string_view kServers = "mcp_servers";

std::optional<toml::table> parsed(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// The document as TOML text, for comparing two: a NaN reads the same as itself here.
template <class Node>
std::string canonical(const Node& node) {
  std::ostringstream out;
  out << toml::toml_formatter{node};
  return out.str();
}

// What the document holds besides the server (and an mcp_servers left empty without it).
std::string others(toml::table document) {
  if (toml::table* servers = document[kServers].as_table()) {
    servers->erase(kServerEntry);
    if (servers->empty()) document.erase(kServers);
  }
  return canonical(document);
}

const toml::node* server_of(const toml::table& document) {
  const toml::table* servers = document[kServers].as_table();
  return servers ? servers->get(kServerEntry) : nullptr;
}

// The text's lines, each with its line feed, numbered from 1 as the parser counts them.
class Lines {
 public:
  explicit Lines(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t feed = text.find('\n', at);
      std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
      lines_.push_back(text.substr(at, end - at));
      at = end;
    }
    dropped_.assign(lines_.size() + 1, false);
  }

  std::size_t count() const { return lines_.size(); }
  std::string_view line(std::size_t n) const { return lines_[n - 1]; }
  bool blank(std::size_t n) const { return oculet::text::trim(line(n)).empty(); }
  bool comment(std::size_t n) const { return oculet::text::trim(line(n)).starts_with('#'); }
  void drop(std::size_t from, std::size_t to) {
    for (std::size_t n = std::max<std::size_t>(from, 1); n <= std::min(to, count()); ++n)
      dropped_[n] = true;
  }

  // The kept lines. Where lines were dropped, blank lines on both sides go; one stays between
  // what was before and what follows when there was one.
  std::string kept() const {
    std::string out;
    bool after_drop = false;
    bool parted = false;
    for (std::size_t n = 1; n <= count(); ++n) {
      if (dropped_[n]) {
        while (out.ends_with("\n\n") || out == "\n") {
          out.pop_back();
          parted = true;
        }
        after_drop = true;
        continue;
      }
      if (after_drop) {
        if (blank(n)) {
          parted = true;
          continue;
        }
        if (parted && !out.empty()) out += '\n';
        after_drop = parted = false;
      }
      out += line(n);
    }
    return out;
  }

 private:
  std::vector<std::string_view> lines_;
  std::vector<bool> dropped_;
};

// Marks the lines of the server's entry for dropping, whatever form its parts take.
class EntryLines {
 public:
  EntryLines(const toml::table& document, Lines& lines) : lines_(lines) {
    collect_headers(document);
  }

  void drop(const toml::key& key, const toml::node& value) {
    if (const toml::table* table = value.as_table(); table && !table->is_inline()) {
      return drop_table(*table);
    }
    if (const toml::array* array = value.as_array(); array && array->is_array_of_tables()) {
      const bool headed = std::ranges::all_of(*array, [&](const toml::node& element) {
        return !element.as_table()->is_inline() && headers_.contains(line_of(element));
      });
      if (headed) {
        for (const toml::node& element : *array) drop_table(*element.as_table());
        return;
      }
    }
    // A key and its value, which may run over lines (a multi-line string or array).
    lines_.drop(key.source().begin.line, value.source().end.line);
  }

 private:
  static std::size_t line_of(const toml::node& node) { return node.source().begin.line; }

  // A table is headed when its header line starts with "["; else dotted keys made it.
  void drop_table(const toml::table& table) {
    if (std::size_t header = line_of(table); headers_.contains(header)) drop_section(header);
    for (auto&& [key, value] : table) drop(key, value);
  }

  // From the header to the next one, but the comments and blank lines that lead into it.
  void drop_section(std::size_t header) {
    auto next = headers_.upper_bound(header);
    std::size_t end = next == headers_.end() ? lines_.count() : *next - 1;
    while (end > header && (lines_.blank(end) || lines_.comment(end))) --end;
    lines_.drop(header, end);
  }

  void collect_headers(const toml::table& table) {
    for (auto&& [key, value] : table) {
      if (const toml::table* child = value.as_table()) {
        note_header(*child);
        collect_headers(*child);
      } else if (const toml::array* array = value.as_array();
                 array && array->is_array_of_tables()) {
        for (const toml::node& element : *array) {
          note_header(*element.as_table());
          collect_headers(*element.as_table());
        }
      }
    }
  }

  void note_header(const toml::table& table) {
    std::size_t n = line_of(table);
    if (table.is_inline() || n == 0 || n > lines_.count()) return;
    if (oculet::text::trim(lines_.line(n)).starts_with('[')) headers_.insert(n);
  }

  Lines& lines_;
  std::set<std::size_t> headers_;
};

}  // namespace

bool lists_server(std::string_view text) {
  if (text.find(kCodexHeader) != std::string_view::npos) return true;
  auto document = parsed(text);
  return document && server_of(*document);
}

std::expected<std::string, std::string> with_server(std::string_view text,
                                                    std::string_view command) {
  auto before = parsed(text);
  if (!before) return std::unexpected("isn't valid TOML");
  std::string_view prefix(text);
  while (prefix.ends_with('\n')) prefix.remove_suffix(1);
  std::string content(prefix);
  if (!content.empty()) content += "\n\n";
  content += std::string(kCodexHeader) + "\ncommand = " + toml_string(command) + "\n";

  // Appended text can land in what the file left open, or reopen an inline table: whatever the
  // file holds, the result must read as it did, with the server's table alone added.
  auto after = parsed(content);
  const toml::node* entry = after ? server_of(*after) : nullptr;
  toml::table wanted{{"command", std::string(command)}};
  if (!entry || !entry->is_table() || canonical(*entry->as_table()) != canonical(wanted) ||
      others(*after) != others(*before)) {
    return std::unexpected("can't take Oculet's table without a change to its other settings");
  }
  return content;
}

std::optional<std::string> without_server(std::string_view text) {
  auto document = parsed(text);
  if (!document || !server_of(*document)) return std::nullopt;
  Lines lines(text);
  EntryLines entry(*document, lines);
  const toml::table& servers = *(*document)[kServers].as_table();
  if (servers.is_inline()) {
    // mcp_servers = { oculet = {...} }: the whole key goes, when the server is all it holds.
    if (servers.size() != 1) return std::nullopt;
    for (auto&& [key, value] : *document) {
      if (key.str() == kServers) entry.drop(key, value);
    }
  } else {
    for (auto&& [key, value] : servers) {
      if (key.str() == kServerEntry) entry.drop(key, value);
    }
  }
  std::string out = lines.kept();
  // Only whole lines were taken out; should any of them have held more than the entry, the
  // rewrite is not given.
  auto rewritten = parsed(out);
  if (!rewritten || server_of(*rewritten) || others(*rewritten) != others(*document))
    return std::nullopt;
  return out;
}

}  // namespace oculet_mcp_gui::setup::codex
