#version 450
//! entry vertex vs
//! entry fragment fs
// The uber shader: one instanced quad per draw record, the kind in params.y choosing the
// coverage in the fragment stage. The clip maths come first, on their own, so that other
// shaders can take the same text.
#extension GL_EXT_samplerless_texture_functions : require

// -- clip maths --
float clamp01(float x) { return clamp(x, 0.0, 1.0); }

float sd_continuous(vec2 point, vec2 hs, float r) {
  float e = 1.52866483 * r;
  vec2 q = hs - abs(point);
  vec2 v = e - q;
  if (v.x <= 0.0 || v.y <= 0.0) return max(-q.x, -q.y);
  float u = atan(v.y, v.x) * 4.0 / 3.14159265 - 1.0;
  float u2 = u * u;
  return length(v) -
         e * (1.14602295 + u2 * (-0.37573161 + u2 * (0.30796609 - 0.07724354 * u2)));
}

float corner_of(vec2 point, vec4 radii) {
  if (point.x > 0.0) return point.y > 0.0 ? radii.z : radii.y;
  return point.y > 0.0 ? radii.w : radii.x;
}

float sd_rounded(vec2 point, vec2 hs, vec4 radii) {
  float r = corner_of(point, radii);
  float most = min(hs.x, hs.y);
  if (r < 0.0) return sd_continuous(point, hs, min(-r, most));
  r = min(r, most);
  vec2 q = abs(point) - hs + r;
  return min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0))) - r;
}

float ramp(float d, float w) {
  if (w == 0.0) return clamp01(d + 0.5);
  float x = clamp01(d / abs(w));
  return w < 0.0 ? x : x * x * (3.0 - 2.0 * x);
}

vec4 unpack_clip_radii(uint word) {
  if (word == 0u) return vec4(0.0);
  if ((word & 0x60000000u) != 0x60000000u) return vec4(uintBitsToFloat(word));
  vec4 counts = vec4(word & 127u, (word >> 7) & 127u, (word >> 14) & 127u, (word >> 21) & 127u);
  vec4 r = counts * (((word >> 28) & 1u) != 0u ? 2.0 : 0.5);
  return (word >> 31) != 0u ? -r : r;
}

float clip_edge(float h, float w, float o) {
  if (o == 0.0) return ramp(h, w);
  if (o >= 1.0) return ramp(h, 0.0);
  return min(ramp(h, 0.0), ramp(h + o * abs(w), w));
}

float clip_alpha(vec2 point, vec4 clip, uvec4 fade) {
  vec2 lt = unpackHalf2x16(fade.x);
  vec2 rb = unpackHalf2x16(fade.y);
  vec4 o = vec4(fade.z & 255u, (fade.z >> 8) & 255u, (fade.z >> 16) & 255u, fade.z >> 24) / 255.0;
  float a = clip_edge(point.x - clip.x, lt.x, o.x) * clip_edge(point.y - clip.y, lt.y, o.y) *
            clip_edge(clip.z - point.x, rb.x, o.z) * clip_edge(clip.w - point.y, rb.y, o.w);
  if (fade.w != 0u) {
    vec2 hs = (clip.zw - clip.xy) * 0.5;
    a *= clamp01(0.5 - sd_rounded(point - (clip.xy + hs), hs, unpack_clip_radii(fade.w)));
  }
  return a;
}
// -- end clip maths --

layout(set = 0, binding = 0) uniform Globals {
  vec2 viewport;
  vec2 pad;
  vec4 flags;
} g;
layout(set = 0, binding = 1) uniform texture2D atlas;
layout(set = 0, binding = 2) uniform texture2D images;
layout(set = 0, binding = 3) uniform Projection { vec4 projection; } proj;

