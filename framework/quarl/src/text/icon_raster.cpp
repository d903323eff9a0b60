// The SVG-subset rasteriser of monochrome icons: tags read by splitting at ">", shapes turned
// into path data, groups with opacity as layers, everything composited by the union rule.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/text.h"
#include "text/icon_raster.h"
#include "text/svg_path.h"
#include "text/text_system.h"

namespace quarl::text::icon {

namespace {

using platform::Affine;

// Tells whether the character that ends just before `at` is white space. Continuation bytes
// (10xxxxxx) are stepped over to reach its lead byte, so multi-byte spaces count too; at the start
// of the text there is no such character and the answer is false.
bool space_before(std::string_view text, std::size_t at) {
  // The character ending just before `at`, decoded backwards.
  std::size_t begin = at;
  while (begin > 0 && (static_cast<unsigned char>(text[begin - 1]) & 0xC0) == 0x80) --begin;
  if (begin > 0) --begin;
  std::string_view rest = text.substr(begin, at - begin);
  if (rest.empty()) return false;
  return oculet::text::is_white_space(oculet::text::next_char(rest));
}

// The shortest decimal that reads back as the same f32, never with an exponent.
void append_number(std::string& out, float v) {
  // Fixed notation needs about 40 characters for the largest floats and about 50 for the smallest,
  // so the buffer holds any finite value.
  char buf[128];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec == std::errc()) out.append(buf, end);
}

std::string path_text(std::initializer_list<std::variant<std::string_view, float>> parts) {
  std::string out;
  for (const auto& p : parts) {
    if (const auto* s = std::get_if<std::string_view>(&p)) {
      out += *s;
    } else {
      append_number(out, std::get<float>(p));
    }
  }
  return out;
}

// The union of a source into a destination at an opacity.
void composite(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst, float o) {
  // `src` must be at least as long as `dst`, which sets the count.
  for (std::size_t i = 0; i < dst.size(); ++i) {
    const float v = std::round(float(src[i]) * o);
    // The negated test also sends NaN to 0, and the upper bound keeps the conversion to unsigned
    // defined.
    const unsigned s = !(v > 0) ? 0u : v >= 4294967295.0f ? 4294967295u : static_cast<unsigned>(v);
    const unsigned d = dst[i];
    // Computes s + d - s * d / 255, so overlapping coverage saturates instead of adding up: source
    // 200 at opacity 0.5 gives s = 100, and over d = 100 the result is 200 - 39 = 161. A full
    // destination stays at 255.
    dst[i] = static_cast<std::uint8_t>(
        std::min<unsigned long long>(255, (unsigned long long)s + d - s * d / 255));
  }
}

std::string_view trim(std::string_view s) { return oculet::text::trim(s); }

}  // namespace

// Scans for the name and accepts a hit only when white space precedes it and =" follows. Looking
// for x in `rect rx="2" x="5"`, the hit inside rx fails because r comes before it, and the next
// one yields 5. An empty value gives an empty view, not nothing; a missing closing quote gives
// nothing. The view points into the tag's text.
std::optional<std::string_view> attr(std::string_view tag, std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = tag.find(name, from);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t after = at + name.size();
    if (at > from && space_before(tag, at) && tag.substr(after, 2) == "=\"") {
      const std::size_t close = tag.find('"', after + 2);
      if (close == std::string_view::npos) return std::nullopt;
      return tag.substr(after + 2, close - after - 2);
    }
    from = at + 1;
  }
}

// Checks the whole syntax by hand before converting, since from_chars would accept a valid prefix
// and ignore the rest. The sign is taken off first because from_chars refuses a leading plus. "5."
// and ".5" pass; ".", "1e" and "12abc" do not.
std::optional<float> parse_number(std::string_view t) {
  std::string_view body = t;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (oculet::text::ascii_iequal(body, "inf") || oculet::text::ascii_iequal(body, "infinity")) {
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
  }
  if (oculet::text::ascii_iequal(body, "nan")) return std::numeric_limits<float>::quiet_NaN();
  // Digits with an optional fraction, or a fraction alone; then an optional exponent.
  std::size_t i = 0, digits = 0;
  auto digit = [&](std::size_t k) { return k < body.size() && body[k] >= '0' && body[k] <= '9'; };
  while (digit(i)) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    if (!digit(i)) return std::nullopt;
    while (digit(i)) ++i;
  }
  if (i != body.size()) return std::nullopt;
  double d = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), d);
  // Out of range can mean too large or too small, and the exponent's sign decides: 1e-400 becomes
  // 0 and 1e400 infinity.
  if (r.ec == std::errc::result_out_of_range) {
    const std::size_t e = body.find_first_of("eE");
    d = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-'
            ? 0.0
            : std::numeric_limits<double>::infinity();
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  // A float read straight from the text: through float's own parse, not double's rounding.
  float f = 0;
  // Falls back to the double when float's range is exceeded: 1e-50 fits a double but not a float,
  // and the cast makes it 0.
  if (std::from_chars(body.data(), body.data() + body.size(), f).ec != std::errc())
    f = static_cast<float>(d);
  return negative ? -f : f;
}

