/*
 * Checks the clock drawn by patterns::drawClock by reading pixels back from in-memory images.
 * Tests draw through face(), work out the expected layout with faceFor(), which repeats the choice
 * between a plain face and one that leaves height for the date, and then sample the positions this
 * layout gives. Three colour tests sort pixels into lit segment, unlit segment and date ink, so
 * their thresholds must stay apart. The remaining tests look at polygon corners, the date text and
 * the state of the painter after drawing.
 */
#include "ClockGeometry.h"
#include "Patterns.h"

#include <QDateTime>
#include <QPainter>
#include <QTest>

namespace {

// Lit segments of each digit, written out independently of the drawing code.
const char* const kLitSegments[10] = {"abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg",
                                      "abcdfg"};

// The black fill matters: the colour tests below expect translucent ink blended over black. A null
// rect stands for the whole image, while a rect of its own leaves room to see what is drawn
// outside it.
QImage face(const QSize& size, const QDateTime& time, const QTransform& transform = {}, QRectF rect = {})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setTransform(transform);
    patterns::drawClock(p, rect.isNull() ? QRectF(QPointF(0, 0), QSizeF(size)) : rect, time);
    return image;
}

// An exact match, so it holds well inside a lit segment but not on its antialiased edge.
bool isLit(QRgb c) { return qRed(c) == 255 && qGreen(c) == 26 && qBlue(c) == 20; }
// (255, 26, 20) at 18/255 over black.
bool isUnlit(QRgb c) { return qRed(c) >= 14 && qRed(c) <= 22 && qGreen(c) <= 4 && qBlue(c) <= 4; }
// (255, 64, 51) at 220/255 over black, or its antialiased edges.
bool isDateInk(QRgb c) { return qRed(c) > 60 && qGreen(c) * 5 > qRed(c) && qGreen(c) * 3 < qRed(c); }

// Smallest rectangle around the pixels isDateInk accepts, empty when there are none. Full date ink
// is about (220, 55, 44): 55 × 5 = 275 is above 220 and 55 × 3 = 165 is below it. A lit segment
// (255, 26, 20) fails, as 26 × 5 = 130 is below 255.
QRect dateInk(const QImage& image)
{
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isDateInk(image.pixel(x, y)))
                r |= QRect(x, y, 1, 1);
    return r;
}

const QDateTime kThursday(QDate(2026, 12, 17), QTime(13, 7, 9));

// The face for `rect`: where the date's font sits at its 8 px floor and its
// letters would reach more than a pixel below the rectangle, the face that
// makes room for them.
Face faceFor(const QRectF& rect, const QDate& date = kThursday.date())
{
    const Face plain(rect);
    // The font size is cut to whole pixels before the comparison, so 7.9 counts as 7 and takes the
    // longer way, while 22 at f = 100 returns here.
    if (int(plain.z) >= 8)
        return plain;
    // Metrics depend on the device. A 1 × 1 image of the format used in face() gives the same
    // default font and resolution as the real drawing.
    QImage device(1, 1, QImage::Format_RGB32);
    QFont font = QPainter(&device).font();
    font.setPixelSize(8);
    font.setBold(true);
    const QFontMetricsF metrics(font, &device);
    // The tight rectangle is measured from the baseline, so its bottom is positive when letters
    // reach below it. The max keeps letters that stop above the baseline from reducing the height.
    const double height = metrics.ascent() + std::max<qreal>(0, metrics.tightBoundingRect(patterns::clockDate(date)).bottom());
    return plain.dateTop() + height > rect.bottom() + 1 ? Face(rect, height) : plain;
}

} // namespace

class tst_ClockFace : public QObject
{
    Q_OBJECT

private slots:
    void segmentPolygons();
    void digitsShowTheTime_data();
    void digitsShowTheTime();
    void faceIsCentredWithinTheRectangle_data();
    void faceIsCentredWithinTheRectangle();
    void dateLineInFrenchCapitals_data();
    void dateLineInFrenchCapitals();
    void dateLineSitsBelowTheDigits_data();
    void dateLineSitsBelowTheDigits();
    void smallClocksKeepTheirDateInside_data();
    void smallClocksKeepTheirDateInside();
    void composedFaceMatchesShapeDrawing();
    void leavesThePainterAsItWas();
};

