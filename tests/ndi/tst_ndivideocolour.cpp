// The YUV matrices of the video surface, on the codes of SMPTE 75 % bars.
#include "NdiVideoSurface.h"

#include <QTest>
#include <QVector4D>

// Checks the matrix that ndi::yuvToRgb returns for a colour space, range and picture height. Each
// data row gives one Y, Cb, Cr code triple and the RGB levels expected from it. The test maps the
// codes through the matrix and compares channel by channel, so no video frame is needed.
class tst_NdiVideoColour : public QObject
{
    Q_OBJECT

private slots:
    void barsComeBackAtTheirLevels_data();
    void barsComeBackAtTheirLevels();
};

// Qt Test pairs this with the test by the _data suffix and runs the test once per row. Column
// names and types must match the QFETCH calls there.
void tst_NdiVideoColour::barsComeBackAtTheirLevels_data()
{
    QTest::addColumn<int>("space");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("height");
    QTest::addColumn<QVector3D>("codes"); // Y, Cb, Cr as 8-bit codes
    QTest::addColumn<QVector3D>("rgb");   // the levels they stand for

    // Held as int to fit the int columns; the test casts them back to the enums.
    const int bt709 = QVideoFrameFormat::ColorSpace_BT709, bt601 = QVideoFrameFormat::ColorSpace_BT601;
    const int unset = QVideoFrameFormat::ColorSpace_Undefined;
    const int video = QVideoFrameFormat::ColorRange_Video, full = QVideoFrameFormat::ColorRange_Full;
    const int unknown = QVideoFrameFormat::ColorRange_Unknown;
    // Codes of 75 % bars in BT.709 and BT.601, video range.
    QTest::newRow("709 white") << bt709 << video << 1080 << QVector3D(180, 128, 128) << QVector3D(191, 191, 191);
    QTest::newRow("709 yellow") << bt709 << video << 1080 << QVector3D(168, 44, 136) << QVector3D(191, 191, 0);
    QTest::newRow("709 cyan") << bt709 << video << 1080 << QVector3D(145, 147, 44) << QVector3D(0, 191, 191);
    QTest::newRow("709 green") << bt709 << video << 1080 << QVector3D(134, 63, 52) << QVector3D(0, 191, 0);
    QTest::newRow("709 magenta") << bt709 << video << 1080 << QVector3D(63, 193, 204) << QVector3D(191, 0, 191);
    QTest::newRow("709 red") << bt709 << video << 1080 << QVector3D(51, 109, 212) << QVector3D(191, 0, 0);
    QTest::newRow("709 blue") << bt709 << video << 1080 << QVector3D(28, 212, 120) << QVector3D(0, 0, 191);
    // A given space must win over the height: decoded as BT.601, these codes would give about 16,
    // 211, 191 instead of 0, 191, 191.
    QTest::newRow("709 on a small picture") << bt709 << video << 360 << QVector3D(145, 147, 44) << QVector3D(0, 191, 191);
    QTest::newRow("601 yellow") << bt601 << video << 576 << QVector3D(162, 44, 142) << QVector3D(191, 191, 0);
    QTest::newRow("601 cyan") << bt601 << video << 576 << QVector3D(131, 156, 44) << QVector3D(0, 191, 191);
    QTest::newRow("601 green") << bt601 << video << 576 << QVector3D(112, 72, 58) << QVector3D(0, 191, 0);
    QTest::newRow("601 magenta") << bt601 << video << 576 << QVector3D(84, 184, 198) << QVector3D(191, 0, 191);
    QTest::newRow("601 on a large picture") << bt601 << video << 1080 << QVector3D(65, 100, 212) << QVector3D(191, 0, 0);
    // Video range: 16 is black and 235 white, whatever the matrix.
    QTest::newRow("video black") << bt709 << video << 1080 << QVector3D(16, 128, 128) << QVector3D(0, 0, 0);
    QTest::newRow("video white") << bt709 << video << 1080 << QVector3D(235, 128, 128) << QVector3D(255, 255, 255);
    QTest::newRow("unknown range is video") << bt709 << unknown << 1080 << QVector3D(235, 128, 128) << QVector3D(255, 255, 255);
    // Full range: the whole code span.
    QTest::newRow("full black") << bt709 << full << 1080 << QVector3D(0, 128, 128) << QVector3D(0, 0, 0);
    QTest::newRow("full white") << bt709 << full << 1080 << QVector3D(255, 128, 128) << QVector3D(255, 255, 255);
    // Chroma spans the whole range too: blue is about 177 + 1.856 * (32 - 128) = -1, clamped to 0.
    QTest::newRow("709 full yellow") << bt709 << full << 1080 << QVector3D(177, 32, 137) << QVector3D(191, 191, 0);
    // No colour space given: BT.601 up to 576 lines, BT.709 above.
    QTest::newRow("unset at 576 lines") << unset << video << 576 << QVector3D(131, 156, 44) << QVector3D(0, 191, 191);
    // With the row above, this brackets the switch: 576 still takes BT.601, 720 takes BT.709.
    QTest::newRow("unset at 720 lines") << unset << video << 720 << QVector3D(145, 147, 44) << QVector3D(0, 191, 191);
}

void tst_NdiVideoColour::barsComeBackAtTheirLevels()
{
    QFETCH(int, space);
    QFETCH(int, range);
    QFETCH(int, height);
    QFETCH(QVector3D, codes);
    QFETCH(QVector3D, rgb);
    const QMatrix4x4 m = ndi::yuvToRgb(QVideoFrameFormat::ColorSpace(space), QVideoFrameFormat::ColorRange(range), height);
    // The matrix works on values from 0 to 1, hence the division and the scaling back. The fourth
    // component of 1 lets its translation column apply the black and chroma offsets.
    const QVector4D out = m.map(QVector4D(codes / 255.0f, 1.0f)) * 255.0f;
    // Codes are rounded to integers, and one video-range luma step is 255/219, about 1.16 levels,
    // hence the tolerance. Clamping absorbs small undershoots: 709 yellow gives blue near -0.4.
    // The message prints the unclamped value.
    for (int c = 0; c < 3; ++c)
        QVERIFY2(qAbs(qBound(0.0f, out[c], 255.0f) - rgb[c]) <= 1.5f,
                 qPrintable(QStringLiteral("channel %1: %2 instead of %3").arg(c).arg(out[c]).arg(rgb[c])));
}

QTEST_GUILESS_MAIN(tst_NdiVideoColour)
#include "tst_ndivideocolour.moc"