// "12px" and "12" both give 12. Other units, a percentage or a space before the unit give nothing,
// because parse_number must consume all that is left.
std::optional<float> length(std::string_view text) {
  while (text.ends_with("px")) text.remove_suffix(2);
  return parse_number(text);
}

// "50%" gives 0.5 and "150%" gives 1. NaN is passed on unclamped, and composite then adds no
// coverage for it.
std::optional<float> opacity(std::string_view text) {
  text = trim(text);
  std::optional<float> v;
  if (text.ends_with('%')) {
    text.remove_suffix(1);
    v = parse_number(trim(text));
    if (v) *v /= 100;
  } else {
    v = parse_number(text);
  }
  if (!v) return std::nullopt;
  return std::isnan(*v) ? *v : std::clamp(*v, 0.0f, 1.0f);
}

// Collects characters into a token and parses it at each separator. Empty tokens are ignored, so
// "10,,20" gives two numbers, while a dropped token moves the later numbers one place forward.
std::vector<float> numbers(std::string_view text) {
  std::vector<float> out;
  std::string token;
  auto flush = [&] {
    if (!token.empty()) {
      if (auto v = parse_number(token)) out.push_back(*v);
      token.clear();
    }
  };
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view before = rest;
    const char32_t c = oculet::text::next_char(rest);
    const std::string_view bytes = before.substr(0, before.size() - rest.size());
    if (c == ',' || oculet::text::is_white_space(c)) {
      flush();
      continue;
    }
    // A sign starts a new number unless it belongs to an exponent: "1-2" splits into 1 and -2, but
    // "1e-5" stays whole.
    if ((c == '+' || c == '-') && !token.empty() && token.back() != 'e' && token.back() != 'E')
      flush();
    token += bytes;
  }
  flush();
  return out;
}

// Cuts the list at each closing parenthesis and multiplies the functions in the order written, so
// "translate(..) scale(..)" becomes translate times scale. A function with an unknown name, a
// matrix without exactly six numbers and a rotate without an angle leave the result as it was.
Affine transform(std::string_view text) {
  Affine m;
  constexpr float kRadians = 0.017453292f;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t close = text.find(')', from);
    const std::string_view piece =
        text.substr(from, close == std::string_view::npos ? text.npos : close - from);
    // One past the end marks the last piece and stops the loop, as a `from` equal to the size
    // still allows one empty piece.
    from = close == std::string_view::npos ? text.size() + 1 : close + 1;
    const std::size_t open = piece.find('(');
    if (open == std::string_view::npos) continue;
    std::string_view name = trim(piece.substr(0, open));
    while (name.starts_with(',')) name.remove_prefix(1);
    name = trim(name);
    const std::vector<float> n = numbers(piece.substr(open + 1));
    auto arg = [&](std::size_t i, float fallback) { return i < n.size() ? n[i] : fallback; };
    std::optional<Affine> f;
    if (name == "matrix") {
      if (n.size() == 6) f = Affine{n[0], n[1], n[2], n[3], n[4], n[5]};
    } else if (name == "translate") {
      f = Affine{1, 0, 0, 1, arg(0, 0), arg(1, 0)};
    } else if (name == "scale") {
      // A single number scales both axes alike.
      f = n.empty() ? Affine{0, 0, 0, 0, 0, 0} : Affine{n[0], 0, 0, arg(1, n[0]), 0, 0};
    } else if (name == "rotate") {
      if (!n.empty()) {
        const float a = n[0] * kRadians, cx = arg(1, 0), cy = arg(2, 0);
        const float cs = std::cos(a), sn = std::sin(a);
        // The rotation about (cx, cy) with both shifts folded in. For "rotate(90 12 12)" the
        // cosine is about 0 and the sine 1, so the offsets are 24 and 0 and the point (12, 12)
        // stays in place.
        f = Affine{cs, sn, -sn, cs, cx - cx * cs + cy * sn, cy - cx * sn - cy * cs};
      }
    } else if (name == "skewX") {
      f = Affine{1, 0, std::tan(arg(0, 0) * kRadians), 1, 0, 0};
    } else if (name == "skewY") {
      f = Affine{1, std::tan(arg(0, 0) * kRadians), 0, 1, 0, 0};
    }
    if (f) m = m * *f;
  }
  return m;
}

