#version 450
//! entry vertex vs
//! entry fragment fs
// The straight-alpha pass: one triangle covers the target, and each texel of the premultiplied
// frame (the same size as the target) is written with its colour divided by its alpha.
#extension GL_EXT_samplerless_texture_functions : require

#ifdef QUARL_ENTRY_vs
void main() {
  vec2 p = vec2(gl_VertexIndex == 1 ? 3.0 : -1.0, gl_VertexIndex == 2 ? 3.0 : -1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
#endif

#ifdef QUARL_ENTRY_fs
layout(set = 0, binding = 0) uniform texture2D premultiplied;
layout(location = 0) out vec4 color;
void main() {
  vec4 c = texelFetch(premultiplied, ivec2(gl_FragCoord.xy), 0);
  color = c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0);
}
#endif
