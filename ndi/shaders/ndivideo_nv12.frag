#version 440

// NV12: a luma plane and a plane of interleaved Cb, Cr at half size,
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

layout(binding = 1) uniform sampler2DArray lumaPlane;
layout(binding = 2) uniform sampler2DArray chromaPlane;

void main()
{
    vec3 at = vec3(texCoord, picture.x);
    vec4 yuv = vec4(texture(lumaPlane, at).r, texture(chromaPlane, at).rg, 1.0);
    vec3 rgb = clamp(vec3(dot(row0, yuv), dot(row1, yuv), dot(row2, yuv)), 0.0, 1.0);
    rgb *= texCoord.y < picture.z ? picture.w : 1.0;
    fragColor = vec4(rgb, 1.0) * qt_Opacity;
}