// What the vertex stage hands the fragment stage, declared once for both: `dir` is in or out,
// `name` spells each name (the vertex stage's outputs end in _out, beside its inputs).
#define VARYINGS(dir, name)                        \
  layout(location = 0) dir vec2 name(p);           \
  layout(location = 1) flat dir vec4 name(rect);   \
  layout(location = 2) flat dir vec4 name(radii);  \
  layout(location = 3) flat dir vec4 name(fill);   \
  layout(location = 4) flat dir vec4 name(border); \
  layout(location = 5) flat dir vec4 name(params); \
  layout(location = 6) flat dir vec4 name(uv);     \
  layout(location = 7) flat dir vec4 name(clip);   \
  layout(location = 8) flat dir uvec4 name(fade);
#define SAME_NAME(n) n
#define OUT_NAME(n) n##_out

#if defined(QUARL_ENTRY_vs) || defined(QUARL_ENTRY_vs_springs)
layout(location = 0) in vec4 in_rect;
layout(location = 1) in vec4 in_radii;
layout(location = 2) in vec4 in_fill;
layout(location = 3) in vec4 in_border;
layout(location = 4) in vec4 in_params;
layout(location = 5) in vec4 in_uv;
layout(location = 6) in vec4 in_clip;
layout(location = 7) in uvec4 in_fade;

// The record as the vertex stage reads it; GPU springs move and fade their copy first.
vec4 rect, radii, fill, border, params, uv, clip;
uvec4 fade;

void read_record() {
  rect = in_rect;
  radii = in_radii;
  fill = in_fill;
  border = in_border;
  params = in_params;
  uv = in_uv;
  clip = in_clip;
  fade = in_fade;
}

VARYINGS(out, OUT_NAME)

vec2 turn(vec2 offset, float a) {
  float c = cos(a), s = sin(a);
  return vec2(offset.x * c - offset.y * s, offset.x * s + offset.y * c);
}

void base_vs() {
  vec2 corner = vec2(gl_VertexIndex & 1, gl_VertexIndex >> 1);
  float k = params.y;
  float grow;
  if (k > 0.5 && k < 1.5) {
    grow = 3.0 * params.z + 1.0;
  } else if (k > 1.5 && k < 2.5) {
    grow = 0.0;
  } else if ((k > 2.5 && k < 3.5) || (k > 4.5 && k < 9.5)) {
    grow = 1.0;
  } else {
    grow = 1.0 + 2.0 * params.z;
  }
  vec2 lo = rect.xy - grow;
  vec2 size = k > 11.5 ? vec2(0.0) : rect.zw + 2.0 * grow;
  vec2 hi = lo + size;
  if (k < 1.5 && uv.z < 0.0) {
    lo = max(lo, rect.xy + uv.xy);
    hi = max(min(hi, rect.xy + vec2(-uv.z, uv.w)), lo);
  }
  vec2 p = mix(lo, hi, corner);
  vec2 screen = p;
  if (k > 1.5 && k < 2.5 && params.x != 0.0) {
    vec2 center = rect.xy + rect.zw * 0.5;
    screen = center + turn(p - center, params.x);
  } else if (k == 8.0 && border.y != 0.0) {
    screen = border.zw + turn(p - border.zw, border.y);
  }
  vec2 target = proj.projection.z > 0.0 ? proj.projection.zw : g.viewport;
  vec2 local = screen - proj.projection.xy;
  gl_Position = vec4(2.0 * local.x / target.x - 1.0, 1.0 - 2.0 * local.y / target.y, 0.0, 1.0);
  p_out = p;
  rect_out = rect;
  radii_out = radii;
  fill_out = fill;
  border_out = border;
  params_out = params;
  uv_out = uv;
  clip_out = clip;
  fade_out = fade;
}

#endif
#ifdef QUARL_ENTRY_vs
void main() {
  read_record();
  base_vs();
}
#endif

#ifdef QUARL_ENTRY_fs
VARYINGS(in, SAME_NAME)

layout(location = 0) out vec4 o;

vec3 srgb_encode(vec3 v) {
  v = clamp(v, 0.0, 1.0);
  return mix(1.055 * pow(v, vec3(1.0 / 2.4)) - 0.055, 12.92 * v, lessThanEqual(v, vec3(0.0031308)));
}

