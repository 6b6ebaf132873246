// A picture like a camera's, for the tests and benchmarks that need what
// real pictures cost: soft colour, shapes with edges, detail at every scale
// down to the pixel, a slow pan and sensor grain that changes every frame.
// The NDI runtime's encoding, and so its decoding, costs what a picture
// holds: a flat picture decodes for about a seventh of a camera's.
// Y'CbCr in BT.709 video range; frames as UYVY or, converted, as BGRX.
// Plain C++ (the bare NDI peer uses it too); the same size and frame number
// always give the same picture.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace camera {

class MovingPicture
{
public:
    MovingPicture(int width, int height)
        : m_w(std::max(2, width & ~1)), m_h(std::max(1, height)), m_fw(m_w + 2 * kMargin), m_fh(m_h + 2 * kMargin),
          m_field(2 * size_t(m_fw) * size_t(m_fh))
    {
        build();
    }

    int width() const { return m_w; }
    int height() const { return m_h; }

    // Frame n as UYVY rows of 2 × width bytes, `stride` bytes apart.
    void drawUyvy(int64_t n, uint8_t* out, size_t stride) const
    {
        const size_t bytes = 2 * size_t(m_w);
        for (int y = 0; y < m_h; ++y) {
            withGrain(fieldRow(n, y), grainRow(n, y), out + size_t(y) * stride, bytes);
        }
    }

    // Frame n as BGRX rows of 4 × width bytes, `stride` bytes apart (the
    // same picture, converted with the BT.709 matrix; X is 255).
    void drawBgrx(int64_t n, uint8_t* out, size_t stride) const
    {
        for (int y = 0; y < m_h; ++y) {
            const uint8_t* in = fieldRow(n, y);
            const int8_t* grain = grainRow(n, y);
            uint8_t* row = out + size_t(y) * stride;
            for (int x = 0; x < m_w; ++x) {
                const size_t pair = 4 * size_t(x / 2), luma = 2 * size_t(x) + 1;
                const float yy = (float(std::clamp(in[luma] + grain[luma], 16, 240)) - 16.0f) * (255.0f / 219.0f);
                const float cb = (float(in[pair]) - 128.0f) * (255.0f / 224.0f);
                const float cr = (float(in[pair + 2]) - 128.0f) * (255.0f / 224.0f);
                row[4 * x] = byte(yy + 1.8556f * cb);
                row[4 * x + 1] = byte(yy - 0.1873f * cb - 0.4681f * cr);
                row[4 * x + 2] = byte(yy + 1.5748f * cr);
                row[4 * x + 3] = 255;
            }
        }
    }

private:
    static constexpr int kMargin = 48; // the pan's reach, in pixels each way
    static constexpr int kGrain = 1 << 16;

    struct Window
    {
        int x, y;
    };

    // A slow pan, never still, about a pixel per frame at most; x stays
    // even so that chroma pairs stay pairs.
    static Window windowOf(int64_t n)
    {
        const double t = double(n);
        const int x = kMargin + int(std::lround(0.9 * kMargin * std::sin(t * 2 * M_PI / 311)));
        const int y = kMargin + int(std::lround(0.9 * kMargin * std::sin(t * 2 * M_PI / 227 + 1)));
        return {x & ~1, y};
    }

    static uint32_t hash(uint32_t a)
    {
        a ^= a >> 16;
        a *= 0x7feb352dU;
        a ^= a >> 15;
        a *= 0x846ca68bU;
        a ^= a >> 16;
        return a;
    }

    static void withGrain(const uint8_t* __restrict in, const int8_t* __restrict grain, uint8_t* __restrict out,
                          size_t bytes)
    {
        // Blocks of a fixed length, which the compiler makes vector code.
        size_t i = 0;
        for (; i + 32 <= bytes; i += 32)
            for (size_t j = i; j < i + 32; ++j)
                out[j] = uint8_t(std::min(240, std::max(16, in[j] + grain[j])));
        for (; i < bytes; ++i)
            out[i] = uint8_t(std::min(240, std::max(16, in[i] + grain[i])));
    }

    // Row y of frame n in the field, as UYVY.
    const uint8_t* fieldRow(int64_t n, int y) const
    {
        const Window v = windowOf(n);
        return &m_field[(size_t(v.y + y) * size_t(m_fw) + size_t(v.x)) * 2];
    }

