#version 440

// A packed RGB picture in an RGBA8 texture, as its bytes lie in memory:
// mode 1 BGRA, 2 BGRX, 3 RGBA, 4 RGBX (alpha straight, or ignored for X).
layout(location = 0) in vec2 texCoord;
layout(location = 1) flat in vec4 picture; // layer, luma width, shade edge, shade factor
layout(location = 2) flat in vec4 row0;    // the colour matrix's first three rows
layout(location = 3) flat in vec4 row1;
layout(location = 4) flat in vec4 row2;
layout(location = 5) flat in float mode;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
};

layout(binding = 1) uniform sampler2DArray pictures;

void main()
{
    vec4 t = texture(pictures, vec3(texCoord, picture.x));
    vec4 c = mode < 2.5 ? t.bgra : t;
    c.a = (mode == 2.0 || mode == 4.0) ? 1.0 : c.a;
    c.rgb *= texCoord.y < picture.z ? picture.w : 1.0;
    fragColor = vec4(c.rgb * c.a, c.a) * qt_Opacity;
}
