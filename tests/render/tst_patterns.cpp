/*
 * Paints patterns, labels and logos into images held in memory and compares chosen pixels, sizes
 * and glyphs with values worked out by hand. The table-driven tests take their input from a
 * matching data slot, so a new case is usually one more row there. Most pixel checks are exact,
 * which is why the sample points keep clear of blended edges. Pattern checks go through one helper
 * that renders on a fresh image, while the label tests set up their own painter, because the
 * painter's state is part of what they check.
 */
#include "Formats.h"
#include "Patterns.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QTextLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using patterns::Kind;

namespace {

// Takes the kind as a plain int so that a test can also pass values outside the enum, such as -1
// or 7, through the cast below.
QImage background(int w, int h, int kind)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255)); // shows what was left unpainted
    QPainter p(&image);
    patterns::drawBackground(p, w, h, Kind(kind));
    return image;
}

// Searches a square of 2 × radius + 1 pixels a side, so radius 2 covers 25 pixels. Only pure white
// counts, not a blended edge pixel. The caller must keep the whole square inside the image.
bool whiteNear(const QImage& image, int x, int y, int radius)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (image.pixel(x + dx, y + dy) == qRgb(255, 255, 255))
                return true;
    return false;
}

// Columns and rows of pixels brighter than the box's grey, inside `area`.
QRect ink(const QImage& image, const QRect& area)
{
    // Starts null, and uniting a null rectangle with a pixel gives that pixel. The result is the
    // bounding box of the bright pixels, or stays empty when there are none.
    QRect r;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) > 160)
                r |= QRect(x, y, 1, 1);
    return r;
}

} // namespace

// Qt Test runs the private slots. One whose name ends in _data is not a test: it fills the table
// for the slot of the same name, which then runs once per row.
class tst_Patterns : public QObject
{
    Q_OBJECT

private slots:
    void namesAreTheDisplayedTexts();
    void backgroundPixels_data();
    void backgroundPixels();
    void grayRampRunsFromBlackToWhite();
    void kindOutsideTablePaintsNothing();
    void labelBoxIsPaddedAndCentred_data();
    void labelBoxIsPaddedAndCentred();
    void monoLabelUsesFixedPitch();
    void cjkNamesHaveEveryGlyph_data();
    void cjkNamesHaveEveryGlyph();
    void emptyLabelStillDrawsPaddedBox();
    void loadLogo_data();
    void loadLogo();
};

void tst_Patterns::namesAreTheDisplayedTexts()
{
    // Whole lists are compared, so the order counts as well as the texts, and an added entry has
    // to be added here too.
    QCOMPARE(formats::resolutionNames(),
             QStringList({"1280×720", "1920×1080", "2560×1440", "3840×2160"}));
    QCOMPARE(formats::rateNames(),
             QStringList({"25 i/s", "29.97 i/s", "30 i/s", "50 i/s", "59.94 i/s", "60 i/s"}));
    QCOMPARE(patterns::kindNames(), QStringList({"Barres SMPTE", "Grille", "Rampe de gris", "Blanc", "Gris 50 %",
                                                 "Noir", "Horloge radio"}));
    // The rate's decimal point does not follow the locale.
    const QLocale previous;
    // French writes a decimal comma, so formatting through the default locale would give "59,94
    // i/s" here.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QCOMPARE(formats::rateNames().at(4), QStringLiteral("59.94 i/s"));
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(previous);
}