vec4 border_over(vec4 fill_c, vec4 edge, float d, float inner, float s, float bw, float opacity,
                 bool shrink) {
  float cov = clamp01(0.5 - d / (2.0 * s));
  float ring = max(cov - clamp01(0.5 - inner / (2.0 * s)), 0.0);
  float hide = clamp01(edge.a / clamp(opacity, 0.000001, 1.0));
  float b = shrink && hide > 0.999 ? bw / 2.0 : 0.0;
  float under = clamp01(0.5 - (d + b) / (2.0 * s));
  return edge * ring + fill_c * under * (1.0 - hide * ring);
}

// Magnitude reduced by w, not below 0, sign kept.
float reduced(float r, float w) { return sign(r) * max(abs(r) - w, 0.0); }

const float SHADOW_INSIDE = 0.99863125;
const float PI = 3.14159265;
const float QUARTER_TURN = 1.5707964;

float gaussian(float x, float sigma) {
  return exp(-x * x / (2.0 * sigma * sigma)) / (sqrt(2.0 * PI) * sigma);
}

vec2 erf2(vec2 x) {
  vec2 a = abs(x);
  vec2 a2 = a * a;
  vec2 r = 1.0 + 0.278393 * a + 0.230389 * a2 + 0.078108 * a2 * a2;
  r *= r;
  return sign(x) * (1.0 - 1.0 / (r * r));
}

float shadow_x(float x, float y, float sigma, float corner, vec2 hs) {
  float delta = min(hs.y - corner - abs(y), 0.0);
  float curved = hs.x - corner + sqrt(max(0.0, corner * corner - delta * delta));
  vec2 e = erf2((x + vec2(curved, -curved)) / (sigma * sqrt(2.0)));
  return 0.5 * e.x - 0.5 * e.y;
}

// A rounded box blurred by a Gaussian: exact along x, four samples along y.
float shadow(vec2 point, vec2 hs, float sigma, float corner) {
  if (abs(point.x) <= hs.x - 6.0 * sigma && abs(point.y) <= hs.y - corner - 6.0 * sigma) {
    return SHADOW_INSIDE;
  }
  float lo = point.y - hs.y, hi = point.y + hs.y;
  float start = clamp(-3.0 * sigma, lo, hi);
  float end = clamp(3.0 * sigma, lo, hi);
  float step = (end - start) / 4.0;
  float sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    float y = start + step * (float(i) + 0.5);
    sum += shadow_x(point.x, point.y - y, sigma, corner, hs) * gaussian(y, sigma) * step;
  }
  return sum;
}

// Square corners get exact pixel areas, rounded ones the edge coverage.
float box_cov(vec2 point, vec2 hs, vec4 radii) {
  if (corner_of(point, radii) == 0.0) {
    vec2 span = clamp(min(hs, point + 0.5) - max(-hs, point - 0.5), 0.0, 1.0);
    return span.x * span.y;
  }
  return clamp01(0.5 - sd_rounded(point, hs, radii));
}

float segment(vec2 point, vec2 a, vec2 b, float hw, bool round_caps) {
  float w = max(hw, 0.5);
  float weight = min(2.0 * hw, 1.0);
  vec2 ab = b - a;
  float len = length(ab);
  vec2 ap = point - a;
  float d;
  if (len < 0.0001) {
    if (!round_caps) return 0.0;
    d = length(ap) - w;
  } else {
    vec2 dir = ab / len;
    float along = dot(ap, dir);
    if (round_caps) {
      d = length(ap - dir * clamp(along, 0.0, len)) - w;
    } else {
      vec2 q = vec2(abs(along - len / 2.0) - len / 2.0, abs(dir.x * ap.y - dir.y * ap.x) - w);
      d = min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0)));
    }
  }
  return clamp01(0.5 - d) * weight;
}

float cross2(vec2 e, vec2 f) { return e.x * f.y - e.y * f.x; }

// Signed distance from the line a-b, positive on c's side.
float edge(vec2 point, vec2 a, vec2 b, vec2 c) {
  vec2 e = b - a;
  vec2 n = vec2(-e.y, e.x) / max(length(e), 0.000001);
  return dot(point - a, n) * (dot(c - a, n) >= 0.0 ? 1.0 : -1.0);
}

