#version 450
//! entry vertex fill
//! entry vertex attr
//! entry vertex quads
//! entry vertex points
//! entry fragment immediate
//! entry fragment uniform_color
//! entry fragment varying
//! entry fragment length
//! entry fragment constant
layout(push_constant) uniform Immediates { vec4 color; } imm;
#ifdef QUARL_ENTRY_fill
void main() {
  vec2 p = vec2(gl_VertexIndex == 1 ? 3.0 : -1.0, gl_VertexIndex == 2 ? 3.0 : -1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
#endif
#ifdef QUARL_ENTRY_attr
layout(location = 0) in vec2 pos;
void main() { gl_Position = vec4(pos, 0.0, 1.0); }
#endif
#ifdef QUARL_ENTRY_quads
// Instance i covers pixel (i - 5) of a 40 x 25 target, rows from the top.
layout(location = 0) flat out uint instance;
void main() {
  uint i = uint(gl_InstanceIndex) - 5u;
  vec2 corner = vec2(gl_VertexIndex & 1, gl_VertexIndex >> 1);
  vec2 pixel = vec2(i % 40u, i / 40u) + corner;
  gl_Position = vec4(pixel.x / 20.0 - 1.0, 1.0 - pixel.y / 12.5, 0.0, 1.0);
  instance = uint(gl_InstanceIndex);
}
#endif
#ifdef QUARL_ENTRY_points
void main() {
  vec2 pixel = vec2(gl_VertexIndex * 2 + 1, 1) + 0.5;
  gl_Position = vec4(pixel.x / 4.0 - 1.0, 1.0 - pixel.y / 2.0, 0.0, 1.0);
#ifdef QUARL_POINTS
  gl_PointSize = 1.0;
#endif
}
#endif
#ifdef QUARL_ENTRY_immediate
layout(location = 0) out vec4 o;
void main() { o = imm.color; }
#endif
#ifdef QUARL_ENTRY_uniform_color
layout(set = 0, binding = 0) uniform Color { vec4 color; } u;
layout(location = 0) out vec4 o;
void main() { o = u.color; }
#endif
#ifdef QUARL_ENTRY_varying
layout(location = 0) flat in uint instance;
layout(location = 0) out vec4 o;
void main() { o = vec4(float(instance & 255u), float(instance >> 8), 0.0, 255.0) / 255.0; }
#endif
#ifdef QUARL_ENTRY_length
layout(set = 0, binding = 0) readonly buffer Words { uint head; uint data[]; } words;
layout(location = 0) out vec4 o;
void main() { o = vec4(float(words.data.length()), float(words.head), 0.0, 255.0) / 255.0; }
#endif
#ifdef QUARL_ENTRY_constant
layout(constant_id = 7) const float red = 0.0;
layout(constant_id = 8) const int green = 0;
layout(location = 0) out vec4 o;
void main() { o = vec4(red, float(green) / 255.0, 0.0, 1.0); }
#endif
