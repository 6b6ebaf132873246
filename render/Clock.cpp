#include "Patterns.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace patterns {

namespace {

const QColor kLit(255, 26, 20, 255);
const QColor kUnlit(255, 26, 20, 18);
const QColor kGlow(255, 40, 30, 70);
const QColor kDate(255, 64, 51, 220);

// Geometry of a face of unit f whose top-left corner is (L, T).
struct Face
{
    explicit Face(const QRectF& r)
    {
        set(std::min(r.height() / 2.152, r.width() / 8.3));
        L = r.x() + r.width() / 2 - 8.3 * f / 2;
        T = r.y() + r.height() / 2 - (D + 1.6 * z) / 2;
    }
    // The face whose date line, `dateHeight` high from the top of its box,
    // fits inside r with the digits: for small faces, whose date keeps a
    // font larger than the room the face gives it.
    Face(const QRectF& r, qreal dateHeight)
    {
        set(std::max(0.0, std::min((r.height() - dateHeight) / 1.92, r.width() / 8.3)));
        L = r.x() + r.width() / 2 - 8.3 * f / 2;
        T = r.y() + (r.height() - (1.92 * f + dateHeight)) / 2;
    }
    void set(qreal unit)
    {
        f = unit;
        D = 1.8 * f;
        s = 0.17 * f;
        z = 0.22 * f;
    }
    qreal f, D, s, z, L, T;

    qreal dateTop() const { return T + D + 0.12 * f; }

    qreal yA() const { return T + s / 2; }
    qreal yD() const { return T + D - s / 2; }
    qreal yG() const { return T + D / 2; }
    qreal hLength() const { return f - 1.2 * s; }
    qreal vLength() const { return 0.9 * f - 0.84 * s; }

    // Left edge of digit cell i (0..5) and centre column of colon j (0..1).
    qreal cell(int i) const { return L + (1.2 * i + 0.65 * (i / 2)) * f; }
    qreal colon(int j) const { return L + (2.4 + 0.225 + j * 3.05) * f; }

    // Segment a..g of the cell at X, as the polygon that the face draws.
    QPolygonF segment(qreal X, int seg) const
    {
        switch (seg) {
        case 0: return hbar(X + 0.6 * s, X + f - 0.6 * s, yA(), s);
        case 1: return vbar(X + f - s / 2, yA() + 0.22 * s, yG() - 0.12 * s, s);
        case 2: return vbar(X + f - s / 2, yG() + 0.12 * s, yD() - 0.22 * s, s);
        case 3: return hbar(X + 0.6 * s, X + f - 0.6 * s, yD(), s);
        case 4: return vbar(X + s / 2, yG() + 0.12 * s, yD() - 0.22 * s, s);
        case 5: return vbar(X + s / 2, yA() + 0.22 * s, yG() - 0.12 * s, s);
        default: return hbar(X + 0.6 * s, X + f - 0.6 * s, yG(), s);
        }
    }
};

QPen glowPen(qreal s)
{
    return QPen(kGlow, 0.9 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawSegment(QPainter& p, const QPolygonF& polygon, bool lit, qreal s)
{
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    if (lit) {
        p.strokePath(path, glowPen(s));
        p.fillPath(path, kLit);
    } else {
        p.fillPath(path, kUnlit);
    }
}

void drawDot(QPainter& p, const QPointF& centre, qreal s)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kGlow);
    p.drawEllipse(centre, 0.945 * s, 0.945 * s);
    p.setBrush(kLit);
    p.drawEllipse(centre, 0.525 * s, 0.525 * s);
}

// The raster painter blends thin antialiased shapes slowly (a lit segment
// with its glow costs about as much as copying a large part of the face), so
// each thread keeps the few segment and dot pictures of its recent sizes and
// the face is composed from them. Compositing a picture drawn on transparent
// gives what drawing the shape in place gives, the shape's position rounded
// to the nearest pixel.
struct Sprites
{
    qreal f = -1;
    qreal litMargin = 0;  // room for the glow and the antialiased edge
    qreal unlitMargin = 2; // room for the antialiased edge only
    QImage litH, unlitH, litV, unlitV, dot;
    quint64 lastUse = 0;