float soft(vec2 point, vec2 a, vec2 b, vec2 c) {
  vec2 e = b - a;
  float t = dot(point - a, e) / max(dot(e, e), 0.000001);
  float d = edge(point, a, b, c);
  if (t < 0.0 || t > 1.0) return d >= 0.0 ? 1.0 : 0.0;
  return clamp01(d + 0.5);
}

// Both triangles of a shared edge order its ends alike, so exactly one owns each pixel on it.
bool owns(vec2 point, vec2 a, vec2 b, vec2 c) {
  bool a_first = a.x < b.x || (a.x == b.x && a.y < b.y);
  vec2 lo = a_first ? a : b;
  vec2 hi = a_first ? b : a;
  float side = cross2(hi - lo, c - lo);
  float v = cross2(hi - lo, point - lo);
  return side > 0.0 ? v >= 0.0 : v < 0.0;
}

float triangle_edge(vec2 point, vec2 a, vec2 b, vec2 c, bool outline) {
  if (outline) return soft(point, a, b, c);
  return owns(point, a, b, c) ? 1.0 : 0.0;
}

float triangle(vec2 point, vec2 a, vec2 b, vec2 c, uint mask) {
  return triangle_edge(point, a, b, c, (mask & 1u) != 0u) *
         triangle_edge(point, b, c, a, (mask & 2u) != 0u) *
         triangle_edge(point, c, a, b, (mask & 4u) != 0u);
}

// The angle from direction `from` to the direction `to`, both within one quarter turn.
float quarter_angle(vec2 from, vec2 to) { return atan(abs(cross2(from, to)), dot(from, to)); }

// The arc position of the point (from the box's top-left) on the centre line of a bw-wide ring
// inside the rounded box, clockwise from where the top edge leaves the top-left corner; and the
// line's whole length.
vec2 ring_arc(vec2 point, vec2 size, vec4 radii, float bw) {
  float h = bw / 2.0;
  vec2 hs = size / 2.0;
  vec4 rc = max(min(abs(radii), vec4(min(hs.x, hs.y))) - h, vec4(0.0));
  vec4 e = rc + h;
  vec4 arc = rc * QUARTER_TURN;
  float tr_start = max(size.x - bw - rc.x - rc.y, 0.0);
  float right_start = tr_start + arc.y;
  float br_start = right_start + max(size.y - bw - rc.y - rc.z, 0.0);
  float bottom_start = br_start + arc.z;
  float bl_start = bottom_start + max(size.x - bw - rc.z - rc.w, 0.0);
  float left_start = bl_start + arc.w;
  float tl_start = left_start + max(size.y - bw - rc.w - rc.x, 0.0);
  float total = tl_start + arc.x;
  float top_pos = point.x - e.x;
  float right_pos = right_start + point.y - e.y;
  float bottom_pos = bottom_start + size.x - e.z - point.x;
  float left_pos = left_start + size.y - e.w - point.y;
  float pos;
  if (point.x > hs.x && point.y <= hs.y) {
    vec2 c = vec2(size.x - e.y, e.y);
    if (point.x > c.x && point.y < c.y) {
      pos = tr_start + rc.y * quarter_angle(vec2(0.0, -1.0), point - c);
    } else {
      pos = size.x - point.x < point.y ? right_pos : top_pos;
    }
  } else if (point.x > hs.x) {
    vec2 c = size - e.z;
    if (point.x > c.x && point.y > c.y) {
      pos = br_start + rc.z * quarter_angle(vec2(1.0, 0.0), point - c);
    } else {
      pos = size.x - point.x < size.y - point.y ? right_pos : bottom_pos;
    }
  } else if (point.y > hs.y) {
    vec2 c = vec2(e.w, size.y - e.w);
    if (point.x < c.x && point.y > c.y) {
      pos = bl_start + rc.w * quarter_angle(vec2(0.0, 1.0), point - c);
    } else {
      pos = point.x < size.y - point.y ? left_pos : bottom_pos;
    }
  } else {
    vec2 c = vec2(e.x);
    if (point.x < c.x && point.y < c.y) {
      pos = tl_start + rc.x * quarter_angle(vec2(-1.0, 0.0), point - c);
    } else {
      pos = point.x < point.y ? left_pos : top_pos;
    }
  }
  return vec2(pos, total);
}