void tst_Patterns::backgroundPixels_data()
{
    // Columns come before rows, and each row must stream its values in this order and with these
    // types.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("colour");

    const QSize hd(1920, 1080);
    const int smpte = int(Kind::SmpteBars);
    const QColor top[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                           {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    const QColor middle[7] = {{0, 0, 191},   {20, 20, 20}, {191, 0, 191},  {20, 20, 20},
                              {0, 191, 191}, {20, 20, 20}, {191, 191, 191}};
    // Bars 274.29 px apart; the top band ends at 723.6, the middle at 810.
    for (int i = 0; i < 7; ++i) {
        // Middle of bar i: 137 for the first (0.5 × 274.29) and 1782 for the last (6.5 × 274.29).
        const int x = int((i + 0.5) * 1920 / 7.0);
        QTest::addRow("smpte top %d", i) << smpte << hd << QPoint(x, 400) << top[i];
        // Rows 723 and 724 lie on either side of the band limit at 723.6: the centre of row 723 is
        // at 723.5, still in the top band. Rows 809 and 810 do the same for the limit at 810.
        QTest::addRow("smpte top %d last row", i) << smpte << hd << QPoint(x, 723) << top[i];
        QTest::addRow("smpte middle %d", i) << smpte << hd << QPoint(x, 724) << middle[i];
        QTest::addRow("smpte middle %d last row", i) << smpte << hd << QPoint(x, 809) << middle[i];
    }
    // The seam is at 5 × 274.29 = 1371.4. Column 1371 is left out because both bars share it.
    QTest::newRow("smpte seam 4|5 left") << smpte << hd << QPoint(1370, 100) << top[4];
    QTest::newRow("smpte seam 4|5 right") << smpte << hd << QPoint(1372, 100) << top[5];
    // Catches widths rounded down, which would leave the last column magenta.
    QTest::newRow("smpte right edge") << smpte << hd << QPoint(1919, 100) << top[6];
    // Bottom cells 363.6, 363.6, 363.6, 436.4, 130.9, 130.9, 130.9 wide.
    const double edges[8] = {0, 363.6, 727.3, 1090.9, 1527.3, 1658.2, 1789.1, 1920};
    const QColor bottom[7] = {{0, 33, 76}, {255, 255, 255}, {50, 0, 106}, {20, 20, 20},
                              {0, 0, 0},   {20, 20, 20},    {38, 38, 38}};
    for (int i = 0; i < 7; ++i) {
        QTest::addRow("smpte bottom %d", i) << smpte << hd << QPoint(int((edges[i] + edges[i + 1]) / 2), 1000)
                                            << bottom[i];
        // Two pixels right of the cell's edge, to clear the column it shares with its neighbour:
        // cell 1 starts at 363.6 and is read at 365. Row 810 is the first of the bottom band.
        QTest::addRow("smpte bottom %d first column", i)
            << smpte << hd << QPoint(int(edges[i]) + 2, 810) << bottom[i];
    }
    QTest::newRow("smpte bottom right corner") << smpte << hd << QPoint(1919, 1079) << bottom[6];

    // Grid at 1280 × 720: grey lines every 80 px, white circle of diameter 712
    // centred horizontally, white frame and centre lines.
    const QSize grid(1280, 720);
    const int g = int(Kind::Grid);
    const QColor dark(20, 20, 20), grey(140, 140, 140), white(255, 255, 255);
    // Between the lines at x = 0 and 80 and those at y = 80 and 160, and well outside the circle.
    QTest::newRow("grid field") << g << grid << QPoint(40, 120) << dark;
    QTest::newRow("grid vertical line") << g << grid << QPoint(80, 120) << grey;
    QTest::newRow("grid horizontal line") << g << grid << QPoint(120, 160) << grey;
    // Limits the line's thickness: three pixels past x = 80 the field must be back.
    QTest::newRow("grid right of a line") << g << grid << QPoint(83, 120) << dark;
    // 640 is 8 × 80, a grid line's place too, so white here also shows that the centre line is
    // painted over the grey one. The horizontal centre, 360, falls between two grid lines.
    QTest::newRow("grid vertical centre") << g << grid << QPoint(640, 120) << white;
    QTest::newRow("grid horizontal centre") << g << grid << QPoint(120, 360) << white;
    QTest::newRow("grid frame left") << g << grid << QPoint(2, 120) << white;
    QTest::newRow("grid frame bottom") << g << grid << QPoint(120, 717) << white;
    // 40 px across and 240 px up from the centre, a distance of 243 against a radius of 356. Dark
    // here means the circle is an outline and not a filled disc.
    QTest::newRow("grid inside circle") << g << grid << QPoint(600, 120) << dark;
    QTest::newRow("grid outside circle") << g << grid << QPoint(300, 120) << dark;

    for (const QPoint at : {QPoint(0, 0), QPoint(1919, 1079), QPoint(960, 540)}) {
        QTest::addRow("white %d,%d", at.x(), at.y()) << int(Kind::White) << hd << at << white;
        // Half of 255 is 127.5; the expected value is the one rounded up.
        QTest::addRow("grey 50 %d,%d", at.x(), at.y()) << int(Kind::Gray50) << hd << at << QColor(128, 128, 128);
        QTest::addRow("black %d,%d", at.x(), at.y()) << int(Kind::Black) << hd << at << QColor(Qt::black);
        QTest::addRow("clock %d,%d", at.x(), at.y()) << int(Kind::RadioClock) << hd << at << QColor(Qt::black);
    }
}

void tst_Patterns::backgroundPixels()
{
    QFETCH(int, kind);
    QFETCH(QSize, size);
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);
    const QImage image = background(size.width(), size.height(), kind);
    QCOMPARE(QColor(image.pixel(at)), colour);

    // Every grid row renders the same picture, so these extra checks run on one row only.
    // Comparing with a QByteArray compares the tag's text, not its address.
    if (kind == int(Kind::Grid) && QTest::currentDataTag() == QByteArray("grid field")) {
        // The circle passes 318 px either side of the centre at y = 200.
        QVERIFY(whiteNear(image, 322, 200, 2));
        // At y = 200, 160 px above the centre, the half-width is √(356² − 160²) = 318, hence x =
        // 640 − 318 = 322 and 640 + 318 = 958.
        QVERIFY(whiteNear(image, 958, 200, 2));
        QVERIFY(whiteNear(image, 640, 4, 2));
        QVERIFY(whiteNear(image, 640, 716, 2));
        // Eight pixels inside each crossing and off the grid lines, so the outline must already
        // have ended.
        QCOMPARE(QColor(image.pixel(330, 200)), QColor(20, 20, 20));
        QCOMPARE(QColor(image.pixel(950, 200)), QColor(20, 20, 20));
    }
}

void tst_Patterns::grayRampRunsFromBlackToWhite()
{
    const QImage image = background(1920, 1080, int(Kind::GrayRamp));
    // The ends and the middle have a small tolerance, since a gradient sampled at pixel centres
    // need not hit 0, 128 and 255 exactly.
    QVERIFY(qGray(image.pixel(0, 500)) <= 1);
    QVERIFY(qAbs(qGray(image.pixel(960, 500)) - 128) <= 2);
    QVERIFY(qGray(image.pixel(1919, 500)) >= 254);
    // 1920 columns share 256 greys, about 7.5 columns each, so equal neighbours are fine and only
    // a step down fails.
    for (int x = 1; x < 1920; ++x)
        QVERIFY(qGray(image.pixel(x, 1000)) >= qGray(image.pixel(x - 1, 1000)));
    QCOMPARE(image.pixel(700, 0), image.pixel(700, 1079));
}

void tst_Patterns::kindOutsideTablePaintsNothing()
{
    // There are seven kinds, 0 to 6, so -1 and 7 are the nearest values outside on either side.
    // The magenta fill must survive.
    for (const int kind : {-1, 7, 1000}) {
        const QImage image = background(64, 36, kind);
        QCOMPARE(image.pixel(0, 0), qRgb(255, 0, 255));
        QCOMPARE(image.pixel(63, 35), qRgb(255, 0, 255));
    }
}

void tst_Patterns::labelBoxIsPaddedAndCentred_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("mono");
    QTest::newRow("name") << QStringLiteral("Mire 1") << 54 << false;
    QTest::newRow("timecode") << QStringLiteral("00:00:03:00") << 86 << true;
    QTest::newRow("format") << QStringLiteral("1920×1080 · 29.97 i/s") << 37 << false;
    QTest::newRow("rich text stays plain") << QStringLiteral("<b>A</b>") << 40 << false;
}

