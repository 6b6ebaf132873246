/*
 * Paints the test-picture backgrounds and captions, flattens names to one line and decodes logos.
 * A background covers the whole picture, so a caller paints it first and draws labels over it. The
 * two public drawing functions save and restore the painter, so the caller's pen, brush and font
 * survive. Labels draw their text as given: cleaning an outside name is a separate step for the
 * caller.
 */
#include "Patterns.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace patterns {

// The position in the list is the Kind value, so "Noir" at index 5 is Kind::Black. A new kind goes
// at the same place in both, and kKindCount follows.
QStringList kindNames()
{
    return {QStringLiteral("Barres SMPTE"), QStringLiteral("Grille"),     QStringLiteral("Rampe de gris"),
            QStringLiteral("Blanc"),        QStringLiteral("Gris 50 %"),  QStringLiteral("Noir"),
            QStringLiteral("Horloge radio")};
}

namespace {

void drawSmpteBars(QPainter& p, int w, int h)
{
    static constexpr QRgb top[7] = {qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                                    qRgb(191, 0, 191),   qRgb(191, 0, 0),   qRgb(0, 0, 191)};
    static constexpr QRgb middle[7] = {qRgb(0, 0, 191),    qRgb(20, 20, 20), qRgb(191, 0, 191),  qRgb(20, 20, 20),
                                       qRgb(0, 191, 191),  qRgb(20, 20, 20), qRgb(191, 191, 191)};
    struct Cell
    {
        double weight;
        QRgb colour;
    };
    static constexpr Cell bottom[7] = {{1.25, qRgb(0, 33, 76)},  {1.25, qRgb(255, 255, 255)}, {1.25, qRgb(50, 0, 106)},
                                       {1.5, qRgb(20, 20, 20)},  {0.45, qRgb(0, 0, 0)},       {0.45, qRgb(20, 20, 20)},
                                       {0.45, qRgb(38, 38, 38)}};

    const double bar = w / 7.0;
    // Each bar is drawn one pixel wider so no seam shows between bars.
    for (int i = 0; i < 7; ++i) {
        // Drawn left to right, so the next bar covers the extra pixel; the last one spills past
        // the picture's edge.
        p.fillRect(QRectF(i * bar, 0, bar + 1, 0.67 * h), QColor(top[i]));
        p.fillRect(QRectF(i * bar, 0.67 * h, bar + 1, 0.08 * h), QColor(middle[i]));
    }
    double x = 0;
    for (const Cell& cell : bottom) {
        // 6.6 is the sum of the seven weights, so the cells fill the width exactly. Changing a
        // weight means changing the divisor too.
        const double cw = cell.weight * w / 6.6;
        p.fillRect(QRectF(x, 0.75 * h, cw + 1, 0.25 * h), QColor(cell.colour));
        x += cw;
    }
}

void drawGrid(QPainter& p, int w, int h)
{
    p.fillRect(QRect(0, 0, w, h), QColor(20, 20, 20));
    p.setPen(QPen(QColor(140, 140, 140), std::max(h / 540.0, 1.0)));
    for (int i = 0; i <= 16; ++i) {
        // Multiplying before dividing spreads the remainder: for w = 1366 the last line lands on
        // 1366, where 16 steps of 1366 / 16 = 85 would stop at 1360.
        const int x = i * w / 16;
        p.drawLine(QLineF(x, 0, x, h));
    }
    for (int j = 0; j <= 9; ++j) {
        const int y = j * h / 9;
        p.drawLine(QLineF(0, y, w, y));
    }
    p.setPen(QPen(Qt::white, std::max(h / 270.0, 2.0)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRect(w / 2 - h / 2 + 4, 4, h - 8, h - 8));
    // At 1080 lines the pen is 4 pixels thick, so an inset of 2 puts the stroke's outer edge on
    // the picture's border.
    p.drawRect(QRectF(2, 2, w - 4, h - 4));
    p.drawLine(QLineF(w / 2.0, 0, w / 2.0, h));
    p.drawLine(QLineF(0, h / 2.0, w, h / 2.0));
}

} // namespace

void drawBackground(QPainter& painter, int w, int h, Kind kind)
{
    if (w <= 0 || h <= 0)
        return;
    painter.save();
    switch (kind) {
    case Kind::SmpteBars:
        drawSmpteBars(painter, w, h);
        break;
    case Kind::Grid:
        drawGrid(painter, w, h);
        break;
    case Kind::GrayRamp: {
        QLinearGradient ramp(0, 0, w, 0);
        ramp.setColorAt(0, Qt::black);
        ramp.setColorAt(1, Qt::white);
        painter.fillRect(QRect(0, 0, w, h), ramp);
        break;
    }
    case Kind::White:
        painter.fillRect(QRect(0, 0, w, h), Qt::white);
        break;
    case Kind::Gray50:
        painter.fillRect(QRect(0, 0, w, h), QColor(128, 128, 128));
        break;
    case Kind::Black:
    // Only the black ground is painted here; the clock face comes from drawClock.
    case Kind::RadioClock:
        painter.fillRect(QRect(0, 0, w, h), Qt::black);
        break;
    }
    painter.restore();
}

void drawLabel(QPainter& painter, const QString& text, const QPointF& point, int pixelSize, bool mono)
{
    painter.save();
    QFont font = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : painter.font();
    font.setPixelSize(std::max(1, pixelSize));
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    // Measured after setFont, because the metrics follow the painter's current font.
    const QRect bounds = painter.fontMetrics().boundingRect(text);
    // MireRenderer::nameWidth subtracts this same padding twice (0.6 of the size), so the two
    // change together.
    const double pad = 0.3 * pixelSize;
    const QRectF box(point.x() - bounds.width() / 2.0 - pad, point.y() - pad, bounds.width() + 2 * pad,
                     bounds.height() + 2 * pad);
    painter.fillRect(box, QColor(0, 0, 0, 185));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

QString oneLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // These have no width of their own, so they are dropped rather than replaced by a space.
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            continue;
        // One space per character, with no merging: "A\r\nB" becomes A, two spaces, B.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            out.append(QLatin1Char(' '));
        else
            out.append(c);
    }
    return out;
}

