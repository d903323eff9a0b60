#version 450
//! entry vertex vs_full
//! entry vertex vs_window
//! entry vertex vs_shadow
//! entry fragment fs_backdrop
//! entry fragment fs_window
//! entry fragment fs_shadow
//! entry fragment fs_mask
//! entry fragment fs_blur_x
//! entry fragment fs_blur_y
// The virtual desktop: the backdrop, then each window's soft shadow and its rounded body. A shadow
// is a quarter-resolution coverage mask of the window's rounded shape, blurred by two separable
// Gaussian passes.
#extension GL_EXT_samplerless_texture_functions : require

layout(set = 0, binding = 0) uniform W {
  vec2 origin;
  vec2 size;
  vec2 out_size;
  vec2 shadow_offset;
  vec2 mask_size;
  float radius;
  float pad;
  float sigma;
  float opacity;
  vec2 unused;
} w;

const vec2 kCorners[6] =
    vec2[](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

vec4 clip_of(vec2 p) {
  return vec4(p.x / w.out_size.x * 2.0 - 1.0, 1.0 - p.y / w.out_size.y * 2.0, 0.0, 1.0);
}

#ifdef QUARL_ENTRY_vs_full
void main() {
  vec2 p = vec2(gl_VertexIndex == 1 ? 3.0 : -1.0, gl_VertexIndex == 2 ? 3.0 : -1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
#endif

#ifdef QUARL_ENTRY_vs_window
void main() { gl_Position = clip_of(w.origin + kCorners[gl_VertexIndex] * w.size); }
#endif

#ifdef QUARL_ENTRY_vs_shadow
void main() {
  gl_Position = clip_of(w.origin + w.shadow_offset - w.pad +
                        kCorners[gl_VertexIndex] * (w.size + 2.0 * w.pad));
}
#endif

#if !defined(QUARL_ENTRY_vs_full) && !defined(QUARL_ENTRY_vs_window) && \
    !defined(QUARL_ENTRY_vs_shadow)
layout(set = 0, binding = 1) uniform texture2D tex;
layout(set = 0, binding = 2) uniform sampler samp;
layout(location = 0) out vec4 out_color;

float rounded(vec2 q) {
  vec2 half_size = w.size * 0.5;
  float r = min(w.radius, min(half_size.x, half_size.y));
  vec2 d = abs(q - half_size) - half_size + r;
  return length(max(d, vec2(0.0))) + min(max(d.x, d.y), 0.0) - r;
}

float cover(vec2 q) { return clamp(0.5 - rounded(q), 0.0, 1.0); }

#ifdef QUARL_ENTRY_fs_backdrop
void main() { out_color = texelFetch(tex, ivec2(gl_FragCoord.xy), 0); }
#endif

#ifdef QUARL_ENTRY_fs_window
void main() {
  vec2 local = gl_FragCoord.xy - w.origin;
  out_color = texelFetch(tex, ivec2(floor(local)), 0) * cover(local);
}
#endif

#ifdef QUARL_ENTRY_fs_mask
void main() {
  ivec2 base = ivec2(floor(gl_FragCoord.xy)) * 4 - ivec2(w.pad);
  ivec2 size = ivec2(w.size);
  float sum = 0.0;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      ivec2 q = base + ivec2(x, y);
      if (q.x < 0 || q.y < 0 || q.x >= size.x || q.y >= size.y) continue;
      sum += texelFetch(tex, q, 0).a * cover(vec2(q) + 0.5);
    }
  }
  out_color = vec4(sum / 16.0, 0.0, 0.0, 1.0);
}
#endif

#if defined(QUARL_ENTRY_fs_blur_x) || defined(QUARL_ENTRY_fs_blur_y)
void main() {
#ifdef QUARL_ENTRY_fs_blur_x
  ivec2 step = ivec2(1, 0);
#else
  ivec2 step = ivec2(0, 1);
#endif
  float s = max(w.sigma, 0.5);
  int r = int(ceil(3.0 * s));
  ivec2 at = ivec2(gl_FragCoord.xy);
  ivec2 size = textureSize(tex, 0);
  float sum = 0.0;
  float total = 0.0;
  for (int k = -r; k <= r; ++k) {
    float weight = exp(-float(k * k) / (2.0 * s * s));
    total += weight;
    ivec2 q = at + step * k;
    // Taps outside weigh all the same, so the shadow fades towards the texture's edge.
    if (q.x >= 0 && q.y >= 0 && q.x < size.x && q.y < size.y) {
      sum += weight * texelFetch(tex, q, 0).r;
    }
  }
  out_color = vec4(sum / total, 0.0, 0.0, 1.0);
}
#endif

#ifdef QUARL_ENTRY_fs_shadow
void main() {
  vec2 m = (gl_FragCoord.xy - w.origin - w.shadow_offset + w.pad) / 4.0;
  float alpha = texture(sampler2D(tex, samp), m / w.mask_size).r * w.opacity;
  out_color = vec4(0.0, 0.0, 0.0, alpha);
}
#endif
#endif