void tst_ClockFace::segmentPolygons()
{
    // Points run clockwise on screen from the left tip. Half the thickness of 20 gives the 10 px
    // by which the edges lie off the axis and the slanted ends reach inwards.
    QCOMPARE(patterns::hbar(10, 110, 50, 20),
             QPolygonF({{10, 50}, {20, 40}, {100, 40}, {110, 50}, {100, 60}, {20, 60}}));
    QCOMPARE(patterns::vbar(50, 10, 110, 20),
             QPolygonF({{50, 10}, {60, 20}, {60, 100}, {50, 110}, {40, 100}, {40, 20}}));
}

void tst_ClockFace::digitsShowTheTime_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QTime>("time");
    // Between them the two times show every digit.
    QTest::newRow("13:07:09 width-limited, f = 100") << QSize(830, 400) << QTime(13, 7, 9);
    // The width alone would allow f = 830 / 8.3 = 100; the height allows less, and the smaller
    // value decides.
    QTest::newRow("08:24:56 height-limited, f = 46.47") << QSize(830, 100) << QTime(8, 24, 56);
    QTest::newRow("13:07:09 at 1920x1080") << QSize(1920, 1080) << QTime(13, 7, 9);
    QTest::newRow("23:59:58 small") << QSize(249, 70) << QTime(23, 59, 58);
}

void tst_ClockFace::digitsShowTheTime()
{
    QFETCH(QSize, size);
    QFETCH(QTime, time);
    const QImage image = face(size, QDateTime(QDate(2026, 12, 17), time));
    const Face geometry = faceFor(QRectF(QPointF(0, 0), QSizeF(size)));
    // The sample points below are computed from Face itself, so one size is pinned to fixed
    // numbers, such as f = 830 / 8.3 = 100.
    if (size == QSize(830, 400)) {
        QCOMPARE(geometry.f, 100.0);
        QCOMPARE(geometry.D, 180.0);
        QCOMPARE(geometry.s, 17.0);
    }

    const int digits[6] = {time.hour() / 10, time.hour() % 10, time.minute() / 10, time.minute() % 10,
                           time.second() / 10, time.second() % 10};
    for (int i = 0; i < 6; ++i) {
        // Looping over a QByteArray stops before the terminating zero. A plain string literal
        // would include it, and strchr would find that zero in any entry and report it as lit.
        for (const char segment : QByteArrayLiteral("abcdefg")) {
            const QPoint at = geometry.centre(i, segment).toPoint();
            const QRgb c = image.pixel(at);
            const bool lit = std::strchr(kLitSegments[digits[i]], segment) != nullptr;
            QVERIFY2(lit ? isLit(c) : isUnlit(c),
                     qPrintable(QStringLiteral("digit %1 (%2) segment %3 at %4,%5: %6")
                                    .arg(i).arg(digits[i]).arg(segment).arg(at.x()).arg(at.y())
                                    .arg(QColor(c).name())));
        }
    }
    for (const QPointF& dot : geometry.colonDots())
        QVERIFY(isLit(image.pixel(dot.toPoint())));
    // Between a cell and the next (0.2 f gap) there is only black, glow aside.
    const int gap = int(geometry.cell(0) + 1.1 * geometry.f);
    // 1.1 f is the middle of the gap, 0.1 f from either cell. At f = 100 that is 10 px, more than
    // the 0.45 × 17 = 7.65 px by which the centring test lets the glow spread.
    QCOMPARE(image.pixel(gap, int(geometry.T + 0.15 * geometry.D)), qRgb(0, 0, 0));
}

void tst_ClockFace::faceIsCentredWithinTheRectangle_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("height-limited 830x100") << QSize(830, 100);
    QTest::newRow("width-limited 830x400") << QSize(830, 400);
}