void tst_Patterns::labelBoxIsPaddedAndCentred()
{
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(bool, mono);

    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QPointF point(960, 324);
    QPainter p(&image);
    QFont before = p.font();
    // Neither this size nor the green pen is what a label uses, so the two comparisons after
    // drawLabel() show that it puts the painter's state back.
    before.setPixelSize(13);
    p.setFont(before);
    p.setPen(Qt::green);
    patterns::drawLabel(p, text, point, pixelSize, mono);
    QCOMPARE(p.font(), before);
    QCOMPARE(p.pen().color(), QColor(Qt::green));
    p.end();

    // The expected box is measured here separately: the system's fixed font for a mono label,
    // otherwise the painter's own font, in both cases bold and at the label's pixel size.
    QFont font = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : before;
    font.setPixelSize(pixelSize);
    font.setBold(true);
    const QRect bounds = QFontMetrics(font).boundingRect(text);
    const double pad = 0.3 * pixelSize;
    // The point is the horizontal middle of the text but its top edge, not its centre. At size 54
    // the padding is 16.2, so the box starts at y = 324 − 16.2 = 307.8.
    const QRectF box(point.x() - bounds.width() / 2.0 - pad, point.y() - pad, bounds.width() + 2 * pad,
                     bounds.height() + 2 * pad);

    // Black at 185/255 over white leaves 70; the box is 0.3 × size wider than
    // the text on each side.
    const QRgb boxGrey = qRgb(70, 70, 70);
    // Two pixels on either side of an edge avoid the partly covered pixels of a fractional box.
    // The smallest padding is 0.3 × 37 = 11.1, so the inner points stay clear of the letters.
    const int inside = 2;
    QCOMPARE(image.pixel(int(box.left()) + inside, int(box.center().y())), boxGrey);
    QCOMPARE(image.pixel(int(box.right()) - inside, int(box.center().y())), boxGrey);
    QCOMPARE(image.pixel(int(box.center().x()), int(box.top()) + inside), boxGrey);
    QCOMPARE(image.pixel(int(box.center().x()), int(box.bottom()) - inside), boxGrey);
    QCOMPARE(image.pixel(int(box.left()) - inside, int(box.center().y())), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(int(box.right()) + inside, int(box.center().y())), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(int(box.center().x()), int(box.top()) - inside), qRgb(255, 255, 255));

    // The white text sits in the middle of the box.
    const QRect letters = ink(image, box.toRect().adjusted(3, 3, -3, -3));
    // The searched area is 3 px smaller than the box on each side, because the white around the
    // box would count as ink too.
    QVERIFY(!letters.isEmpty());
    QVERIFY2(qAbs(letters.center().x() - point.x()) <= 0.1 * pixelSize,
             qPrintable(QString::number(letters.center().x())));
    // The slack is half the padding, so letters may overhang their measured bounds but at least
    // half the padding stays free.
    QVERIFY(letters.left() >= box.left() + pad - 0.15 * pixelSize);
    QVERIFY(letters.right() <= box.right() - pad + 0.15 * pixelSize);
    // The limit is 80 px at size 40. Read as markup, the text would leave a single "A", far
    // narrower than that.
    if (text.startsWith(QLatin1Char('<')))
        QVERIFY(letters.width() > 4 * pixelSize / 2); // the tags are drawn as characters
}

