#version 440

// BGRA (mode 1, straight alpha) or BGRX (mode 2, alpha ignored) in an RGBA8
// texture, as the bytes lie in memory.
layout(location = 0) in vec2 texCoord;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    mat4 colorMatrix;
    vec2 lumaSize;
    float qt_Opacity;
    int mode;
};

layout(binding = 1) uniform sampler2D picture;

void main()
{
    vec4 c = texture(picture, texCoord).bgra;
    c.a = mode == 2 ? 1.0 : c.a;
    fragColor = vec4(c.rgb * c.a, c.a) * qt_Opacity;
}