void tst_ClockFace::faceIsCentredWithinTheRectangle()
{
    QFETCH(QSize, size);
    const QImage image = face(size, kThursday);
    const Face geometry = faceFor(QRectF(QPointF(0, 0), QSizeF(size)));
    // Leftmost and rightmost red of the digit rows, glow included.
    int left = size.width(), right = -1;
    // Unlit segments count too, as their red is about 18. This matters on the left, where 13:07:09
    // starts with a 1 whose left segments are unlit.
    for (int y = int(geometry.T); y < int(geometry.T + geometry.D); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (qRed(image.pixel(x, y)) > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // At s = 17 the allowed spill is 0.45 × 17 + 1 = 8.65 px. If no red was found, left is still
    // the image width and right still -1, and the checks below fail.
    const double glow = 0.45 * geometry.s + 1;
    QVERIFY2(qAbs(left - geometry.L) <= glow, qPrintable(QString::number(left)));
    // The digit row is 8.3 f wide. At 830 × 100, f = 46.47 makes that 385.7 px, which leaves about
    // 222 px on either side.
    QVERIFY2(qAbs(right - (geometry.L + 8.3 * geometry.f)) <= glow, qPrintable(QString::number(right)));
    QVERIFY(qAbs((left + right) / 2.0 - size.width() / 2.0) <= 1.5);
}

void tst_ClockFace::dateLineInFrenchCapitals_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");
    QTest::newRow("thursday") << QDate(2026, 12, 17) << QStringLiteral("JEUDI 17 DÉCEMBRE");
    QTest::newRow("no leading zero") << QDate(2025, 8, 1) << QStringLiteral("VENDREDI 1 AOÛT");
    QTest::newRow("february") << QDate(2024, 2, 29) << QStringLiteral("JEUDI 29 FÉVRIER");
    QTest::newRow("sunday") << QDate(2026, 3, 8) << QStringLiteral("DIMANCHE 8 MARS");
}

void tst_ClockFace::dateLineInFrenchCapitals()
{
    QFETCH(QDate, date);
    QFETCH(QString, text);
    // Whatever the program's own locale.
    const QLocale previous;
    // With an English default, day or month names taken from the default locale would come out in
    // English and fail the comparison.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(patterns::clockDate(date), text);
    QLocale::setDefault(previous);
}

void tst_ClockFace::dateLineSitsBelowTheDigits_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("minInkHeight");
    QTest::newRow("830x400: 22 px font") << QRectF(0, 0, 830, 400) << 14;
    // Width and height both give f = 10 here, as 83 / 8.3 and as 21.52 × 46.47 / 100.
    QTest::newRow("83x21.5: 2.2 px, drawn at 8 px") << QRectF(0, 0, 83, 21.52) << 5;
    QTest::newRow("249x70: 6.6 px, drawn at 8 px") << QRectF(0, 0, 249, 70) << 5;
}

void tst_ClockFace::dateLineSitsBelowTheDigits()
{
    QFETCH(QRectF, rect);
    QFETCH(int, minInkHeight);
    // The image is 40 px taller than the rectangle, so the image edge does not cut off a date line
    // that runs past the bottom of the rectangle.
    const QImage image = face(rect.size().toSize() + QSize(0, 40), kThursday, {}, rect);
    const Face geometry = faceFor(rect);
    const QRect ink = dateInk(image);
    QVERIFY(!ink.isEmpty());
    const double top = geometry.dateTop();
    QVERIFY2(ink.top() >= top - 1, qPrintable(QString::number(ink.top())));
    // Capitals do not fill the font's ascent, so the ink may start below the top of the line, by
    // up to half the font size: 11 px for a 22 px font, 4 px at the 8 px floor.
    QVERIFY2(ink.top() <= top + std::max(8.0, geometry.z) * 0.5, qPrintable(QString::number(ink.top())));
    QVERIFY2(ink.height() >= minInkHeight, qPrintable(QString::number(ink.height())));
    // Centred, give or take the spacing after the last letter and the ink.
    QVERIFY2(qAbs(ink.center().x() - rect.center().x()) <= 2 + 0.05 * geometry.f, qPrintable(QString::number(ink.center().x())));
}

void tst_ClockFace::smallClocksKeepTheirDateInside_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QDate>("date");
    // Tiles draw their clock 0.32 times as high as wide, at least 96 wide.
    QTest::newRow("smallest tile clock") << QSizeF(96, 30.72) << QDate(2026, 9, 30);
    QTest::newRow("3x2 grid, small clock") << QSizeF(123, 39.36) << QDate(2026, 12, 17);
    QTest::newRow("height-limited") << QSizeF(83, 21.52) << QDate(2026, 12, 17);
    // The widest row, yet still under the font floor: f = 140 / 8.3 = 16.87 and the font would be
    // 0.22 × 16.87 = 3.7 px.
    QTest::newRow("longest date") << QSizeF(140, 44.8) << QDate(2026, 9, 30);
}

