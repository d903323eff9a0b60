// The tree file of a headless run as a UI tree: which elements become nodes and where they hang,
// their roles, names, values and states, the ids agents use and how actions reach each element
// again, and on request the accessibility facts with the measured text contrast.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "quarl.h"

namespace oculet_mcp::quarl {
namespace {

constexpr std::string_view kNoElements = "Quarl's tree has no elements";

// Halves away from zero.
double round_to(double v, double scale) { return std::round(v * scale) / scale; }

// NaN becomes 0 and huge values saturate, because converting a double outside the integer's range
// is undefined. The upper literal rounds to 2^63, the first value that does not fit, hence the
// ">=". For example, 12.25 gives 24.5 and then 25.
std::int64_t bounds_number(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v * 2);
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const std::string* text_member(const json::Value& object, std::string_view name) {
  return object[name].as_string();
}

// A member that is a non-empty text.
std::optional<std::string> non_empty(const json::Value& object, std::string_view name) {
  const std::string* s = text_member(object, name);
  if (!s || s->empty()) return std::nullopt;
  return *s;
}

// The parent's path: "a/b/c" gives "a/b", and a path without a slash gives the empty path, which
// stands for the window.
std::string_view cut_last(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Lays `top` over `below` as if `below` were opaque; its alpha is not read and the result is
// always opaque. White at alpha 0.5 over black gives 0.5 in each channel.
Rgba over(const Rgba& top, const Rgba& below) {
  auto mix = [&](double a, double b) { return a * top.a + b * (1 - top.a); };
  return {mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b), 1};
}

// Relative luminance: the sRGB channels, expected in 0..1, are made linear before they are
// weighted. White gives 1 and black 0.
double luminance(const Rgba& c) {
  auto linear = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

std::string_view node_role(std::string_view given) {
  static const std::unordered_map<std::string_view, std::string_view> kRoles = {
      {"row", "row"},
      {"list-item", "row"},
      {"tab", "tab"},
      {"link", "link"},
      {"text", "text"},
      {"label", "text"},
      {"heading", "text"},
      {"list", "list"},
      {"cell", "cell"},
      {"menu", "menu"},
      {"none", "group"},
      {"group", "group"},
      {"generic", "group"},
      {"image", "image"},
      {"window", "window"},
      {"button", "button"},
      {"default-button", "button"},
      {"switch", "switch"},
      {"toggle", "switch"},
      {"slider", "slider"},
      {"textbox", "textfield"},
      {"text-input", "textfield"},
      {"text-field", "textfield"},
      {"search-field", "textfield"},
      {"search-input", "textfield"},
      {"password", "securefield"},
      {"password-input", "securefield"},
      {"secure-text-input", "securefield"},
      {"checkbox", "checkbox"},
      {"check-box", "checkbox"},
      {"menuitem", "menuitem"},
      {"menu-item", "menuitem"},
      {"text-area", "textarea"},
      {"multiline-text-input", "textarea"},
      {"scrollview", "scrollview"},
      {"scroll-view", "scrollview"},
  };
  // An unknown role becomes "other" rather than "group", which matters later: a clickable group is
  // turned into a button, a clickable "other" is not.
  auto found = kRoles.find(given);
  return found == kRoles.end() ? "other" : found->second;
}

// The record an element gets among those that share its bounds.
const A11y* record_for(const A11yTable& table, const Rect& rect, const std::string* key) {
  auto found = table.find(bounds_key(rect));
  if (found == table.end() || found->second.empty()) return nullptr;
  const std::vector<A11y>& records = found->second;
  // Nested elements often have the same bounds, so the key decides: a keyed element looks for its
  // own key, a keyless one for a record without a key. If neither is found, the first record in
  // tree order serves.
  auto match = std::ranges::find_if(
      records, [&](const A11y& r) { return key ? r.key == *key : !r.key.has_value(); });
  return match != records.end() ? &*match : &records.front();
}

// `segments` views the path string inside the JSON file, not the copy in `path`, so records can be
// moved about freely but must not outlive the file.
struct Record {
  const json::Value* element;
  std::string path;
  std::vector<std::string_view> segments;
  Rect rect;
};

std::string joined(std::span<const std::string_view> segments) {
  std::string out;
  for (std::string_view s : segments) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

// Works in two passes: prepare splits the paths and counts key suffixes over all elements, then
// add places one element at a time, using what the maps recorded for its ancestors. The maps only
// grow, so an object serves one run.
class Conversion {
 public:
  Conversion(const json::Value& file, std::string_view window, bool a11y)
      : file_(file), window_(window), a11y_(a11y) {}

  std::expected<Converted, std::string> run() {
    const json::Array* elements = file_["elements"].as_array();
    if (!elements) return std::unexpected(std::string(kNoElements));
    vw_ = file_["viewport"].at(0).as_number().value_or(0);
    vh_ = file_["viewport"].at(1).as_number().value_or(0);
    // Must be complete before the first add, since nodes take role, name and states from these
    // records. Without this member the elements' own roles and labels are used.
    if (const json::Value* tree = file_.find("accessibility")) collect_a11y(*tree, records_);
    prepare(*elements);

    Converted out;
    out.root = tree::Node(std::string(window_));
    out.root.role = "window";
    out.root.name = non_empty(file_, "title");
    out.root.frame = {0, 0, vw_, vh_};
    out.targets[std::string(window_)] = json::Object{{"x", vw_ * 0.5}, {"y", vh_ * 0.5}};
    // The window itself, reached by an empty chain. The search for an ancestor ends at the empty
    // path, and index_.at in add relies on this entry.
    index_.emplace("", std::vector<std::size_t>{});
    // Goes in file order. An element finds only ancestors that came before it, so a parent listed
    // after its child would not receive that child.
    for (const Record& record : elements_) add(record, out);
    return out;
  }

 private:
  void prepare(const json::Array& elements) {
    for (const json::Value& element : elements) {
      const std::string* path = text_member(element, "path");
      if (!path) continue;
      // An element without a valid rect gets an empty one: it yields no node, but its path still
      // counts for its descendants.
      Record r{&element, *path, {}, rect_of(element, "rect").value_or(Rect{})};
      for (std::size_t start = 0;;) {
        auto slash = path->find('/', start);
        r.segments.push_back(std::string_view(*path).substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
      }
      // Counts every trailing part of a keyed path: "list/row-3/label" adds one each to itself,
      // "row-3/label" and "label". make_node needs the totals over all elements to tell which
      // suffixes are unique.
      if (text_member(element, "key")) {
        std::span<const std::string_view> all(r.segments);
        for (std::size_t i = 0; i < all.size(); ++i) ++suffix_counts_[joined(all.subspan(i))];
      }
      elements_.push_back(std::move(r));
    }
  }

  // Tests each proper prefix of the path, but not the path itself. Therefore only the top of a
  // hidden subtree has to be in hidden_.
  bool under_hidden(std::string_view path) const {
    for (auto slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      if (hidden_.contains(std::string(path.substr(0, slash)))) return true;
    }
    return false;
  }

  // Follows child indexes from the root. Pointers to nodes could not be kept instead, because
  // appending to a children vector may move the nodes in it.
  tree::Node& node_at(tree::Node& root, const std::vector<std::size_t>& chain) {
    tree::Node* node = &root;
    for (std::size_t i : chain) node = &node->children[i];
    return *node;
  }

  void add(const Record& record, Converted& out) {
    const json::Value& e = *record.element;
    const std::string& path = record.path;
    if (under_hidden(path)) return;
    // An element without an opacity counts as visible. Hiding one here takes its whole subtree
    // out, as add returns early for everything beneath a hidden path.
    auto opacity = e["opacity"].as_number();
    if ((opacity && *opacity <= 0.01) || e["exiting"].as_bool() == true) {
      hidden_.insert(path);
      return;
    }

    // Climbs to the nearest path already placed: for "a/b/c" with "a/b" unknown it tries "a", then
    // the window. `parent` stays as it is because the background lookup uses the direct parent.
    std::string parent(cut_last(path));
    std::string ancestor = parent;
    while (!ancestor.empty() && !index_.contains(ancestor))
      ancestor = std::string(cut_last(ancestor));
    // Nothing is stored for the empty path, so elements directly under the window are clipped to
    // the viewport.
    auto clip_found = clips_.find(ancestor);
    Rect clip = clip_found != clips_.end() ? clip_found->second : Rect{0, 0, vw_, vh_};

    const Rect& r = record.rect;
    double x0 = std::max(r.x, clip.x);
    double y0 = std::max(r.y, clip.y);
    double x1 = std::min(r.x + r.w, clip.x + clip.w);
    double y1 = std::min(r.y + r.h, clip.y + clip.h);
    bool has_size = r.w > 0.5 && r.h > 0.5;
    // Drops an element, and its subtree, when no more than half a point of it shows in either
    // direction. In a viewport 400 wide, one at x 399.8 shows 0.2 and is dropped. Elements without
    // a size skip this test, since their children may well be visible.
    if (has_size && (x1 - x0 <= 0.5 || y1 - y0 <= 0.5)) {
      hidden_.insert(path);
      return;
    }

    auto parent_bg = backgrounds_.find(parent);
    Rgba below = parent_bg != backgrounds_.end() ? parent_bg->second : Rgba{0, 0, 0, 1};
    const std::string* fill_text = text_member(e, "fill");
    std::optional<Rgba> fill = fill_text ? parse_color(*fill_text) : std::nullopt;
    // Stored before the return below, so that a container that gets no node still passes its fill
    // on to its children. A missing or unreadable fill hands down the parent's background.
    backgrounds_[path] = fill ? over(*fill, below) : below;

    const std::vector<std::size_t> ancestor_chain = index_.at(ancestor);
    // These elements yield no node. Giving their path the ancestor's chain and clip makes their
    // children hang from that ancestor.
    if (path == "#0" || !has_size) {
      index_[path] = ancestor_chain;
      clips_[path] = clip;
      return;
    }

    const std::string* key = text_member(e, "key");
    const A11y* record_a11y = record_for(records_, r, key);
    tree::Node node = make_node(record, record_a11y, below, out.targets);
    bool clips = (record_a11y && record_a11y->clips) || node.role == "scrollview";
    // A clipping element passes on only its visible part, so nested clips keep shrinking; the
    // others hand down the clip they received.
    clips_[path] = clips ? Rect{x0, y0, x1 - x0, y1 - y0} : clip;

    tree::Node& parent_node = node_at(out.root, ancestor_chain);
    std::vector<std::size_t> chain = ancestor_chain;
    // The child's index is the size before it is appended, so this line must precede the
    // push_back.
    chain.push_back(parent_node.children.size());
    parent_node.children.push_back(std::move(node));
    index_[path] = std::move(chain);
  }

  tree::Node make_node(const Record& record, const A11y* a11y, const Rgba& below,
                       json::Object& targets) {
    const json::Value& e = *record.element;
    const Rect& r = record.rect;

    // The accessibility record's role wins over the element's own, and "group" stands in when the
    // element has none.
    std::string given = a11y ? a11y->role : std::string(e["role"].string_or("group"));
    std::string role(node_role(given));
    // Only text and groups are promoted; a clickable row or image keeps its more telling role.
    if (a11y && a11y->click && (role == "text" || role == "group")) role = "button";

    std::string id;
    json::Value target;
    if (text_member(e, "key")) {
      std::span<const std::string_view> all(record.segments);
      // Takes the shortest suffix that no other keyed element shares. With "list/row-1/label" and
      // "list/row-2/label", "label" counts 2, so the first gets the id "row-1/label".
      for (std::size_t k = 1; k <= all.size() && id.empty(); ++k) {
        std::string suffix = joined(all.subspan(all.size() - k));
        auto count = suffix_counts_.find(suffix);
        if (count != suffix_counts_.end() && count->second == 1) id = suffix;
      }
      // No suffix is unique when the path occurs twice or ends another keyed path, as "a/b" does
      // beside "x/a/b". The full path then serves as the id.
      if (id.empty()) {
        id = record.path;
        target = json::Object{{"key", joined(all)}};
      } else {
        target = json::Object{{"key", id}};
      }
    } else {
      // Without a key the element can be reached only by its centre, rounded to a tenth: x 10 and
      // width 25.5 give 22.75, stored as 22.8. Such a target holds only for the layout it was read
      // from.
      id = record.path;
      target =
          json::Object{{"x", round_to(r.x + r.w * 0.5, 10)}, {"y", round_to(r.y + r.h * 0.5, 10)}};
    }
    targets[id] = std::move(target);

    tree::Node node(id);
    node.role = role;
    const std::string* text = text_member(e, "text");
    std::optional<std::string> label = non_empty(e, "label");
    std::optional<std::string> record_name = a11y ? a11y->name : std::nullopt;
    // In input fields the text is content, so it becomes the value and never the name. A field
    // without text gets an empty string as its value.
    if (role == "textfield" || role == "textarea" || role == "securefield") {
      node.name = label ? label : record_name;
      node.value = json::Value(text ? *text : std::string());
    } else if (record_name) {
      node.name = record_name;
    } else if (label) {
      node.name = label;
    } else if (text) {
      node.name = *text;
    }
    if (e["focused"].as_bool() == true) node.states["focused"] = true;
    if (a11y) {
      // "disabled" is turned round into enabled = false; a state not named here leaves no trace on
      // the node.
      for (const std::string& state : a11y->states) {
        if (state == "checked" || state == "selected" || state == "expanded") {
          node.states[state] = true;
        } else if (state == "disabled") {
          node.states["enabled"] = false;
        }
      }
    }
    node.covered = e["inert"].as_bool() == true;
    // The full rect, even where an ancestor clips it; the visible part is used only for clipping.
    node.frame = {r.x, r.y, r.w, r.h};

    if (a11y_) {
      json::Object facts;
      facts["element"] = a11y != nullptr;
      if (a11y) {
        facts["role"] = a11y->role;
        if (a11y->name) facts["label"] = *a11y->name;
      }
      if (text && !text->empty()) facts["text"] = *text;
      if (e["focusable"].as_bool() == true) facts["focusable"] = true;
      const std::string* color_text = text_member(e, "color");
      // The contrast is left out when the colour is missing or cannot be parsed. The colour
      // reported as "fg" is already blended with the background, which is what the ratio measures
      // too.
      if (auto color = color_text ? parse_color(*color_text) : std::nullopt) {
        facts["contrast"] = json::Object{{"bg", hex(below)},
                                         {"fg", hex(over(*color, below))},
                                         {"ratio", contrast_ratio(*color, below)}};
      }
      node.a11y = std::move(facts);
    }
    return node;
  }

  const json::Value& file_;
  std::string_view window_;
  bool a11y_;
  double vw_ = 0;
  double vh_ = 0;
  A11yTable records_;
  std::vector<Record> elements_;
  std::unordered_map<std::string, std::size_t> suffix_counts_;
  // Path to the child indexes that lead from the root to its node; paths without a node of their
  // own hold their ancestor's chain.
  std::unordered_map<std::string, std::vector<std::size_t>> index_;
  std::unordered_map<std::string, Rect> clips_;
  // Path to the opaque colour behind that element's children, blended down from the top; a path
  // whose parent has no entry starts from black.
  std::unordered_map<std::string, Rgba> backgrounds_;
  std::unordered_set<std::string> hidden_;
};

}  // namespace

BoundsKey bounds_key(const Rect& rect) {
  return {bounds_number(rect.x), bounds_number(rect.y), bounds_number(rect.w),
          bounds_number(rect.h)};
}

// Each number is mixed with the hash so far, so the order counts and swapping x with y normally
// gives another hash.
std::size_t BoundsHash::operator()(const BoundsKey& key) const noexcept {
  std::size_t h = 0xcbf29ce484222325ULL;
  for (std::int64_t v : key) {
    h ^= std::hash<std::int64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

std::optional<Rect> rect_of(const json::Value& object, std::string_view member) {
  const json::Array* list = object[member].as_array();
  if (!list || list->size() != 4) return std::nullopt;
  std::array<double, 4> v{};
  // One member that is not a number voids the whole rect; no partial rect is returned.
  for (std::size_t i = 0; i < 4; ++i) {
    auto n = (*list)[i].as_number();
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  return Rect{v[0], v[1], v[2], v[3]};
}

std::optional<Rgba> parse_color(std::string_view text) {
  // Allowing only lengths 7 and 9 guarantees full digit pairs, so text[i + 1] in the loop stays in
  // range and at most four channels are filled.
  if (text.empty() || text[0] != '#' || (text.size() != 7 && text.size() != 9)) return std::nullopt;
  std::array<double, 4> channels{0, 0, 0, 1};
  for (std::size_t i = 1, c = 0; i < text.size(); i += 2, ++c) {
    int hi = hex_digit(text[i]);
    int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "80" gives 128 / 255, about 0.502. Without a fourth pair the alpha stays 1.
    channels[c] = (hi * 16 + lo) / 255.0;
  }
  return Rgba{channels[0], channels[1], channels[2], channels[3]};
}

void collect_a11y(const json::Value& node, A11yTable& table) {
  if (!node.is_object()) return;
  if (auto bounds = rect_of(node, "bounds")) {
    A11y record;
    record.role = std::string(node["role"].string_or("group"));
    record.name = non_empty(node, "name");
    if (const std::string* key = text_member(node, "key")) record.key = *key;
    if (const json::Array* actions = node["actions"].as_array()) {
      record.click = std::ranges::any_of(*actions, [](const json::Value& a) {
        return a.as_string() && *a.as_string() == "click";
      });
    }
    if (const json::Array* states = node["states"].as_array()) {
      for (const json::Value& s : *states) {
        if (const std::string* text = s.as_string()) record.states.push_back(*text);
      }
    }
    record.clips = std::ranges::find(record.states, "clips") != record.states.end();
    // Rects that agree after rounding share one list. Parents are appended before their children,
    // an order record_for relies on when it falls back to the first entry.
    table[bounds_key(*bounds)].push_back(std::move(record));
  }
  // Outside the bounds test, so the descendants of a node without bounds are still collected.
  if (const json::Array* children = node["children"].as_array()) {
    for (const json::Value& child : *children) collect_a11y(child, table);
  }
}

std::string hex(const Rgba& color) {
  // Clamping comes before scaling, so each channel fits two digits; 0.5 gives 127.5 and is written
  // as 80. Alpha is not written.
  auto byte = [](double v) { return static_cast<int>(std::round(std::clamp(v, 0.0, 1.0) * 255)); };
  return fmt::format("#{:02X}{:02X}{:02X}", byte(color.r), byte(color.g), byte(color.b));
}

double contrast_ratio(const Rgba& fg, const Rgba& bg) {
  Rgba front = over(fg, bg);
  double a = luminance(front);
  double b = luminance(bg);
  // Taking the lighter of the two on top makes the ratio at least 1, whichever colour is the text.
  // Black on white gives 1.05 / 0.05 = 21.
  return round_to((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 100);
}

std::expected<Converted, std::string> convert(const json::Value& file, std::string_view window,
                                              bool a11y) {
  return Conversion(file, window, a11y).run();
}

}  // namespace oculet_mcp::quarl
