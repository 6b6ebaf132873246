#version 440

// Planar 4:2:0 (I420, YV12): luma, Cb and Cr planes, chroma at half size,
// converted with colorMatrix (the frame's matrix and range).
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

layout(binding = 1) uniform sampler2D lumaPlane;
layout(binding = 2) uniform sampler2D cbPlane;
layout(binding = 3) uniform sampler2D crPlane;

void main()
{
    float y = texture(lumaPlane, texCoord).r;
    vec2 uv = vec2(texture(cbPlane, texCoord).r, texture(crPlane, texCoord).r);
    vec3 rgb = clamp((colorMatrix * vec4(y, uv, 1.0)).rgb, 0.0, 1.0);
    rgb *= texCoord.y < shade.x ? shade.y : 1.0;
    fragColor = vec4(rgb, 1.0) * qt_Opacity;
}
