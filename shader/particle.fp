#version 330 core
// The particle's colour and alpha, times the texture when it has one.

in vec2 texCoord;
in vec4 particleColor;

uniform sampler2D texSampler;
uniform bool useTexture;

out vec4 fragColor;

void main() {
    fragColor = useTexture ? particleColor * texture(texSampler, texCoord) : particleColor;
}
