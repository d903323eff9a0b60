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

#ifdef QUARL_ENTRY_vs
layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 radii;
layout(location = 2) in vec4 fill;
layout(location = 3) in vec4 border;
layout(location = 4) in vec4 params;
layout(location = 5) in vec4 uv;
layout(location = 6) in vec4 clip;
layout(location = 7) in uvec4 fade;

layout(location = 0) out vec2 p_out;
layout(location = 1) flat out vec4 rect_out;
layout(location = 2) flat out vec4 radii_out;
layout(location = 3) flat out vec4 fill_out;
layout(location = 4) flat out vec4 border_out;
layout(location = 5) flat out vec4 params_out;
layout(location = 6) flat out vec4 uv_out;
layout(location = 7) flat out vec4 clip_out;
layout(location = 8) flat out uvec4 fade_out;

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

void main() { base_vs(); }
#endif

#ifdef QUARL_ENTRY_fs
layout(location = 0) in vec2 p;
layout(location = 1) flat in vec4 rect;
layout(location = 2) flat in vec4 radii;
layout(location = 3) flat in vec4 fill;
layout(location = 4) flat in vec4 border;
layout(location = 5) flat in vec4 params;
layout(location = 6) flat in vec4 uv;
layout(location = 7) flat in vec4 clip;
layout(location = 8) flat in uvec4 fade;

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

void main() {
  float k = params.y;
  // Layer composites come with layers; effect slots and backdrop regions cover nothing.
  if (k == 8.0 || k > 11.5) discard;
  vec2 pc = gl_FragCoord.xy + proj.projection.xy;
  vec2 hs = rect.zw * 0.5;
  vec2 center = rect.xy + hs;
  float s = max(params.z, 0.5);
  vec2 clip_point = p;
  vec4 col;
  if (k < 0.5) {
    float d = sd_rounded(p - center, hs, radii);
    float bw = params.x;
    if (bw > 0.0) {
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
      col = border_over(fill, border, d, inner, s, bw, params.w, shrink);
    } else {
      col = fill * clamp01(0.5 - d / (2.0 * s));
    }
  } else if (k > 6.5 && k < 9.5) {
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
    col = mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y) * fill.a * clamp01(0.5 - d);
  } else if (k > 1.5 && k < 2.5) {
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
    if (rotated) clip_point = pc;
    col = fill * pow(cov, params.w);
  } else {
    // The other kinds come with their painters.
    discard;
  }
  o = col * clip_alpha(clip_point, clip, fade);
}
#endif
