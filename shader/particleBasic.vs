#version 330 core
// Camera-facing quads: turned by the particle's rotation and sized by its size and aspect, or,
// with motion blur, stretched along the velocity as the camera sees it.

layout(location = 0) in vec3 corner;   // unit quad corner, -0.5 .. 0.5
layout(location = 1) in vec3 position; // world position
layout(location = 2) in vec4 color;    // r, g, b, alpha
layout(location = 4) in vec4 shape;    // rotation (degrees), size, aspect, motion blur flag
layout(location = 6) in vec3 velocity; // only set with motion blur
layout(location = 10) in vec4 frame;   // texture frame: column, row, width, height

uniform mat4 modelViewProjectionMatrix;
uniform vec3 camPos;
uniform vec3 camUp;

out vec2 texCoord;
out vec4 particleColor;

// A blurred particle's streak shows this many seconds of its travel.
const float kBlurSeconds = 0.04;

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
    vec3 toCamera = camPos - position;
    float distance = length(toCamera);
    toCamera = distance > 1e-6 ? toCamera / distance : normalize(cross(AnyPerpendicular(camUp), camUp));
    vec3 right = cross(camUp, toCamera);
    right = length(right) > 1e-4 ? normalize(right) : AnyPerpendicular(toCamera);
    vec3 up = cross(toCamera, right);

    float size = shape.y;
    vec3 offset;
    vec3 streak = velocity - dot(velocity, toCamera) * toCamera;
    float speed = length(streak);
    if (shape.w > 0.5 && speed > 1e-6) {
        vec3 along = streak / speed;
        vec3 across = cross(along, toCamera);
        offset = corner.x * size * shape.z * across + corner.y * (size + speed * kBlurSeconds) * along;
    } else {
        float angle = radians(shape.x);
        vec2 c = vec2(corner.x * size * shape.z, corner.y * size);
        vec2 turned = vec2(c.x * cos(angle) - c.y * sin(angle), c.x * sin(angle) + c.y * cos(angle));
        offset = turned.x * right + turned.y * up;
    }
    gl_Position = modelViewProjectionMatrix * vec4(position + offset, 1.0);
    texCoord = FrameCoord(frame, corner.xy + 0.5);
    particleColor = color;
}