void tst_Patterns::cjkNamesHaveEveryGlyph_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bold");
    const QString japanese = QStringLiteral("東京スタジオ カメラ1");
    const QString chinese = QStringLiteral("北京演播室 摄像机二");
    QTest::newRow("Japanese") << japanese << false;
    QTest::newRow("Japanese, bold") << japanese << true;
    QTest::newRow("Chinese") << chinese << false;
    QTest::newRow("Chinese, bold") << chinese << true;
}

// Names from Japanese and Chinese sources, in the font the tiles, the
// router and the test patterns draw them with (the application's, which
// falls back per character): no character is left without a glyph, the box
// a missing one shows as.
void tst_Patterns::cjkNamesHaveEveryGlyph()
{
    QFETCH(QString, name);
    QFETCH(bool, bold);
    QFont font = QGuiApplication::font();
    font.setPixelSize(24);
    font.setBold(bold);
    QTextLayout layout(name, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    // A run holds glyphs of one font, so text that needed a fallback font comes as several runs,
    // and the failure message can name the font.
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes()) {
            // Index 0 is the glyph a font keeps for characters it does not have.
            QVERIFY2(glyph != 0, qPrintable(QStringLiteral("no glyph in %1").arg(run.rawFont().familyName())));
            ++glyphs;
        }
    }
    // Catches characters missing from the runs altogether. It holds because each character here is
    // one UTF-16 unit and gives one glyph, the space included: 11 for the Japanese name, 10 for
    // the Chinese one.
    QCOMPARE(glyphs, name.size());
}