// Turns each supported shape into path text, so that one parser and one renderer serve them all. A
// length that is missing or does not parse counts as 0.
std::optional<std::string> element_path(std::string_view name, std::string_view tag) {
  auto len = [&](std::string_view key) {
    const auto v = attr(tag, key);
    const auto n = v ? length(*v) : std::nullopt;
    return n.value_or(0.0f);
  };
  if (name == "path") {
    if (auto d = attr(tag, "d")) return std::string(*d);
    return std::nullopt;
  }
  if (name == "rect") {
    const float x = len("x"), y = len("y"), w = len("width"), h = len("height");
    // The radius is capped at half of each side: width 10, height 4 and rx 3 give r = 2, which
    // leaves straight runs of 6 and 0.
    const float r = std::min({len("rx"), w / 2, h / 2});
    // The negated test sends a NaN radius to the square-cornered form as well.
    if (!(r > 0)) return path_text({"M", x, " ", y, "h", w, "v", h, "h", -w, "Z"});
    const float j = w - 2 * r, k = h - 2 * r, m = -r;
    return path_text({"M", x + r, " ", y, "h",       j, "a",       r, " ",       r, " 0 0 1 ", r,
                      " ", r,     "v", k, "a",       r, " ",       r, " 0 0 1 ", m, " ",       r,
                      "h", -j,    "a", r, " ",       r, " 0 0 1 ", m, " ",       m, "v",       -k,
                      "a", r,     " ", r, " 0 0 1 ", r, " ",       m, "Z"});
  }
  if (name == "line")
    return path_text({"M", len("x1"), " ", len("y1"), "L", len("x2"), " ", len("y2")});
  if (name == "circle" || name == "ellipse") {
    const float cx = len("cx"), cy = len("cy");
    const float rx = name == "circle" ? len("r") : len("rx"),
                ry = name == "circle" ? len("r") : len("ry");
    // Starts at the leftmost point and uses two half turns, since an arc that ends where it starts
    // draws nothing. With cx 12 and radius 10 it starts at x = 2, goes 20 right and 20 back.
    return path_text({"M", cx - rx, " ", cy, "a", rx, " ", ry, " 0 1 0 ", 2 * rx, " 0a", rx, " ",
                      ry, " 0 1 0 ", -2 * rx, " 0Z"});
  }
  if (name == "polyline" || name == "polygon") {
    const auto v = attr(tag, "points");
    const std::vector<float> n = v ? numbers(*v) : std::vector<float>{};
    std::string out;
    // Takes the numbers in pairs and ignores an odd one at the end.
    for (std::size_t i = 0; i + 1 < n.size(); i += 2) {
      out += i == 0 ? "M" : "L";
      append_number(out, n[i]);
      out += ' ';
      append_number(out, n[i + 1]);
    }
    if (name == "polygon") out += 'Z';
    return out;
  }
  return std::nullopt;
}

