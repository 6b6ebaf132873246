// The clock face's geometry for a rectangle, written from its definition and
// not from the drawing code, so the tests check one against the other.
#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

#include <algorithm>

struct Face
{
    explicit Face(const QRectF& r)
        : f(std::min(r.height() / 2.152, r.width() / 8.3)),
          D(1.8 * f),
          s(0.17 * f),
          z(0.22 * f),
          L(r.x() + r.width() / 2 - 8.3 * f / 2),
          T(r.y() + r.height() / 2 - (D + 1.6 * z) / 2)
    {
    }
    // A face whose date, at its 8 px floor, needs `dateHeight` below the top
    // of its box: the digits shrink so that digits and date fit in r, the
    // whole centred.
    Face(const QRectF& r, double dateHeight)
        : f(std::min((r.height() - dateHeight) / 1.92, r.width() / 8.3)),
          D(1.8 * f),
          s(0.17 * f),
          z(0.22 * f),
          L(r.x() + r.width() / 2 - 8.3 * f / 2),
          T(r.y() + (r.height() - 1.92 * f - dateHeight) / 2)
    {
    }
    double f, D, s, z, L, T;

    double dateTop() const { return T + D + 0.12 * f; }

    double cell(int digit) const
    {
        const double offsets[6] = {0, 1.2, 3.05, 4.25, 6.1, 7.3};
        return L + offsets[digit] * f;
    }
    // Centre of segment 'a'..'g' of a digit.
    QPointF centre(int digit, char segment) const
    {
        const double X = cell(digit);
        const double yA = T + s / 2, yD = T + D - s / 2, yG = T + D / 2;
        const double upper = (yA + 0.22 * s + yG - 0.12 * s) / 2, lower = (yG + 0.12 * s + yD - 0.22 * s) / 2;
        switch (segment) {
        case 'a': return {X + f / 2, yA};
        case 'b': return {X + f - s / 2, upper};
        case 'c': return {X + f - s / 2, lower};
        case 'd': return {X + f / 2, yD};
        case 'e': return {X + s / 2, lower};
        case 'f': return {X + s / 2, upper};
        default: return {X + f / 2, yG};
        }
    }
    QList<QPointF> colonDots() const
    {
        QList<QPointF> dots;
        for (const double x : {L + 2.625 * f, L + 5.675 * f})
            for (const double y : {T + 0.3 * D, T + 0.7 * D})
                dots << QPointF(x, y);
        return dots;
    }
};

