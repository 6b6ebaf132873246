#version 440

// What differs from picture to picture comes with its vertices, the same at
// every corner: many pictures are drawn in one batch.
layout(location = 0) in vec4 qt_VertexPosition;
layout(location = 1) in vec2 qt_VertexTexCoord;
layout(location = 2) in vec4 pictureIn; // layer, luma width, shade edge, shade factor
layout(location = 3) in vec4 row0In;    // the colour matrix's first three rows
layout(location = 4) in vec4 row1In;
layout(location = 5) in vec4 row2In;
layout(location = 6) in float modeIn;
layout(location = 0) out vec2 texCoord;
layout(location = 1) flat out vec4 picture;
layout(location = 2) flat out vec4 row0;
layout(location = 3) flat out vec4 row1;
layout(location = 4) flat out vec4 row2;
layout(location = 5) flat out float mode;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
};

out gl_PerVertex { vec4 gl_Position; };

void main()
{
    texCoord = qt_VertexTexCoord;
    picture = pictureIn;
    row0 = row0In;
    row1 = row1In;
    row2 = row2In;
    mode = modeIn;
    gl_Position = qt_Matrix * qt_VertexPosition;
}