// A whole number of periods fills the ring, so the pattern meets itself at the seam.
float dash_cov(float position, float total, vec3 pattern) {
  float nominal = pattern.x + pattern.y;
  float k = max(total, 0.001) / (max(floor(total / nominal + 0.5), 1.0) * nominal);
  float period = nominal * k;
  float dash = pattern.x * k;
  float a = position + pattern.z * k - dash / 2.0;
  float m = a - period * floor(a / period + 0.5);
  return clamp01(dash / 2.0 - abs(m) + 0.5);
}

float atlas_at(vec2 texel) {
  ivec2 at = clamp(ivec2(texel), ivec2(0), textureSize(atlas, 0) - 1);
  return texelFetch(atlas, at, 0).r;
}

vec4 image_texel(vec2 texel, bool premultiplied) {
  ivec2 at = clamp(ivec2(texel), ivec2(0), textureSize(images, 0) - 1);
  vec4 c = texelFetch(images, at, 0);
  if (g.flags.x > 0.5) {
    if (c.a <= 0.0) return vec4(0.0);
    vec3 linear = premultiplied ? c.rgb / c.a : c.rgb;
    return vec4(srgb_encode(linear) * c.a, c.a);
  }
  return premultiplied ? c : vec4(c.rgb * c.a, c.a);
}

vec4 rect_colour(vec2 center, vec2 hs, float s) {
  float d = sd_rounded(p - center, hs, radii);
  float bw = params.x;
  if (bw <= 0.0) return fill * clamp01(0.5 - d / (2.0 * s));
  bool per_side = uv.z >= 0.0 && any(notEqual(uv, vec4(0.0)));
  float inner;
  if (per_side) {
    float top = uv.x, right = uv.y, bottom = uv.z, left = uv.w;
    vec2 ihs = max(hs - vec2((right + left) / 2.0, (top + bottom) / 2.0), vec2(0.0));
    vec2 icenter = center + vec2((left - right) / 2.0, (top - bottom) / 2.0);
    vec4 ir = vec4(reduced(radii.x, max(top, left)), reduced(radii.y, max(top, right)),
                   reduced(radii.z, max(bottom, right)), reduced(radii.w, max(bottom, left)));
    inner = sd_rounded(p - icenter, ihs, ir);
  } else {
    inner = d + bw;
  }
  bool shrink = !per_side && any(notEqual(radii, vec4(0.0)));
  return border_over(fill, border, d, inner, s, bw, params.w, shrink);
}

vec4 shadow_colour(vec2 center, vec2 hs) {
  float sigma = max(params.z, 0.01);
  float corner = min(abs(radii.x), min(hs.x, hs.y));
  vec4 col = fill * shadow(p - center, hs, sigma, corner);
  if (uv.z > 0.0) {
    vec2 hole_hs = uv.zw / 2.0;
    vec2 hole_center = rect.xy + uv.xy + hole_hs;
    col *= clamp01(0.5 + sd_rounded(p - hole_center, hole_hs, vec4(radii.w)));
  }
  return col;
}

vec4 inset_colour(vec2 center, vec2 hs) {
  float spread = params.x;
  vec2 ihs = max(hs - spread, vec2(0.0));
  vec2 q = p - center - uv.xy;
  float lit;
  if (params.z < 0.3) {
    lit = box_cov(q, ihs, vec4(reduced(radii.x, spread), reduced(radii.y, spread),
                               reduced(radii.z, spread), reduced(radii.w, spread)));
  } else {
    lit = shadow(q, ihs, params.z, max(min(abs(radii.x) - spread, min(ihs.x, ihs.y)), 0.0));
  }
  return fill * box_cov(p - center, hs, radii) * (1.0 - clamp01(lit));
}

