#include "Logos.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace logos {

void clearBorderBackground(QImage& image)
{
    Q_ASSERT(image.format() == QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0)
        return;

    // One detach, then raw rows: scanLine() on a non-const image checks for
    // sharing on every call.
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    auto row = [&](int y) { return reinterpret_cast<QRgb*>(bits + y * stride); };
    auto isBackground = [](QRgb p) {
        return qAlpha(p) == 0 || std::min({qRed(p), qGreen(p), qBlue(p)}) > 199;
    };

    // One byte per pixel: kSolid, kOpen (background not reached yet) or
    // kReached. The fill then reads only this map, a quarter of the picture.
    enum : uint8_t { kSolid, kOpen, kReached };
    std::vector<uint8_t> state(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb* line = row(y);
        uint8_t* out = state.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x)
            out[x] = isBackground(line[x]) ? kOpen : kSolid;
    }
    auto open = [&](int x, int y) { return state[size_t(y) * w + x] == kOpen; };

    // Span fill: the same pixels as a four-neighbour fill from every border
    // pixel, reached row by row so that memory is read in order.
    struct Seed
    {
        int x, y;
    };
    std::vector<Seed> stack;
    stack.reserve(size_t(2) * (w + h));
    for (int x = 0; x < w; ++x) {
        stack.push_back({x, 0});
        stack.push_back({x, h - 1});
    }
    for (int y = 0; y < h; ++y) {
        stack.push_back({0, y});
        stack.push_back({w - 1, y});
    }
    // Pushes one seed per run of open pixels of row y within [from, to].
    auto seedRow = [&](int y, int from, int to) {
        bool inRun = false;
        for (int x = from; x <= to; ++x) {
            const bool o = open(x, y);
            if (o && !inRun)
                stack.push_back({x, y});
            inRun = o;
        }
    };
    while (!stack.empty()) {
        const Seed seed = stack.back();
        stack.pop_back();
        if (!open(seed.x, seed.y))
            continue;
        int left = seed.x;
        while (left > 0 && open(left - 1, seed.y))
            --left;
        int right = seed.x;
        while (right < w - 1 && open(right + 1, seed.y))
            ++right;
        std::memset(state.data() + size_t(seed.y) * w + left, kReached, size_t(right - left + 1));
        if (seed.y > 0)
            seedRow(seed.y - 1, left, right);
        if (seed.y < h - 1)
            seedRow(seed.y + 1, left, right);
    }

    // Reached pixels fade with their lightness: alpha × (245 − m) / 45 for a
    // darkest channel m up to 244, none above. Reached pixels have m ≥ 200 or
    // no alpha, so a table over m = 200..244 covers every case.
    static const auto fade = [] {
        std::array<std::array<uint8_t, 256>, 45> table{};
        for (int m = 200; m <= 244; ++m)
            for (int alpha = 0; alpha < 256; ++alpha)
                table[m - 200][alpha] = uint8_t((245 - m) / 45.0 * alpha);
        return table;
    }();
    for (int y = 0; y < h; ++y) {
        QRgb* line = row(y);
        const uint8_t* mark = state.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            if (mark[x] != kReached)
                continue;
            const QRgb p = line[x];
            const int m = std::min({qRed(p), qGreen(p), qBlue(p)});
            const int alpha = qAlpha(p) == 0 || m > 244 ? 0 : fade[m - 200][qAlpha(p)];
            line[x] = (p & 0x00ffffffu) | (QRgb(alpha) << 24);
        }
    }
}

bool jpegIsWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 4)
        return true;
    const qint64 size = file.size();
    const uchar* data = file.map(0, size);
    if (!data)
        return true;
    if (data[0] != 0xFF || data[1] != 0xD8)
        return true; // not a JPEG file
    // Marker segments, each with its length, up to the first scan; inside
    // the scans a 0xFF byte is always followed by 0x00 or a restart marker,
    // so the end marker cannot appear before the picture's end.
    qint64 i = 2;
    while (i + 4 <= size && data[i] == 0xFF) {
        const uchar marker = data[i + 1];
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        const qint64 length = (qint64(data[i + 2]) << 8) | data[i + 3];
        if (marker == 0xDA)
            break;
        i += 2 + length;
    }
    for (qint64 j = i + 2; j + 1 < size; ++j)
        if (data[j] == 0xFF && data[j + 1] == 0xD9)
            return true;
    return false;
}

QImage onPlate(const QImage& logo)
{
    const int m = logo.height() / 8;
    QImage plate(logo.width() + 2 * m, logo.height() + 2 * m, QImage::Format_ARGB32_Premultiplied);
    if (plate.isNull())
        return logo;
    plate.fill(Qt::transparent);
    QPainter p(&plate);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF5, 0xF5, 0xF5));
    p.drawRoundedRect(QRectF(plate.rect()), m, m, Qt::AbsoluteSize);
    p.drawImage(QPoint(m, m), logo);
    return plate;
}

} // namespace logos
