#version 450
//! entry vertex vs
//! entry fragment fs_down
//! entry fragment fs_up
// The backdrop blur's pyramid: one full-screen triangle per level. Down passes take 13 taps of the
// level above at half its resolution; up passes take a 9-tap tent of the coarser level and mix it
// with the finer one. Every tap is clamped to the site's region, so nothing outside it leaks in
// and its edges repeat instead of darkening.
#extension GL_EXT_samplerless_texture_functions : require

#ifdef QUARL_ENTRY_vs
layout(location = 0) out vec2 v_uv;
void main() {
  int vi = gl_VertexIndex;
  vec2 p = vec2(float((vi << 1) & 2), float(vi & 2));
  gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
  v_uv = vec2(p.x, 1.0 - p.y);
}
#endif

#if defined(QUARL_ENTRY_fs_down) || defined(QUARL_ENTRY_fs_up)
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform texture2D fine;
layout(set = 0, binding = 2) uniform sampler linear;
layout(set = 0, binding = 3) uniform Level {
  vec4 w;       // x: the share of the coarser level
  vec4 region;  // the site in source coordinates: min, max
  vec4 map;     // source = target x map.xy + map.zw
  vec4 place;   // the pyramid window in device pixels: origin, extent
} u;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 color;

vec4 s(vec2 at) { return textureLod(sampler2D(src, linear), clamp(at, u.region.xy, u.region.zw), 0.0); }
#endif

#ifdef QUARL_ENTRY_fs_down
void main() {
  vec2 t = 1.0 / vec2(textureSize(src, 0));
  vec2 uv = v_uv * u.map.xy + u.map.zw;
  vec4 a = s(uv + t * vec2(-2.0, -2.0));
  vec4 b = s(uv + t * vec2(0.0, -2.0));
  vec4 c = s(uv + t * vec2(2.0, -2.0));
  vec4 d = s(uv + t * vec2(-1.0, -1.0));
  vec4 e = s(uv + t * vec2(1.0, -1.0));
  vec4 f = s(uv + t * vec2(-2.0, 0.0));
  vec4 g = s(uv);
  vec4 h = s(uv + t * vec2(2.0, 0.0));
  vec4 i = s(uv + t * vec2(-1.0, 1.0));
  vec4 j = s(uv + t * vec2(1.0, 1.0));
  vec4 k = s(uv + t * vec2(-2.0, 2.0));
  vec4 l = s(uv + t * vec2(0.0, 2.0));
  vec4 m = s(uv + t * vec2(2.0, 2.0));
  color = (d + e + i + j) * 0.125 + (a + b + g + f) * 0.03125 + (b + c + h + g) * 0.03125 +
          (f + g + l + k) * 0.03125 + (g + h + m + l) * 0.03125;
}
#endif

#ifdef QUARL_ENTRY_fs_up
void main() {
  vec2 t = 1.0 / vec2(textureSize(src, 0));
  vec2 uv = v_uv * u.map.xy + u.map.zw;
  vec4 c = (4.0 * s(uv) +
            2.0 * (s(uv + vec2(t.x, 0.0)) + s(uv - vec2(t.x, 0.0)) + s(uv + vec2(0.0, t.y)) +
                   s(uv - vec2(0.0, t.y))) +
            s(uv + t) + s(uv - t) + s(uv + vec2(t.x, -t.y)) + s(uv + vec2(-t.x, t.y))) /
           16.0;
  vec4 f = textureLod(sampler2D(fine, linear), clamp(uv, u.region.xy, u.region.zw), 0.0);
  color = mix(f, c, u.w.x);
}
#endif
