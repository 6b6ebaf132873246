#version 440

// A packed RGB picture in an RGBA8 texture, as its bytes lie in memory:
// mode 1 BGRA, 2 BGRX, 3 RGBA, 4 RGBX (alpha straight, or ignored for X).
layout(location = 0) in vec2 texCoord;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    mat4 colorMatrix;
    vec2 lumaSize;
    float qt_Opacity;
    int mode;
    vec2 shade; // above texture y shade.x, the picture darkened by shade.y
};

layout(binding = 1) uniform sampler2D picture;

void main()
{
    vec4 t = texture(picture, texCoord);
    vec4 c = mode <= 2 ? t.bgra : t;
    c.a = (mode == 2 || mode == 4) ? 1.0 : c.a;
    c.rgb *= texCoord.y < shade.x ? shade.y : 1.0;
    fragColor = vec4(c.rgb * c.a, c.a) * qt_Opacity;
}