vec4 gradient_colour(vec2 center, vec2 hs, float s) {
  float d = sd_rounded(p - center, hs, radii);
  float t = clamp01((p.y - rect.y) / max(rect.w, 1.0));
  float bw = params.x;
  if (bw <= 0.0) return mix(fill, uv, t) * clamp01(0.5 - d / (2.0 * s));
  return border_over(fill, mix(border, uv, t), d, d + bw, s, bw, params.w,
                     any(notEqual(radii, vec4(0.0))));
}

vec4 dashed_colour(vec2 center, vec2 hs, float s, vec2 pc) {
  float d = sd_rounded(p - center, hs, radii);
  float ring = clamp01(0.5 - d / (2.0 * s)) - clamp01(0.5 - (d + params.x) / (2.0 * s));
  float t = clamp01((p.y - rect.y) / max(rect.w, 1.0));
  vec2 arc = ring_arc(pc - rect.xy, rect.zw, radii, params.x);
  return mix(fill, border, t) * ring * dash_cov(arc.x, arc.y, uv.xyz);
}

vec4 stop_colour(vec2 center, vec2 hs, float s) {
  float cov = clamp01(0.5 - sd_rounded(p - center, hs, radii) / (2.0 * s));
  float t0 = params.x, t1 = params.w;
  bool open_lo = t0 >= 1.5, open_hi = t1 >= 1.5;
  if (open_lo) t0 -= 2.0;
  if (open_hi) t1 -= 2.0;
  float t = uv.z > 0.0 ? length((p - rect.xy - uv.xy) / uv.zw) : 0.5 + dot(p - center, uv.xy);
  if ((open_lo && t < t0) || (open_hi && t >= t1)) return vec4(0.0);
  float u = t1 <= t0 + 0.000001 ? (t >= t0 ? 1.0 : 0.0) : clamp01((t - t0) / (t1 - t0));
  return mix(fill, border, u) * cov;
}

vec4 image_colour(vec2 center, vec2 hs) {
  float d = sd_rounded(p - center, hs, radii);
  vec2 local = (p - rect.xy) * uv.zw / rect.zw - 0.5;
  vec2 lo = trunc(uv.xy);
  vec2 hi = lo + trunc(uv.zw) - 1.0;
  vec2 b = floor(local);
  vec2 f = local - b;
  bool pm = params.z > 0.5;
  vec4 t00 = image_texel(clamp(lo + b, lo, hi), pm);
  vec4 t10 = image_texel(clamp(lo + b + vec2(1.0, 0.0), lo, hi), pm);
  vec4 t01 = image_texel(clamp(lo + b + vec2(0.0, 1.0), lo, hi), pm);
  vec4 t11 = image_texel(clamp(lo + b + vec2(1.0, 1.0), lo, hi), pm);
  return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y) * fill.a * clamp01(0.5 - d);
}

vec4 glyph_colour(vec2 pc) {
  bool rotated = params.x != 0.0;
  float cov;
  if (uv.z > 0.0 || rotated) {
    vec2 point = rotated ? p : pc;
    vec2 span = uv.z > 0.0 ? uv.zw : rect.zw;
    vec2 local = (point - rect.xy) * span / rect.zw - 0.5;
    vec2 b = floor(local);
    vec2 f = local - b;
    vec2 at = uv.xy + b;
    cov = mix(mix(atlas_at(at), atlas_at(at + vec2(1.0, 0.0)), f.x),
              mix(atlas_at(at + vec2(0.0, 1.0)), atlas_at(at + vec2(1.0, 1.0)), f.x), f.y);
  } else {
    cov = atlas_at(uv.xy + floor(pc - rect.xy));
  }
  return fill * pow(cov, params.w);
}

// A layer texel, one per pixel of the layer; transparent black outside it.
vec4 layer_texel(vec2 at) {
  if (any(lessThan(at, vec2(0.0))) || any(greaterThanEqual(at, rect.zw))) return vec4(0.0);
  return texelFetch(images, ivec2(at), 0);
}

