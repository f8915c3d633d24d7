#version 330 core
// Rectangles stretched along the particle's direction: length and width scaled by the scale, the
// long side facing the camera. Centred on the position, or ending at it and trailing behind.

layout(location = 0) in vec3 corner;    // unit quad corner, -0.5 .. 0.5
layout(location = 1) in vec3 position;  // world position
layout(location = 2) in vec4 color;     // r, g, b, alpha
layout(location = 4) in vec4 shape;     // 0 centred on the position or 1 trailing, 2 x scale, length, width
layout(location = 5) in vec3 direction; // world direction
layout(location = 10) in vec4 frame;    // texture frame: column, row, width, height

uniform mat4 modelViewProjectionMatrix;
uniform vec3 camPos;

out vec2 texCoord;
out vec4 particleColor;

// Column and row count atlas cells from the image's left and top; the image is uploaded with its
// top row last, so rows run down from t = 1. c is the corner in 0 .. 1, (0, 0) bottom left.
vec2 FrameCoord(vec4 f, vec2 c) {
    return vec2((f.x + c.x) * f.z, 1.0 - (f.y + 1.0 - c.y) * f.w);
}

vec3 AnyPerpendicular(vec3 v) {
    vec3 a = abs(v.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    return normalize(cross(a, v));
}

void main() {
    float scale = shape.y * 0.5;
    float len = shape.z * scale;
    float width = shape.w * scale;
    vec3 toCamera = camPos - position;
    toCamera = length(toCamera) > 1e-6 ? normalize(toCamera) : vec3(0.0, 0.0, 1.0);
    vec3 along = length(direction) > 1e-6 ? normalize(direction) : AnyPerpendicular(toCamera);
    vec3 side = cross(along, toCamera);
    side = length(side) > 1e-4 ? normalize(side) : AnyPerpendicular(along);
    float lengthwise = shape.x > 0.5 ? corner.y - 0.5 : corner.y;
    vec3 world = position + lengthwise * len * along + corner.x * width * side;
    gl_Position = modelViewProjectionMatrix * vec4(world, 1.0);
    texCoord = FrameCoord(frame, corner.xy + 0.5);
    particleColor = color;
}
