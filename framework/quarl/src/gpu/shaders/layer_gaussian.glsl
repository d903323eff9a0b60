#version 450
//! entry vertex vs
//! entry fragment fs
// The layer blur: one full-screen triangle per pass. A pass reduces a layer by the exact average
// of the area under each target pixel, runs one axis of a Gaussian whose paired taps sample
// between two texels, or expands a reduced copy bilinearly. Only the used extent of the source
// counts: everything beyond it reads as transparent black.
#extension GL_EXT_samplerless_texture_functions : require

#ifdef QUARL_ENTRY_vs
void main() {
  int v = gl_VertexIndex;
  gl_Position = vec4(2.0 * float((v << 1) & 2) - 1.0, 2.0 * float(v & 2) - 1.0, 0.0, 1.0);
}
#endif

#ifdef QUARL_ENTRY_fs
// 0 Gaussian, 2 reduce, 3 expand.
layout(constant_id = 0) const uint MODE = 0u;
// Plus-lighter sources may exceed 1: each texel is saturated before it is filtered.
layout(constant_id = 1) const bool ADDITIVE = false;

layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler linear;
layout(set = 0, binding = 2) uniform Taps {
  vec4 config;   // used extent, pass code, tap count
  vec4 mapping;  // target position to source position
  vec4 taps[128];  // offset, weight
} u;

layout(location = 0) out vec4 color;

vec4 load(ivec2 q) {
  if (q.x < 0 || q.y < 0 || float(q.x) >= u.config.x || float(q.y) >= u.config.y) return vec4(0.0);
  vec4 t = texelFetch(source, q, 0);
  return ADDITIVE ? clamp(t, 0.0, 1.0) : t;
}

vec4 sample_at(vec2 p) {
  if (ADDITIVE) {
    vec2 b = p - 0.5;
    vec2 base = floor(b);
    vec2 f = b - base;
    ivec2 i = ivec2(base);
    vec4 top = mix(load(i), load(i + ivec2(1, 0)), f.x);
    vec4 bottom = mix(load(i + ivec2(0, 1)), load(i + ivec2(1, 1)), f.x);
    return mix(top, bottom, f.y);
  }
  vec2 edge = clamp(p + 0.5, 0.0, 1.0) * clamp(u.config.xy + 0.5 - p, 0.0, 1.0);
  vec2 size = vec2(textureSize(source, 0));
  vec2 at = clamp(p, vec2(0.5), u.config.xy - 0.5) / size;
  return textureLod(sampler2D(source, linear), at, 0.0) * edge.x * edge.y;
}

vec4 reduce(vec2 p) {
  vec2 lo = (p - 0.5) * u.mapping.xy;
  vec2 hi = (p + 0.5) * u.mapping.xy;
  ivec2 a = ivec2(floor(lo));
  ivec2 b = ivec2(ceil(hi));
  vec4 sum = vec4(0.0);
  for (int y = a.y; y < b.y; ++y) {
    float wy = max(0.0, min(hi.y, float(y + 1)) - max(lo.y, float(y)));
    for (int x = a.x; x < b.x; ++x) {
      float wx = max(0.0, min(hi.x, float(x + 1)) - max(lo.x, float(x)));
      sum += load(ivec2(x, y)) * (wx * wy);
    }
  }
  return sum / (u.mapping.x * u.mapping.y);
}

void main() {
  vec2 p = gl_FragCoord.xy;
  if (MODE == 2u) {
    color = reduce(p);
    return;
  }
  if (MODE == 3u) {
    color = sample_at(p * u.mapping.xy);
    return;
  }
  vec2 axis = u.config.z > 0.5 ? vec2(0.0, 1.0) : vec2(1.0, 0.0);
  vec4 sum = sample_at(p) * u.taps[0].y;
  int count = int(u.config.w);
  for (int t = 1; t < count; ++t) {
    vec2 d = axis * u.taps[t].x;
    sum += (sample_at(p + d) + sample_at(p - d)) * u.taps[t].y;
  }
  color = sum;
}
#endif
