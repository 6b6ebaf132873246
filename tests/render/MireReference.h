// A test-pattern frame drawn the plain way, step by step over a fresh
// background, to hold the generator's cheaper drawing against.
#pragma once

#include "Patterns.h"

#include <QDateTime>
#include <QList>
#include <QTest>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

// The frame rate is kept as a fraction, so 30000/1001 stands for 29.97 without rounding.
struct MireFormat
{
    int width;
    int height;
    int numerator;
    int denominator;
};

// Draws frame number n from scratch, keeping nothing between calls. The layers go background, then
// clock or moving parts and labels, then logos, so that logos cover what lies below them.
inline QImage referenceFrame(const MireFormat& format, const QString& name, const QImage& left, const QImage& right,
                             quint64 n, int kind, const QDateTime& now)
{
    const int w = format.width, h = format.height;
    QImage frame(w, h, QImage::Format_RGB32);
    frame.fill(Qt::black);
    {
        QPainter background(&frame);
        patterns::drawBackground(background, w, h, patterns::Kind(kind));
    }
    // The rate is rounded to whole frames, 30000/1001 giving 30. The minimum of 1 keeps the modulo
    // and division below from dividing by zero at very low rates.
    const int fps = std::max(1, int(std::lround(double(format.numerator) / format.denominator)));
    const int unit = h / 20;
    // At 30 frames per second n = 95 gives k = 5 and secs = 3, shown as 00:00:03:05.
    const quint64 k = n % fps, secs = n / fps;

    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (kind == int(patterns::Kind::RadioClock)) {
        patterns::drawClock(p, QRectF(0.02 * w, 0.15 * h, 0.96 * w, 0.7 * h), now);
    } else {
        // The bar starts at the left edge each second and stops short of the right one, as k never
        // reaches fps: at 1920 pixels and 30 frames its last position is 1888 * 29 / 30, about
        // 1825.
        p.fillRect(QRectF(double(k) / fps * (w - w / 60.0), 0.87 * h, w / 60.0, 0.05 * h), Qt::white);
        if (k == 0)
            p.fillRect(QRectF(w - 0.125 * h - 20, h - 0.125 * h - 20, 0.125 * h, 0.125 * h), Qt::white);
        const QString timecode = QString::asprintf("%02d:%02d:%02d:%02d", int(secs / 3600 % 24), int(secs / 60 % 60),
                                                   int(secs % 60), int(k));
        const QString rate = format.denominator == 1
                                 ? QString::number(format.numerator)
                                 : QString::number(double(format.numerator) / format.denominator, 'f', 2);
        patterns::drawLabel(p, name, QPointF(w / 2.0, 0.3 * h), unit, false);
        patterns::drawLabel(p, timecode, QPointF(w / 2.0, 0.42 * h), int(1.6 * unit), true);
        patterns::drawLabel(p, QStringLiteral("%1×%2 · %3 i/s").arg(w).arg(h).arg(rate), QPointF(w / 2.0, 0.56 * h),
                            int(0.7 * unit), false);
    }
    const double H = 0.12 * h, m = 0.02 * h;
    // A null logo is skipped, which also avoids dividing by its zero height. The width follows
    // from the fixed height H, keeping the proportions.
    if (!left.isNull())
        p.drawImage(QRectF(m, m, left.width() * H / left.height(), H), left);
    if (!right.isNull()) {
        const double rw = right.width() * H / right.height();
        p.drawImage(QRectF(w - rw - m, m, rw, H), right);
    }
    return frame;
}

// Pixels of two 32-bit pictures of one size whose channels differ by more
// than `tolerance`, and where the first of them is.
struct PixelDiff
{
    int count = 0;
    QPoint first{-1, -1};
};

// Both pictures must have 32-bit pixels, and b must be at least as large as a, because the loops
// go by a's size alone. Alpha is left out of the difference.
inline PixelDiff compareImages(const QImage& a, const QImage& b, int tolerance)
{
    PixelDiff diff;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (ra[x] == rb[x])
                continue;
            const int d = std::max({std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                                    std::abs(qBlue(ra[x]) - qBlue(rb[x]))});
            if (d > tolerance) {
                // Rows are scanned from the top, left to right, so the position kept is the
                // topmost differing pixel.
                if (diff.count++ == 0)
                    diff.first = QPoint(x, y);
            }
        }
    }
    return diff;
}

// Two logos of different shapes and colours.
inline QImage testLogo(const QColor& colour, const QSize& size)
{
    QImage logo(size, QImage::Format_ARGB32);
    logo.fill(colour);
    return logo;
}

// Rows (rate index, first five audio block lengths) of the 48 kHz cadence at
// every rate of the table, for a column of QList<int> named `samples`.
inline void addCadenceRows(const char* samples)
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QList<int>>(samples);
    QTest::newRow("25") << 0 << QList<int>(5, 1920);
    // One frame lasts 48000 * 1001 / 30000 = 1601.6 samples, so block lengths alternate to total
    // 8008 over five frames. At 59.94 it is 800.8, or 4004 over five.
    QTest::newRow("29.97") << 1 << QList<int>{1601, 1602, 1601, 1602, 1602};
    QTest::newRow("30") << 2 << QList<int>(5, 1600);
    QTest::newRow("50") << 3 << QList<int>(5, 960);
    QTest::newRow("59.94") << 4 << QList<int>{800, 801, 801, 801, 801};
    QTest::newRow("60") << 5 << QList<int>(5, 800);
}
