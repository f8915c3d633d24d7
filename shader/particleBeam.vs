#version 330 core
// Beam segments from each particle to the next newer one, facing the camera. Width and colour run
// from this particle's values to the next one's. Pass 0 draws the beam at its full width, pass 1 a
// narrower core over it, which the additive blending makes brighter.

layout(location = 0) in vec3 corner;       // unit quad corner, -0.5 .. 0.5
layout(location = 1) in vec3 position;     // world position
layout(location = 2) in vec4 color;        // r, g, b, alpha
layout(location = 4) in vec4 shape;        // rotation, 2 x scale, length, half width
layout(location = 7) in vec3 nextPosition; // the next particle's world position (its own on the newest)
layout(location = 8) in vec4 nextColor;
layout(location = 9) in vec4 nextShape;    // newest flag, next 2 x scale, next length, next half width
layout(location = 10) in vec4 frame;       // texture frame: column, row, width, height

uniform mat4 modelViewProjectionMatrix;
uniform vec3 camLook;
uniform int pass;

out vec2 texCoord;
out vec4 particleColor;

// The core drawn by the second pass, as a share of the full width.
const float kCoreWidth = 0.4;

// Column and row count atlas cells from the image's left and top; the image is uploaded with its
// top row last, so rows run down from t = 1. c is the corner in 0 .. 1, (0, 0) bottom left.
vec2 FrameCoord(vec4 f, vec2 c) {
    return vec2((f.x + c.x) * f.z, 1.0 - (f.y + 1.0 - c.y) * f.w);
}

void main() {
    float t = corner.y + 0.5; // 0 at this particle, 1 at the next
    vec3 segment = nextPosition - position;
    // A segment seen end-on, or the newest particle's empty one, collapses to a line.
    vec3 side = cross(segment, camLook);
    side = length(side) > 1e-6 ? normalize(side) : vec3(0.0);
    float halfWidth = mix(shape.w * shape.y, nextShape.w * nextShape.y, t) * 0.5;
    if (pass == 1) halfWidth *= kCoreWidth;
    vec3 world = position + t * segment + corner.x * 2.0 * halfWidth * side;
    gl_Position = modelViewProjectionMatrix * vec4(world, 1.0);
    texCoord = FrameCoord(frame, vec2(corner.x + 0.5, t));
    particleColor = mix(color, nextColor, t);
}
