#version 440

// UYVY in an RGBA8 texture, one texel per pixel pair (U, Y0, V, Y1),
// converted with colorMatrix, which carries the frame's matrix and range.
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
    // Two pairs, each sampled at its texel's centre across and filtered
    // between rows: luma is then interpolated between its own samples, and
    // chroma between the pairs.
    float x = texCoord.x * lumaSize.x - 0.5;
    float pair = floor(x * 0.5);
    float t = x - 2.0 * pair;
    float pairs = lumaSize.x * 0.5;
    vec4 a = texture(picture, vec2((pair + 0.5) / pairs, texCoord.y));
    vec4 b = texture(picture, vec2((pair + 1.5) / pairs, texCoord.y));
    float y = t < 1.0 ? mix(a.g, a.a, t) : mix(a.a, b.g, t - 1.0);
    vec2 uv = mix(a.rb, b.rb, t * 0.5);
    vec3 rgb = clamp((colorMatrix * vec4(y, uv, 1.0)).rgb, 0.0, 1.0);
    rgb *= texCoord.y < shade.x ? shade.y : 1.0;
    fragColor = vec4(rgb, 1.0) * qt_Opacity;
}