// Walks the body tag by tag and paints each visible shape into one byte per pixel. An open element
// has an entry in `groups`, with its combined transform and visibility. A group with opacity below
// 1 also has a mask in `layers`, into which its children paint until it closes. The two stacks
// must stay in step: there are as many layers as groups marked `layer`, in the same order.
std::vector<std::uint8_t> icon_coverage(const IconSource& icon, std::uint32_t px) {
  const std::size_t area = std::size_t{px} * px;
  std::vector<std::uint8_t> target(area, 0), scratch(area, 0);
  struct Layer {
    std::vector<std::uint8_t> mask;
    float opacity;
  };
  struct Group {
    // The opening tag's text, searched for inherited attributes; empty for elements that are not
    // groups. It views the icon's SVG body.
    std::optional<std::string_view> tag;
    Affine transform;
    bool visible;
    bool layer;
  };
  std::vector<Layer> layers;
  std::vector<Group> groups;
  const float s = float(px) / icon.size;
  const Affine root{s, 0, 0, s, 0, 0};
  // Ends the innermost open element, whatever name the closing tag carries, and merges its layer,
  // if it has one, into the next layer out or the target. A closing tag with nothing open is
  // ignored.
  auto close = [&] {
    if (groups.empty()) return;
    const bool layer = groups.back().layer;
    groups.pop_back();
    if (!layer) return;
    Layer top = std::move(layers.back());
    layers.pop_back();
    composite(top.mask, layers.empty() ? target : layers.back().mask, top.opacity);
  };
  // The element's own attribute wins, then the nearest enclosing group's. Plain opacity is not
  // looked up this way, because a group's opacity already acts through its layer and would count
  // twice.
  auto inherited = [&](std::string_view tag,
                       std::string_view name) -> std::optional<std::string_view> {
    if (auto v = attr(tag, name)) return v;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
      if (!it->tag) continue;
      if (auto v = attr(*it->tag, name)) return v;
    }
    return std::nullopt;
  };
  std::string_view body = icon.svg;
  while (!body.empty()) {
    const std::size_t cut = body.find('>');
    std::string_view piece = body.substr(0, cut);
    body = cut == std::string_view::npos ? std::string_view{} : body.substr(cut + 1);
    piece = trim(piece);
    if (piece.empty()) continue;
    if (piece.size() >= 2 && (piece.starts_with("<!") || piece.starts_with("<?"))) continue;
    if (piece.starts_with("</")) {
      close();
      continue;
    }
    std::string_view name = piece;
    while (name.starts_with('<')) name.remove_prefix(1);
    {
      // The first word: up to the first whitespace character.
      std::string_view rest = name;
      std::size_t end = 0;
      while (!rest.empty()) {
        const std::string_view before = rest;
        if (oculet::text::is_white_space(oculet::text::next_char(rest))) break;
        end += before.size() - rest.size();
      }
      name = name.substr(0, end);
    }
    while (name.ends_with('/')) name.remove_suffix(1);
    // The ">" was cut off above, so the slash of a self-closing tag is the last character.
    const bool self_closing = piece.ends_with('/');
    const Group* parent = groups.empty() ? nullptr : &groups.back();
    // Copied before anything is pushed, since growing `groups` can move the entry that `parent`
    // points to.
    const Affine parent_transform = parent ? parent->transform : root;
    const auto t = attr(piece, "transform");
    const Affine m = t ? parent_transform * transform(*t) : parent_transform;
    const auto display = attr(piece, "display");
    // Hidden groups pass this on, so one display="none" hides the whole subtree.
    const bool visible = (parent ? parent->visible : true) && !(display && *display == "none");
    const bool group = name == "svg" || name == "g" || name == "a";
    if (group) {
      // No closing tag will follow, so an entry pushed here would be popped by the wrong one.
      if (self_closing) continue;
      const auto o = attr(piece, "opacity");
      const auto value = o ? opacity(*o) : std::nullopt;
      // Children are united at full strength first and faded once. Fading each child alone would
      // make overlaps stand out: two full shapes at 0.5 would give about 191 where they cross
      // instead of 128.
      const bool layer = visible && value && *value < 1;
      if (layer) layers.push_back({std::vector<std::uint8_t>(area, 0), *value});
      groups.push_back({piece, m, visible, layer});
      continue;
    }
    // Gives the later closing tag something to pop, so that it does not end the enclosing group.
    // The entry is invisible, which keeps shapes nested in elements such as defs from being drawn.
    if (!self_closing) groups.push_back({std::nullopt, m, false, false});
    if (!visible) continue;
    const auto data = element_path(name, piece);
    if (!data) continue;
    const svg_path::Path path = svg_path::parse(*data);
    const auto stroke_value = inherited(piece, "stroke");
    const bool stroked = stroke_value && *stroke_value != "none";
    const auto fill_value = inherited(piece, "fill");
    // Without a fill attribute a shape is filled only if it has no stroke, so outline icons need
    // no fill="none". Colours play no part: a value other than "none" paints.
    const bool filled = fill_value ? *fill_value != "none" : !stroked;
    const auto own = attr(piece, "opacity");
    const float element_opacity = (own ? opacity(*own) : std::nullopt).value_or(1.0f);
    // Multiplies the inherited opacity of this paint by the element's own: 0.5 and 0.5 give 0.25.
    auto paint_opacity = [&](std::string_view key) {
      const auto v = inherited(piece, key);
      const auto o = v ? opacity(*v) : std::nullopt;
      return o ? *o * element_opacity : element_opacity;
    };
    // Points into the innermost layer, so `layers` must not change while this shape is painted.
    std::span<std::uint8_t> dst =
        layers.empty() ? std::span<std::uint8_t>(target) : layers.back().mask;
    if (filled) {
      const auto rule = inherited(piece, "fill-rule");
      platform::render_path(path, platform::Fill{rule && *rule == "evenodd"}, m, px, scratch);
      composite(scratch, dst, paint_opacity("fill-opacity"));
    }
    if (stroked) {
      platform::Stroke st;
      const auto w = inherited(piece, "stroke-width");
      st.width = (w ? length(*w) : std::nullopt).value_or(1.0f);
      const auto cap = inherited(piece, "stroke-linecap");
      // An unknown or missing cap means butt, and below likewise a join means miter.
      st.cap = cap && *cap == "square"  ? platform::Stroke::Cap::Square
               : cap && *cap == "round" ? platform::Stroke::Cap::Round
                                        : platform::Stroke::Cap::Butt;
      const auto join = inherited(piece, "stroke-linejoin");
      st.join = join && *join == "round"   ? platform::Stroke::Join::Round
                : join && *join == "bevel" ? platform::Stroke::Join::Bevel
                                           : platform::Stroke::Join::Miter;
      platform::render_path(path, st, m, px, scratch);
      composite(scratch, dst, paint_opacity("stroke-opacity"));
    }
  }
  // Elements left open at the end still have to reach the target. Groups without a layer are
  // dropped first, so that each close() removes one layer and the loop ends.
  while (!layers.empty()) {
    // Still-open groups close at the end, innermost first.
    while (!groups.empty() && !groups.back().layer) groups.pop_back();
    close();
  }
  return target;
}