void tst_ClockFace::smallClocksKeepTheirDateInside()
{
    QFETCH(QSizeF, size);
    QFETCH(QDate, date);
    // Drawn with room around it: whatever leaves the rectangle shows.
    const QRectF rect(QPointF(30, 30), size);
    const QImage image = face(QSize(int(size.width()) + 60, int(size.height()) + 60), QDateTime(date, QTime(23, 59, 58)),
                              {}, rect);
    const QRect ink = dateInk(image);
    QVERIFY(!ink.isEmpty());
    // toAlignedRect rounds outwards, so a partly covered pixel row counts as inside: a height of
    // 30.72 from y = 30 ends at 60.72, and the aligned rectangle at 61.
    const QRect inside = rect.toAlignedRect();
    QVERIFY2(inside.contains(ink), qPrintable(QStringLiteral("date ink %1,%2 %3x%4 outside %5,%6 %7x%8")
                                                   .arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())
                                                   .arg(inside.x()).arg(inside.y()).arg(inside.width()).arg(inside.height())));
    // Still readable, below the digits.
    QVERIFY2(ink.height() >= 5, qPrintable(QString::number(ink.height())));
    // Lit segments, antialiased as tiny ones are: the red of the digits,
    // whose green is a tenth of it (a quarter in the date).
    int digitsBottom = -1;
    // Rows run downwards, so the last match is the lowest one. At 23:59:58 each digit has its
    // bottom segment d lit, which makes this the true lower edge of the digits.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            // Keeps the date out: 26 × 7 = 182 is below 255 for a segment, but 55 × 7 = 385 is
            // above 220 for date ink.
            if (qRed(c) > 60 && qGreen(c) * 7 < qRed(c))
                digitsBottom = y;
        }
    QVERIFY(digitsBottom > 0);
    QVERIFY2(ink.top() > digitsBottom, qPrintable(QStringLiteral("%1 %2").arg(ink.top()).arg(digitsBottom)));
}

void tst_ClockFace::composedFaceMatchesShapeDrawing()
{
    // A painter that is not uniformly scaled gets the face shape by shape;
    // the composed face must look the same, to the rounding of positions.
    const QSize size(830, 400);
    const QImage composed = face(size, QDateTime(QDate(2026, 12, 17), QTime(18, 48, 8)));
    // This scale is not uniform, yet over 400 rows it moves nothing by more than 0.0000004 px, so
    // the two pictures can be compared pixel by pixel.
    const QImage shapes = face(size, QDateTime(QDate(2026, 12, 17), QTime(18, 48, 8)),
                               QTransform::fromScale(1.0, 1.0 + 1e-9));
    qint64 total = 0;
    int far = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QRgb a = composed.pixel(x, y), b = shapes.pixel(x, y);
            // Takes the largest channel difference, so a change in one colour is not averaged away
            // by the other two.
            const int d = std::max({qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))});
            total += d;
            far += d > 128 ? 1 : 0;
        }
    // Edges move by at most half a pixel: never a pixel turned from one
    // colour to another, and little difference overall.
    const double mean = double(total) / (size.width() * size.height());
    QVERIFY2(mean < 2.0, qPrintable(QString::number(mean)));
    QCOMPARE(far, 0);
}

void tst_ClockFace::leavesThePainterAsItWas()
{
    QImage image(200, 100, QImage::Format_RGB32);
    QPainter p(&image);
    // Pen, brush and transform differ from a painter's defaults, so a reset to the defaults is
    // noticed as well as a leftover change.
    p.setPen(Qt::green);
    p.setBrush(Qt::blue);
    p.translate(3, 4);
    const QFont font = p.font();
    patterns::drawClock(p, QRectF(0, 0, 190, 90), kThursday);
    QCOMPARE(p.pen().color(), QColor(Qt::green));
    QCOMPARE(p.brush().color(), QColor(Qt::blue));
    QCOMPARE(p.font(), font);
    QCOMPARE(p.transform(), QTransform::fromTranslate(3, 4));
    // A painter on an image starts without antialiasing and this test does not switch it on, so a
    // hint found here would have been left by drawClock.
    QVERIFY(!p.testRenderHint(QPainter::Antialiasing));
}

QTEST_MAIN(tst_ClockFace)
#include "tst_clockface.moc"
