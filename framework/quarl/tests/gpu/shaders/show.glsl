#version 450
//! entry fragment show_swapped
// Shows a texture at the fragment's own texel with red and blue swapped, so a test can tell the
// shown texels from the target's.
#extension GL_EXT_samplerless_texture_functions : require
#ifdef QUARL_ENTRY_show_swapped
layout(set = 0, binding = 0) uniform texture2D shown;
layout(location = 0) out vec4 o;
void main() { o = texelFetch(shown, ivec2(gl_FragCoord.xy), 0).bgra; }
#endif