    // Each row of each frame reads the grain from a place of its own; the
    // table holds it on the luma bytes of UYVY, 0 on the chroma bytes.
    const int8_t* grainRow(int64_t n, int y) const
    {
        const uint32_t at = hash(uint32_t(n) * 0x9E3779B1U ^ uint32_t(y) * 0x85EBCA77U) % uint32_t(kGrain);
        return &m_grain[2 * size_t(at)];
    }
    static uint8_t byte(float v) { return uint8_t(std::clamp(int(v + 0.5f), 0, 255)); }

    // Value noise: a lattice of random values `cell` pixels apart, smoothly
    // interpolated; in -1..1.
    static float noise(int x, int y, int cell, uint32_t seed)
    {
        const int cx = x / cell, cy = y / cell;
        const float fx = float(x % cell) / float(cell), fy = float(y % cell) / float(cell);
        const auto at = [seed](int i, int j) {
            return float(hash(uint32_t(i) * 0x27d4eb2dU ^ uint32_t(j) * 0x165667b1U ^ seed) & 0xffff) / 32767.5f
                   - 1.0f;
        };
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const float top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * sx;
        const float bottom = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * sx;
        return top + (bottom - top) * sy;
    }

    void build()
    {
        // A few objects of their own colour, with sharp edges.
        struct Disc
        {
            float x, y, r, dy, cb, cr;
        };
        std::vector<Disc> discs;
        for (uint32_t i = 0; i < 14; ++i) {
            const uint32_t h = hash(i + 101);
            discs.push_back({float(h % uint32_t(m_fw)), float((h >> 11) % uint32_t(m_fh)),
                             float(m_h) * (0.04f + float((h >> 5) % 100) / 900.0f), float(int(h >> 24) % 90 - 45),
                             float(int(hash(h) % 60) - 30), float(int(hash(h + 1) % 60) - 30)});
        }
        const float sx = 1.0f / float(m_fw), sy = 1.0f / float(m_fh);
        for (int y = 0; y < m_fh; ++y) {
            for (int x = 0; x < m_fw; ++x) {
                // Soft light and colour over the whole picture.
                float yy = 110 + 45 * std::sin(3.1f * float(x) * sx + 1.3f) * std::cos(2.3f * float(y) * sy);
                float cb = 128 + 22 * std::sin(2.2f * float(x) * sx + 4.0f * float(y) * sy);
                float cr = 128 + 20 * std::cos(3.5f * float(x) * sx - 1.7f * float(y) * sy + 0.5f);
                for (const Disc& d : discs) {
                    const float dx = float(x) - d.x, dy = float(y) - d.y;
                    if (dx * dx + dy * dy < d.r * d.r) {
                        yy += d.dy;
                        cb += d.cb;
                        cr += d.cr;
                    }
                }
                // Texture at every scale, finer ones weaker.
                yy += 22 * noise(x, y, 37, 1) + 13 * noise(x, y, 9, 2) + 8 * noise(x, y, 3, 3);
                cb += 7 * noise(x, y, 17, 4);
                cr += 7 * noise(x, y, 17, 5);
                // UYVY: Cb of the pair before the even pixel, Cr before the odd one.
                uint8_t* at = &m_field[(size_t(y) * size_t(m_fw) + size_t(x)) * 2];
                at[0] = uint8_t(std::clamp(int((x & 1 ? cr : cb) + 0.5f), 16, 240));
                at[1] = uint8_t(std::clamp(int(yy + 0.5f), 16, 235));
            }
        }
        m_grain.assign(2 * (size_t(kGrain) + size_t(m_fw)), 0);
        for (size_t i = 1; i < m_grain.size(); i += 2) {
            const uint32_t h = hash(uint32_t(i) + 7777);
            // A sum of uniforms: near-normal, of mean 0 and spread 4 levels.
            const int g = int(h & 7) + int((h >> 3) & 7) + int((h >> 6) & 7) + int((h >> 9) & 1) - 11;
            m_grain[i] = int8_t(g);
        }
    }

    int m_w, m_h, m_fw, m_fh;
    std::vector<uint8_t> m_field; // UYVY, the margin of the pan all round

    std::vector<int8_t> m_grain;
};

} // namespace camera
