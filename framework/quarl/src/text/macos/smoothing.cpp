/*
 * render takes a glyph's outline through a fixed order of steps: slant, horizontal offset,
 * dilation, vertical hinting, flattening and vertical offset, and then covers it with a mask.
 * rasterize stores that mask in the atlas. Hinting applies to unslanted glyphs at whole sizes from
 * 7 to 18 and relies on font measurements cached per font, face and variation. From these,
 * autohint builds a map that moves the x-height and cap height towards whole pixels, and it must
 * get the same dilation that the outline received.
 */
#include "text/macos/smoothing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "quarl_base/fx.h"

namespace quarl::text::macos::smoothing {
namespace hint {
namespace {

// Halves go up for values from zero on: 2.5 gives 3.
double r(double v) { return std::trunc(v + 0.5); }
// A span of zero height yields slope 0 instead of an infinity or NaN that would spread through the
// map.
double quotient(double n, double d) { return d == 0 ? 0 : n / d; }
bool whole_hint_size(float px) { return px >= 7 && px <= 18 && px == std::trunc(px); }

// Control points count as well as end points. An outline without points gives minus infinity.
double top_of(const Outline& outline) {
  double top = -std::numeric_limits<double>::infinity();
  for (const Cmd& c : outline) {
    for (int k = 0; k < c.points(); ++k) top = std::max(top, c.p[k].y);
  }
  return top;
}

}  // namespace

double band_for(std::string_view name) {
  if (name.starts_with(".SFNS")) return 79;
  if (name == "Helvetica") return 85;
  // Zero means no band; autohint then uses the cap height.
  return 0;
}

std::optional<HintMetrics> truetype_metrics(const platform::FontRef& font,
                                            std::span<const std::int16_t> coords,
                                            platform::ScaleContext& context) {
  const auto head = platform::table(font, platform::tag("head"));
  // yMax is the two bytes at offset 42 of head, hence the minimum of 44.
  if (!platform::table(font, platform::tag("glyf")) || !head || head->size() < 44)
    return std::nullopt;
  auto scaler = platform::Scaler::open(context, font, coords);
  if (!scaler) return std::nullopt;
  HintMetrics m;
  m.units_per_em = scaler->units_per_em();
  m.y_max = platform::Reader{*head}.i16(42);
  double tops[2];
  const char32_t chars[2] = {U'o', U'X'};
  for (int i = 0; i < 2; ++i) {
    const std::uint32_t glyph = scaler->glyph_for(chars[i]);
    // Glyph 0 is the missing-glyph entry, whose height would say nothing about the letter.
    if (glyph == 0) return std::nullopt;
    // Scale 1 keeps the tops in design units, so one measurement serves all sizes.
    const Outline outline = scaler->outline(glyph, 1);
    if (outline.empty()) return std::nullopt;
    tops[i] = top_of(outline);
  }
  m.x_top = tops[0];
  m.cap_top = tops[1];
  m.band = band_for(scaler->postscript_name().value_or(""));
  return m;
}

// The tests assume g ≤ d ≤ b ≤ e. Points below g stay put, and the stretch from b to e is only
// shifted, which keeps its thickness.
double VerticalMap::operator()(double y) const {
  if (y < g) return y;
  if (y <= d) return g + (y - g) * i;
  if (y <= b) return c + (y - d) * k0;
  if (y <= e) return y + (a - b);
  return h + (y - e) * k1;
}

std::optional<VerticalMap> autohint(const HintMetrics& m, float px, double dil) {
  if (!whole_hint_size(px) || m.x_top == m.cap_top) return std::nullopt;
  const double O = m.x_top, X = m.cap_top, Y = m.y_max;
  const double s = px / m.units_per_em;
  const double h = std::min(0.015125 * px, 0.3);
  // oT and XT are rounded with an upward bias of 2h, oR and XR without it.
  const double oT = r(O * s + 2 * h), XT = r(X * s + 2 * h), oR = r(O * s), XR = r(X * s);
  const double A = m.band != 0 ? m.band : X;
  const double u = s * std::fmin(std::fmin(A, 0.333 * O), (X - O) * 0.5);

  // Sums how far four stretch ratios are from 1, so the lower score distorts less. A ratio below
  // 0.75, or more than 0.3 above its partner, is replaced by the one for an unsnapped cap height.
  auto score = [&](double o, double x) {
    double a1 = quotient(x - o - 2 * h - u, (X - O) * s - u - 2 * h);
    const double a2 = quotient(o - 2 * h - u, O * s - u);
    if (a1 < 0.75 || a1 - a2 > 0.3) a1 = quotient(X * s - u - o, (X - O) * s - u - 2 * h);
    double a3 = quotient(x - u - o, (X - O) * s - u);
    const double a4 = quotient(o - u, O * s - u);
    if (a3 < 0.75 || a3 - a4 > 0.3) a3 = quotient(X * s - u - o, (X - O) * s - u);
    return std::abs(a1 - 1) + std::abs(a2 - 1) + std::abs(a3 - 1) + std::abs(a4 - 1);
  };
  double o = oT, x = XT;
  // The plain pair is tried only if its x-height differs, and a tie keeps the biased pair.
  if (oR != oT && score(oR, XR) < score(oT, XT)) o = oR, x = XR;

  VerticalMap map;
  map.o_target = o;
  map.x_target = x;
  // Example with dil 0, 11 px, 1000 units per em, tops 500 and 700, y_max 900 and no band: u =
  // 1.1, so d = 5.5 maps to c = 6 and e = 7.7 to h = 8. The slope k0 is (6.9 − 6) / (6.6 − 5.5) ≈
  // 0.82, which passes the test below.
  map.g = dil + u;
  map.d = O * s + dil;
  map.c = o - dil;
  map.b = X * s - u - dil;
  map.e = X * s + dil;
  map.h = x - dil;
  const double F = Y * s + dil;
  map.i = quotient(map.c - map.g, map.d - map.g);
  map.a = x - 3 * dil - u;
  map.k0 = quotient(map.a - map.c, map.b - map.d);
  // This slope brings the map back to F at F, so the font's highest point does not move.
  map.k1 = quotient(F - map.h, F - map.e);
  // If the zone between x-height and cap height would be squeezed or stretched too much, the cap
  // height is left unsnapped. Then a equals b and h equals e, so everything from b up is
  // unchanged.
  if (map.k0 < 0.75 || map.k0 - map.i > 0.3) {
    map.a = X * s - dil - u;
    map.k0 = quotient(map.a - map.c, map.b - map.d);
    map.k1 = 1;
    map.h = map.e;
  }
  if (O / X > 0.85 && map.k0 < 0.33) return std::nullopt;
  return map;
}

}  // namespace hint

namespace {

template <typename F>
void each_point(Outline& outline, F&& f) {
  for (Cmd& c : outline) {
    for (int k = 0; k < c.points(); ++k) f(c.p[k]);
  }
}

}  // namespace

std::size_t Smoothing::MetricsKeyHash::operator()(const MetricsKey& k) const {
  // The seed is drawn once per process, so equal keys hash alike within a run but not across runs.
  static const std::uint64_t seed = std::random_device{}();
  Fx fx;
  fx.write_int(seed);
  fx.write_int(k.font);
  fx.write_int(k.index);
  fx.write_int(k.variations);
  return fx.finish();
}

std::optional<Rendered> Smoothing::render(const Request& q, platform::ScaleContext& context) {
  auto scaler = platform::Scaler::open(context, q.font, q.coords);
  if (!scaler) return std::nullopt;
  const std::uint16_t upem = scaler->units_per_em();
  Outline outline = scaler->outline(q.glyph, upem == 0 ? 0.0 : double(q.px) / upem);
  if (outline.empty()) return std::nullopt;

  const std::optional<hint::HintMetrics>* hm = nullptr;
  if (q.synth != 0) {
    // synth is an angle in degrees. At 14 the tangent is about 0.249, so a point 10 pixels up
    // moves 2.49 to the right and the baseline stays.
    const double slant = std::tan(q.synth * 0.017453292519943295);
    each_point(outline, [&](Point& p) { p.x += p.y * slant; });
  } else if (tt_metrics && q.px >= 7 && q.px <= 18 && q.px == std::trunc(q.px)) {
    const MetricsKey key{q.font_id, q.face_index, q.variations};
    auto it = metrics.find(key);
    if (it == metrics.end()) {
      // The cache is emptied before the insertion, so the entry `hm` points to survives. Failed
      // measurements are cached too, as empty optionals.
      if (metrics.size() >= 256) metrics.clear();
      it = metrics.emplace(key, hint::truetype_metrics(q.font, q.coords, context)).first;
    }
    hm = &it->second;
  }
  if (q.x_offset != 0) each_point(outline, [&](Point& p) { p.x += q.x_offset; });
  const double d = dilate ? q.dilation : 0;
  // The qualified name is needed because the member flag `dilate` hides the function.
  if (dilate) outline = smoothing::dilate(outline, static_cast<float>(d));
  // Hinting follows dilation because the map's break points include d.
  if (hm != nullptr && *hm) {
    if (const auto map = hint::autohint(**hm, q.px, d))
      each_point(outline, [&](Point& p) { p.y = (*map)(p.y); });
  }
  if (flattening) outline = flatten::flatten(outline);
  // y points up, so subtracting moves the glyph down. Doing this before hinting would shift it
  // against the map's baseline.
  if (q.y_offset != 0) each_point(outline, [&](Point& p) { p.y -= q.y_offset; });
  Rendered out;
  if (!outline.empty()) out.mask = platform::rasterize_mask(context, outline);
  out.outline = std::move(outline);
  return out;
}

Answer Smoothing::rasterize(const Request& request, platform::ScaleContext& context,
                            atlas::Atlas& atlas) {
  const auto rendered = render(request, context);
  if (!rendered) return {};
  const platform::Mask& m = rendered->mask;
  // A blank mask is answered as Empty and takes no atlas space; Refused is kept for a put that
  // fails.
  if (m.width == 0 || m.height == 0 || m.coverage.empty() ||
      std::all_of(m.coverage.begin(), m.coverage.end(), [](std::uint8_t b) { return b == 0; })) {
    return {};
  }
  if (auto placed = atlas.put(m.width, m.height, m.coverage, m.left, m.top)) {
    return {Answer::Kind::Placed, *placed};
  }
  return {Answer::Kind::Refused, {}};
}

}  // namespace quarl::text::macos::smoothing