// A round hole: clear inside radius h.z, whole beyond h.w, at least a pixel between.
float hole_alpha(vec2 point, vec4 h) {
  if (h.w <= 0.0) return 1.0;
  return clamp01((distance(point, h.xy) - (h.z + h.w) / 2.0) / max(h.w - h.z, 1.0) + 0.5);
}

// A finished layer drawn into its parent; its clip applies here, its contents were unmasked.
vec4 layer_colour(vec2 screen) {
  vec2 at = screen - rect.xy;
  vec4 c;
  if (border.y != 0.0) {
    float a = border.y;
    vec2 q = screen - border.zw;
    at = border.zw + vec2(q.x * cos(a) + q.y * sin(a), q.y * cos(a) - q.x * sin(a)) - rect.xy;
    vec2 local = at - 0.5;
    vec2 b = floor(local);
    vec2 f = local - b;
    c = mix(mix(layer_texel(b), layer_texel(b + vec2(1.0, 0.0)), f.x),
            mix(layer_texel(b + vec2(0.0, 1.0)), layer_texel(b + vec2(1.0, 1.0)), f.x), f.y);
  } else {
    if (any(lessThan(at, vec2(0.0))) || any(greaterThanEqual(at, rect.zw))) discard;
    if (uv.z > 0.0) {
      // A retained texture stretched over a new rectangle.
      vec2 local = at * uv.zw / rect.zw - 0.5;
      vec2 b = floor(local);
      vec2 f = local - b;
      vec2 hi = uv.zw - 1.0;
      vec4 t00 = texelFetch(images, ivec2(clamp(b, vec2(0.0), hi)), 0);
      vec4 t10 = texelFetch(images, ivec2(clamp(b + vec2(1.0, 0.0), vec2(0.0), hi)), 0);
      vec4 t01 = texelFetch(images, ivec2(clamp(b + vec2(0.0, 1.0), vec2(0.0), hi)), 0);
      vec4 t11 = texelFetch(images, ivec2(clamp(b + vec2(1.0, 1.0), vec2(0.0), hi)), 0);
      c = mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
    } else {
      c = texelFetch(images, ivec2(floor(at)), 0);
    }
  }
  // An additive layer accumulated in a float texture may pass 1.
  if (params.x == 1.0) c = clamp(c, 0.0, 1.0);
  return c * fill.a * clip_alpha(screen, clip, fade) * hole_alpha(screen, radii);
}

void main() {
  float k = params.y;
  vec2 pc = gl_FragCoord.xy + proj.projection.xy;
  if (k == 8.0) {
    o = layer_colour(pc);
    return;
  }
  // Effect slots and backdrop regions cover nothing.
  if (k > 11.5) discard;
  vec2 hs = rect.zw * 0.5;
  vec2 center = rect.xy + hs;
  float s = max(params.z, 0.5);
  vec2 clip_point = p;
  vec4 col;
  if (k < 0.5) {
    col = rect_colour(center, hs, s);
  } else if (k < 1.5) {
    col = shadow_colour(center, hs);
  } else if (k > 6.5) {
    if (k > 10.5) {
      col = stop_colour(center, hs, s);
    } else if (k > 9.5) {
      col = dashed_colour(center, hs, s, pc);
    } else {
      col = image_colour(center, hs);
    }
  } else if (k > 4.5 && k < 5.5) {
    col = fill * segment(pc, radii.xy, radii.zw, params.x, params.z > 0.5);
  } else if (k > 5.5 && k < 6.5) {
    col = fill * triangle(pc, radii.xy, radii.zw, uv.xy, uint(params.x + 0.5));
  } else if (k > 2.5) {
    col = k < 3.5 ? inset_colour(center, hs) : gradient_colour(center, hs, s);
  } else {
    col = glyph_colour(pc);
    // A turned glyph clips where its pixel lies on screen.
    if (params.x != 0.0) clip_point = pc;
  }
  o = col * clip_alpha(clip_point, clip, fade);
}
#endif
