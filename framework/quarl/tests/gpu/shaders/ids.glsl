#version 450
//! entry compute ids
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) buffer Ids { uint ids[]; };
void main() { ids[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x + 1u; }
