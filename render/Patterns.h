// Test-picture drawing: pattern backgrounds, boxed captions, logo loading and
// the seven-segment clock face. Free functions without shared state: they run
// on any thread at once, each caller with its own painter.
#pragma once

#include <QImage>
#include <QPolygonF>
#include <QStringList>

class QDate;
class QDateTime;
class QPainter;
class QPointF;
class QRectF;
class QUrl;

namespace patterns {

enum class Kind : int {
    SmpteBars = 0,
    Grid = 1,
    GrayRamp = 2,
    White = 3,
    Gray50 = 4,
    Black = 5,
    RadioClock = 6,
};

inline constexpr int kKindCount = 7;

constexpr bool validKind(int kind) { return kind >= 0 && kind < kKindCount; }

QStringList kindNames();

// Paints the whole w × h picture; a kind outside the table paints nothing.
void drawBackground(QPainter& painter, int w, int h, Kind kind);

// White bold text on a translucent black box; the text is centred on
// point.x and the text box's top is at point.y. The text is plain, never rich.
void drawLabel(QPainter& painter, const QString& text, const QPointF& point, int pixelSize, bool mono);

// Outside text (NDI names) on one line: control characters and line breaks
// become spaces, bidirectional embeddings, overrides and isolates go.
QString oneLine(const QString& text);

// Largest logo picture kept in memory, in pixels. The screens and the test
// patterns draw logos a few hundred pixels high; a camera's or a designer's
// file is far larger, and decoding it whole would go past Qt's image
// allocation limit.
inline constexpr qint64 kLogoMaxPixels = 2048 * 2048;

// A logo file ("qrc:" URL, local file or plain path) at its own size, or
// read at a reduced size of at most kLogoMaxPixels (aspect ratio kept) when
// it is larger; a null image when there is none or it cannot be decoded.
QImage loadLogo(const QUrl& url);

// Segments a to g (top, upper right, lower right, bottom, lower left, upper
// left, middle) lit for each digit.
inline constexpr unsigned char kMasks[10][7] = {
    {1, 1, 1, 1, 1, 1, 0}, {0, 1, 1, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 0, 1}, {1, 1, 1, 1, 0, 0, 1},
    {0, 1, 1, 0, 0, 1, 1}, {1, 0, 1, 1, 0, 1, 1}, {1, 0, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 0, 0, 0},
    {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 0, 1, 1},
};

// Pointed segments: horizontal from x1 to x2 on the line y, vertical from y1
// to y2 on the column x, both t thick.
QPolygonF hbar(qreal x1, qreal x2, qreal y, qreal t);
QPolygonF vbar(qreal x, qreal y1, qreal y2, qreal t);

// The red clock face HH:MM:SS with the French date below, centred in rect.
// Drawn from scratch at every call.
void drawClock(QPainter& painter, const QRectF& rect, const QDateTime& time);

// The date line of the face, e.g. "JEUDI 17 DÉCEMBRE".
QString clockDate(const QDate& date);

} // namespace patterns
