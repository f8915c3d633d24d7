#version 330 core
// Quads lying in the plane of the particle's rotation: the first two rotation rows span the quad,
// the third is its normal (the direction of travel).

layout(location = 0) in vec3 corner;   // unit quad corner, -0.5 .. 0.5
layout(location = 1) in vec3 position; // world position
layout(location = 2) in vec4 color;    // r, g, b, alpha
layout(location = 4) in vec4 shape;    // rotation (degrees), size, aspect, motion blur flag
layout(location = 5) in vec3 row0;
layout(location = 6) in vec3 row1;     // holds the velocity instead when motion blur is on
layout(location = 7) in vec3 row2;
layout(location = 10) in vec4 frame;   // texture frame: column, row, width, height

uniform mat4 modelViewProjectionMatrix;

out vec2 texCoord;
out vec4 particleColor;

// Column and row count atlas cells from the image's left and top; the image is uploaded with its
// top row last, so rows run down from t = 1. c is the corner in 0 .. 1, (0, 0) bottom left.
vec2 FrameCoord(vec4 f, vec2 c) {
    return vec2((f.x + c.x) * f.z, 1.0 - (f.y + 1.0 - c.y) * f.w);
}

void main() {
    // The rows are orthonormal, so the second follows from the other two when it was overwritten.
    vec3 axisY = shape.w > 0.5 ? cross(row2, row0) : row1;
    float angle = radians(shape.x);
    vec2 c = vec2(corner.x * shape.y * shape.z, corner.y * shape.y);
    vec2 turned = vec2(c.x * cos(angle) - c.y * sin(angle), c.x * sin(angle) + c.y * cos(angle));
    vec3 world = position + turned.x * row0 + turned.y * axisY;
    gl_Position = modelViewProjectionMatrix * vec4(world, 1.0);
    texCoord = FrameCoord(frame, corner.xy + 0.5);
    particleColor = color;
}
