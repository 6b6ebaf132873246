#version 440

// UYVY in an RGBA8 texture, one texel per pixel pair (U, Y0, V, Y1),
// converted with the frame's matrix and range.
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
    // Two pairs, each sampled at its texel's centre across and filtered
    // between rows: luma is then interpolated between its own samples, and
    // chroma between the pairs.
    float x = texCoord.x * picture.y - 0.5;
    float pair = floor(x * 0.5);
    float t = x - 2.0 * pair;
    float pairs = picture.y * 0.5;
    vec4 a = texture(pictures, vec3((pair + 0.5) / pairs, texCoord.y, picture.x));
    vec4 b = texture(pictures, vec3((pair + 1.5) / pairs, texCoord.y, picture.x));
    float y = t < 1.0 ? mix(a.g, a.a, t) : mix(a.a, b.g, t - 1.0);
    vec4 yuv = vec4(y, mix(a.rb, b.rb, t * 0.5), 1.0);
    vec3 rgb = clamp(vec3(dot(row0, yuv), dot(row1, yuv), dot(row2, yuv)), 0.0, 1.0);
    rgb *= texCoord.y < picture.z ? picture.w : 1.0;
    fragColor = vec4(rgb, 1.0) * qt_Opacity;
}