namespace {

// Enough to decode a picture of about 11000 × 11000 pixels whole.
constexpr int kLogoAllocationLimitMiB = 512;

} // namespace

QImage loadLogo(const QUrl& url)
{
    if (url.isEmpty())
        return {};
    QString path;
    if (url.scheme() == QLatin1String("qrc"))
        path = QLatin1Char(':') + url.path(QUrl::FullyDecoded);
    else if (url.isLocalFile())
        path = url.toLocalFile();
    else
        path = url.toString();
    // JPEG and colour PNG pictures scale while they decode, so a huge one
    // never sits in memory whole. Other kinds (grey or palette PNG, BMP...)
    // decode whole first, which may pass Qt's default allocation limit:
    // those get a second try under a higher one.
    for (const int allocationLimitMiB : {0, kLogoAllocationLimitMiB}) {
        QImageReader reader(path);
        if (allocationLimitMiB > 0)
            reader.setAllocationLimit(allocationLimitMiB);
        const QSize size = reader.size();
        const double pixels = double(size.width()) * double(size.height());
        // An unknown size counts as not reduced, so the picture is read as it is.
        const bool reduce = size.isValid() && pixels > double(kLogoMaxPixels);
        if (reduce) {
            // The square root shares the reduction between both sides: 8192 × 4096 is 8 times the
            // limit, f is about 0.354 and the result is 2896 × 1448. Truncating keeps the product
            // under the limit, and the floor of 1 keeps a very thin picture from losing a side.
            const double f = std::sqrt(double(kLogoMaxPixels) / pixels);
            reader.setScaledSize(QSize(std::max(1, int(size.width() * f)), std::max(1, int(size.height() * f))));
        }
        QImage image = reader.read();
        // Only a failed reduced read goes round again; a missing or damaged file that was not to
        // be reduced returns null at once.
        if (!image.isNull() || !reduce)
            return image;
    }
    return {};
}

} // namespace patterns
