#version 440

// One packed picture in an RGBA8 texture, as the NDI runtime hands it over:
//   mode 0: UYVY, one texel per pixel pair (U, Y0, V, Y1); converted here
//           with colorMatrix, which carries the frame's matrix and range
//   mode 1: BGRA with straight alpha
//   mode 2: BGRX, alpha ignored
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

float lumaAt(int x, int y)
{
    vec4 pair = texelFetch(picture, ivec2(x >> 1, y), 0);
    return (x & 1) == 0 ? pair.g : pair.a;
}

void main()
{
    if (mode == 0) {
        // Bilinear on luma at full width and on chroma at half width, each
        // from its own sample positions (chroma sits on the even pixels).
        ivec2 last = ivec2(lumaSize) - 1;
        vec2 pos = texCoord * lumaSize - 0.5;
        vec2 base = floor(pos);
        vec2 f = pos - base;
        ivec2 p0 = clamp(ivec2(base), ivec2(0), last);
        ivec2 p1 = clamp(ivec2(base) + 1, ivec2(0), last);
        float y = mix(mix(lumaAt(p0.x, p0.y), lumaAt(p1.x, p0.y), f.x),
                      mix(lumaAt(p0.x, p1.y), lumaAt(p1.x, p1.y), f.x), f.y);

        ivec2 lastPair = ivec2(last.x >> 1, last.y);
        vec2 cpos = vec2(pos.x * 0.5, pos.y);
        vec2 cbase = floor(cpos);
        vec2 cf = cpos - cbase;
        ivec2 c0 = clamp(ivec2(cbase), ivec2(0), lastPair);
        ivec2 c1 = clamp(ivec2(cbase) + 1, ivec2(0), lastPair);
        vec2 uv = mix(mix(texelFetch(picture, c0, 0).rb, texelFetch(picture, ivec2(c1.x, c0.y), 0).rb, cf.x),
                      mix(texelFetch(picture, ivec2(c0.x, c1.y), 0).rb, texelFetch(picture, c1, 0).rb, cf.x), cf.y);

        vec3 rgb = clamp((colorMatrix * vec4(y, uv.x, uv.y, 1.0)).rgb, 0.0, 1.0);
        fragColor = vec4(rgb, 1.0) * qt_Opacity;
    } else {
        vec4 c = texture(picture, texCoord).bgra;
        if (mode == 2)
            c.a = 1.0;
        fragColor = vec4(c.rgb * c.a, c.a) * qt_Opacity;
    }
}