void tst_Patterns::monoLabelUsesFixedPitch()
{
    const auto boxWidth = [](const QString& text, bool mono) {
        QImage image(1200, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        patterns::drawLabel(p, text, QPointF(600, 60), 40, mono);
        p.end();
        int w = 0;
        // Counts the box's columns along one row. The padding is 0.3 × 40 = 12, so the box starts
        // at y = 48 and row 52 crosses it above the letters, which therefore cannot break the
        // count.
        for (int x = 0; x < image.width(); ++x)
            w += image.pixel(x, 52) != qRgb(255, 255, 255) ? 1 : 0; // in the padding above the text
        return w;
    };
    const QString narrow(10, QLatin1Char('i')), wide(10, QLatin1Char('W'));
    QVERIFY(boxWidth(narrow, false) < boxWidth(wide, false) / 2);
    // Same advances: only the letters' own ink makes the boxes differ.
    QVERIFY(boxWidth(narrow, true) > boxWidth(wide, true) * 0.7);
}

void tst_Patterns::emptyLabelStillDrawsPaddedBox()
{
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    patterns::drawLabel(p, QString(), QPointF(100, 100), 50, false);
    p.end();
    // An empty text measures 0 × 0: the box is the padding alone, 30 × 30.
    QCOMPARE(image.pixel(100, 100), qRgb(70, 70, 70));
    // The padding is 0.3 × 50 = 15, so the box runs from 85 to 115 both ways. 87 and 112 are just
    // inside, 82 and 118 just outside.
    QCOMPARE(image.pixel(87, 87), qRgb(70, 70, 70));
    QCOMPARE(image.pixel(112, 112), qRgb(70, 70, 70));
    QCOMPARE(image.pixel(100, 118), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(118, 100), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(82, 100), qRgb(255, 255, 255));
}

void tst_Patterns::loadLogo_data()
{
    // Static because the rows are used after this function has returned, and the folder is deleted
    // with the object.
    static QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("logo client.png"));
    QImage picture(40, 20, QImage::Format_ARGB32);
    // Half transparent, so that loadLogo() can tell whether the alpha came through.
    picture.fill(QColor(10, 200, 30, 128));
    QVERIFY(picture.save(plain));
    QFile broken(dir.filePath(QStringLiteral("broken.png")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    // Past Qt's default allocation limit when decoded whole: read reduced.
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    // 6000 × 6000 × 4 bytes is 144 MB, which is why the picture is let go as soon as it is saved.
    QImage big(6000, 6000, QImage::Format_ARGB32);
    big.fill(QColor(10, 200, 30, 128));
    QVERIFY(big.save(huge));
    big = QImage();

    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QSize>("size");
    QTest::newRow("built-in logo") << QUrl(QStringLiteral("qrc:/qt/qml/Korvane/resources/logo.png"))
                                   << QSize(1254, 1254);
    QTest::newRow("local file") << QUrl::fromLocalFile(plain) << QSize(40, 20);
    // Has no file scheme, so isLocalFile() is false and the alpha check in loadLogo() passes this
    // row over.
    QTest::newRow("plain path") << QUrl(plain) << QSize(40, 20);
    QTest::newRow("6000 × 6000, reduced") << QUrl::fromLocalFile(huge) << QSize(2048, 2048);
    // An invalid size means that a null image is expected.
    QTest::newRow("empty") << QUrl() << QSize();
    QTest::newRow("missing file") << QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.png"))) << QSize();
    QTest::newRow("not a picture") << QUrl::fromLocalFile(broken.fileName()) << QSize();
    QTest::newRow("missing resource") << QUrl(QStringLiteral("qrc:/nothing.png")) << QSize();
}

void tst_Patterns::loadLogo()
{
    QFETCH(QUrl, url);
    QFETCH(QSize, size);
    const QImage image = patterns::loadLogo(url);
    QCOMPARE(image.isNull(), !size.isValid());
    // A null image reports 0 × 0, which is not equal to the invalid QSize() in the table, so sizes
    // are compared only where a picture is expected.
    if (size.isValid())
        QCOMPARE(image.size(), size);
    if (size.isValid() && url.isLocalFile())
        QCOMPARE(qAlpha(image.pixel(5, 5)), 128); // read as it is, not converted
}

// Creates the application object before the slots run, which the font and text calls need.
QTEST_MAIN(tst_Patterns)
#include "tst_patterns.moc"