    static QImage picture(qreal w, qreal h)
    {
        QImage image(int(std::ceil(w)), int(std::ceil(h)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }

    void build(const Face& face)
    {
        f = face.f;
        const qreal s = face.s;
        litMargin = 0.45 * s + 2;
        const qreal hl = face.hLength(), vl = face.vLength();
        const auto paint = [&](QImage& image, bool horizontal, bool lit) {
            const qreal m = lit ? litMargin : unlitMargin;
            image = horizontal ? picture(hl + 2 * m, s + 2 * m) : picture(s + 2 * m, vl + 2 * m);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            drawSegment(p, horizontal ? hbar(m, m + hl, m + s / 2, s) : vbar(m + s / 2, m, m + vl, s), lit, s);
        };
        paint(litH, true, true);
        paint(unlitH, true, false);
        paint(litV, false, true);
        paint(unlitV, false, false);
        const qreal r = 0.945 * s + 2;
        dot = picture(2 * r, 2 * r);
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        drawDot(p, QPointF(r, r), s);
    }
};

const Sprites& spritesFor(const Face& face)
{
    thread_local std::array<Sprites, 6> cache;
    thread_local quint64 uses = 0;
    ++uses;
    Sprites* oldest = &cache[0];
    for (Sprites& entry : cache) {
        if (entry.f == face.f) {
            entry.lastUse = uses;
            return entry;
        }
        if (entry.lastUse < oldest->lastUse)
            oldest = &entry;
    }
    oldest->build(face);
    oldest->lastUse = uses;
    return *oldest;
}

QPoint snapped(qreal x, qreal y)
{
    return QPoint(int(std::lround(x)), int(std::lround(y)));
}

// The face composed from pictures, in device pixels (identity transform).
void drawFaceSprites(QPainter& p, const Face& face, const int (&digits)[6])
{
    const Sprites& sprites = spritesFor(face);
    const qreal s = face.s;
    for (int i = 0; i < 6; ++i) {
        const qreal X = face.cell(i);
        const unsigned char* mask = kMasks[digits[i]];
        for (int seg = 0; seg < 7; ++seg) {
            const QPolygonF polygon = face.segment(X, seg);
            const bool horizontal = seg == 0 || seg == 3 || seg == 6;
            const bool lit = mask[seg];
            const qreal m = lit ? sprites.litMargin : sprites.unlitMargin;
            // polygon[0] is the segment's left (horizontal) or top (vertical) tip.
            if (horizontal)
                p.drawImage(snapped(polygon[0].x() - m, polygon[0].y() - s / 2 - m), lit ? sprites.litH : sprites.unlitH);
            else
                p.drawImage(snapped(polygon[0].x() - s / 2 - m, polygon[0].y() - m), lit ? sprites.litV : sprites.unlitV);
        }
    }
    const qreal r = 0.945 * s + 2;
    for (int j = 0; j < 2; ++j)
        for (const qreal cy : {face.T + 0.3 * face.D, face.T + 0.7 * face.D})
            p.drawImage(snapped(face.colon(j) - r, cy - r), sprites.dot);
}

// The face shape by shape, for painters that rotate or shear.
void drawFaceShapes(QPainter& p, const Face& face, const int (&digits)[6])
{
    for (int i = 0; i < 6; ++i) {
        const qreal X = face.cell(i);
        for (int seg = 0; seg < 7; ++seg)
            drawSegment(p, face.segment(X, seg), kMasks[digits[i]][seg], face.s);
    }
    for (int j = 0; j < 2; ++j)
        for (const qreal cy : {face.T + 0.3 * face.D, face.T + 0.7 * face.D})
            drawDot(p, QPointF(face.colon(j), cy), face.s);
}

} // namespace

QPolygonF hbar(qreal x1, qreal x2, qreal y, qreal t)
{
    const qreal m = t / 2;
    return QPolygonF({{x1, y}, {x1 + m, y - m}, {x2 - m, y - m}, {x2, y}, {x2 - m, y + m}, {x1 + m, y + m}});
}

QPolygonF vbar(qreal x, qreal y1, qreal y2, qreal t)
{
    const qreal m = t / 2;
    return QPolygonF({{x, y1}, {x + m, y1 + m}, {x + m, y2 - m}, {x, y2}, {x - m, y2 - m}, {x - m, y1 + m}});
}

QString clockDate(const QDate& date)
{
    return QLocale(QLocale::French, QLocale::France).toString(date, QStringLiteral("dddd d MMMM")).toUpper();
}

namespace {

QFont dateFont(const QFont& base, const Face& face)
{
    QFont font = base;
    font.setPixelSize(std::max(8, int(face.z)));
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.02 * face.f);
    return font;
}

// From the top of the date's box to the bottom of its letters.
qreal dateHeight(const QFont& font, QPaintDevice* device, const QString& date)
{
    const QFontMetricsF metrics(font, device);
    return metrics.ascent() + std::max<qreal>(0, metrics.tightBoundingRect(date).bottom());
}

} // namespace

void drawClock(QPainter& painter, const QRectF& rect, const QDateTime& time)
{
    Face face(rect);
    if (!(face.f > 0) || !std::isfinite(face.f))
        return;
    // The date keeps a readable font of at least 8 px. In a face too small
    // for that font the date would hang below the rectangle (and a clock
    // item shows nothing outside itself): the digits shrink to make room.
    const QString date = clockDate(time.date());
    QFont font = dateFont(painter.font(), face);
    const qreal height = dateHeight(font, painter.device(), date);
    const bool fitted = int(face.z) < 8 && face.dateTop() + height > rect.bottom() + 1;
    if (fitted) {
        face = Face(rect, height);
        if (!(face.f > 0))
            return;
        font = dateFont(painter.font(), face);
    }
    const QTime t = time.time();
    const int digits[6] = {t.hour() / 10, t.hour() % 10, t.minute() / 10, t.minute() % 10, t.second() / 10,
                           t.second() % 10};

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    // Pictures are composed in device pixels, so a scaled painter (a high
    // density screen) gets sharp pictures of the device size.
    const QTransform transform = painter.worldTransform();
    const bool uniform = transform.type() <= QTransform::TxScale && transform.m11() > 0
                         && qFuzzyCompare(transform.m11(), transform.m22());
    // Beyond some 8000 px of face the pictures would cost more memory than
    // drawing the shapes costs time.
    if (uniform && face.f * transform.m11() <= 1000) {
        painter.save();
        painter.resetTransform();
        const QRectF device = transform.mapRect(rect);
        drawFaceSprites(painter, fitted ? Face(device, height * transform.m11()) : Face(device), digits);
        painter.restore();
    } else {
        drawFaceShapes(painter, face, digits);
    }

    painter.setFont(font);
    painter.setPen(kDate);
    // Not clipped to its box: below 8 px the box is lower than the font, and
    // a clipped date would show the top of the letters only. A date wider
    // than the rectangle is narrowed to its width.
    const qreal width = QFontMetricsF(font, painter.device()).horizontalAdvance(date);
    QRectF box(rect.x(), face.dateTop(), rect.width(), 1.4 * face.z);
    if (width > rect.width()) {
        const qreal squeeze = rect.width() / width;
        painter.translate(rect.center().x(), 0);
        painter.scale(squeeze, 1);
        painter.translate(-rect.center().x(), 0);
        box.setLeft(rect.center().x() - width / 2);
        box.setWidth(width);
    }
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, date);
    painter.restore();
}

} // namespace patterns