// Renders the icon and stores it in the atlas with an empty border. An icon without coverage
// reports Empty and takes no atlas space; a size of 2045 or more, or an atlas that returns no
// place, reports Failed.
IconRaster rasterize_icon(const IconSource& icon, std::uint32_t px, atlas::Atlas& atlas) {
  if (px == 0) return {Rasterized::Empty, {}};
  if (px >= 2045) return {Rasterized::Failed, {}};
  const std::vector<std::uint8_t> mask = icon_coverage(icon, px);
  if (std::all_of(mask.begin(), mask.end(), [](std::uint8_t b) { return b == 0; }))
    return {Rasterized::Empty, {}};
  // One zero pixel on each side: at 16 px the side is 18, and the icon's first pixel lands at
  // index 19.
  const std::uint32_t side = px + 2;
  std::vector<std::uint8_t> padded(std::size_t{side} * side, 0);
  for (std::uint32_t r = 0; r < px; ++r) {
    std::copy_n(mask.begin() + std::ptrdiff_t(std::size_t{r} * px), px,
                padded.begin() + std::ptrdiff_t(std::size_t{r + 1} * side + 1));
  }
  if (auto placed = atlas.put(side, side, padded, 0, 0)) return {Rasterized::Placed, *placed};
  return {Rasterized::Failed, {}};
}

}  // namespace quarl::text::icon

namespace quarl::text {

// Looks up or renders the icon after the swap hook has had its say, so a new substitute gets its
// own cache entry under its address and size. Blank icons are remembered as an empty entry and not
// rendered again; failures are not stored, so the next call tries again.
std::optional<atlas::GlyphQuad> TextSystem::icon_quad(const icon::IconSource& source,
                                                      std::uint32_t px,
                                                      std::array<float, 2> position) {
  const icon::IconSource& chosen = icon::swapped(source);
  const atlas::IconKey key{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&chosen)),
                           px};
  std::optional<atlas::AtlasGlyph> placed;
  if (auto found = atlas_.find_icon(key)) {
    // Found but empty: this icon is known to be blank at this size.
    if (!*found) return std::nullopt;
    placed = **found;
  } else {
    const icon::IconRaster r = icon::rasterize_icon(chosen, px, atlas_);
    if (r.result == icon::Rasterized::Failed) return std::nullopt;
    if (r.result == icon::Rasterized::Empty) {
      atlas_.icons[key] = std::nullopt;
      return std::nullopt;
    }
    atlas_.icons[key] = r.placed;
    placed = r.placed;
  }
  // The 1 added to each coordinate skips the empty border. Pages are addressed as if stacked
  // downwards, so y = 10 on page 2 becomes 2 * kPageSize + 11.
  return atlas::GlyphQuad{position[0],
                          position[1],
                          float(px),
                          float(px),
                          float(placed->x + 1),
                          float(std::uint64_t{placed->page} * atlas::kPageSize + placed->y + 1),
                          0,
                          0,
                          0};
}

}  // namespace quarl::text
