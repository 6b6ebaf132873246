// The mosaic output on the real NDI runtime, as a bare NDI peer in another
// process receives it: under its name, at the chosen size and rate, with
// the generator's bars and the peer's picture in their cells, "NO SIGNAL"
// in the cell whose source went away, and a new name after a stop used at
// the next start.
#include "AppController.h"
#include "InteropKit.h"
#include "MireGenerator.h"
#include "MosaicOutput.h"
#include "SettingsStore.h"
#include "Slot.h"
#include "VideoPictures.h"
#include "VideoScaler.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace interop;

namespace {

// The frame a peer saved with --save, as a picture.
QImage savedPicture(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> header = file.readLine().trimmed().split(' ');
    if (header.size() != 4)
        return {};
    const int w = header[1].toInt(), h = header[2].toInt(), stride = header[3].toInt();
    const QVideoFrameFormat::PixelFormat format = header[0] == "UYVY" ? QVideoFrameFormat::Format_UYVY
                                                  : header[0] == "BGRA" ? QVideoFrameFormat::Format_BGRA8888
                                                                        : QVideoFrameFormat::Format_BGRX8888;
    QVideoFrameFormat f(QSize(w, h), format);
    // What the runtime delivers: BT.709 in video range, at every size.
    f.setColorSpace(QVideoFrameFormat::ColorSpace_BT709);
    f.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(f);
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const QByteArray bytes = file.readAll();
    for (int y = 0; y < h && qsizetype(y + 1) * stride <= bytes.size(); ++y)
        std::memcpy(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0), bytes.constData() + qsizetype(y) * stride,
                    size_t(std::min(stride, frame.bytesPerLine(0))));
    frame.unmap();
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(Qt::black);
    if (!mosaic::drawVideoFrame(picture, picture.rect(), picture.rect(), frame))
        return {};
    return picture;
}

} // namespace

class tst_InteropMosaic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void peerReceivesTheGrid();
    void nameChangedAfterStopIsUsedAtTheNextStart();

private:
    // Receives `frames` frames of the mosaic in a peer; the last one saved.
    std::vector<Video> receive(const QString& name, int frames, QImage* last);

    std::unique_ptr<AppController> m_app;
    QTemporaryDir m_dir;
};

void tst_InteropMosaic::initTestCase()
{
    QVERIFY2(loopbackOnly(), "runs only inside the NDI test harness");
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova Interop Mosaic"));
    SettingsStore::instance().clear();
    m_app = std::make_unique<AppController>();
    QCOMPARE(ndi::runtime(), ndi::Runtime::Sdk);
}

void tst_InteropMosaic::cleanup()
{
    m_app->mosaic()->stop();
}

std::vector<Video> tst_InteropMosaic::receive(const QString& name, int frames, QImage* last)
{
    const QString file = m_dir.filePath(QStringLiteral("last.frame"));
    QFile::remove(file);
    PeerProcess peer({QStringLiteral("receive"), fullName(name), QStringLiteral("--frames"), QString::number(frames),
                      QStringLiteral("--seconds"), QStringLiteral("20"), QStringLiteral("--save"), file});
    // Waiting for its lines runs the event loop: the mosaic's snapshots go
    // on meanwhile.
    if (!peer.waitForWord(QStringLiteral("done"), 25000) || !peer.finished(5000)) {
        for (const PeerLine& line : peer.lines())
            qWarning() << line.words;
        return {};
    }
    if (last)
        *last = savedPicture(file);
    return videoOf(peer);
}

void tst_InteropMosaic::peerReceivesTheGrid()
{
    // Tile 0: the program's generator (75 % bars); tile 1: a peer's picture,
    // white on its left half and luma 80 on its right.
    auto* mire = qobject_cast<MireGenerator*>(m_app->mires().value(0));
    QVERIFY(mire);
    m_app->startMire(0);
    auto source = std::make_unique<PeerProcess>(
        QStringList{QStringLiteral("send"), QStringLiteral("Interop Mosaic Cam"), QStringLiteral("--size"),
                    QStringLiteral("1280x720"), QStringLiteral("--flat"), QStringLiteral("--level"),
                    QStringLiteral("80")});
    QVERIFY(source->waitForWord(QStringLiteral("ready"), 5000));
    QTRY_VERIFY_WITH_TIMEOUT(m_app->sources().contains(fullName(mire->name()))
                                 && m_app->sources().contains(fullName(QStringLiteral("Interop Mosaic Cam"))),
                             15000);
    m_app->setPreset(2, 2);
    m_app->assign(0, fullName(mire->name()));
    m_app->assign(1, fullName(QStringLiteral("Interop Mosaic Cam")));
    QTRY_VERIFY_WITH_TIMEOUT(m_app->slotAt(0)->receiver()->connected() && m_app->slotAt(1)->receiver()->connected(),
                             15000);

    MosaicOutput* out = m_app->mosaic();
    out->setName(QStringLiteral("Interop Mur"));
    out->setResolution(0);
    out->setRate(0);
    out->start();
    // The tiles keep their frames for the mosaic from its start on.
    QTRY_VERIFY_WITH_TIMEOUT(m_app->slotAt(0)->receiver()->latestFrame().isValid()
                                 && m_app->slotAt(1)->receiver()->latestFrame().isValid(),
                             5000);

    // The bars in cell 0, below the name band, within 4 levels of 191 and 0
    // as a tile shows them: on their way they went through the runtime's
    // compression twice (the generator's stream and the mosaic's), but
    // through its colour encoding once only, the mosaic being UYVY.
    const std::vector<double> halves{0.5, 0.5};
    const QRectF bars = mosaic::fitRect(mosaic::cellRect(0, 0, halves, halves, 1280, 720), QSizeF(16, 9));
    const auto barsOff = [&](const QImage& p) {
        QList<int> off;
        for (int bar = 0; bar < 7; ++bar) {
            const QPoint at(int(bars.left() + (bar + 0.5) * bars.width() / 7), int(bars.top() + 0.2 * bars.height()));
            off << (p.isNull() ? 255 : pictures::distance(p.pixel(at), pictures::bar75(bar)));
        }
        return off;
    };
    QImage picture;
    const std::vector<Video> video = receive(QStringLiteral("Interop Mur"), 25, &picture);
    QCOMPARE(int(video.size()), 25);
    for (const Video& v : video) {
        QCOMPARE(v.width, 1280);
        QCOMPARE(v.height, 720);
        QCOMPARE(v.rateN, 25);
        QCOMPARE(v.rateD, 1);
    }
    const QList<int> off = barsOff(picture);
    qInfo() << "levels off per bar:" << off;
    QVERIFY2(*std::max_element(off.begin(), off.end()) <= 4, qPrintable(QDebug::toString(off)));
    // The peer's picture in cell 1: white, then grey of luma 80 (74 in RGB).
    const QRectF cam = mosaic::fitRect(mosaic::cellRect(1, 0, halves, halves, 1280, 720), QSizeF(16, 9));
    const int y = int(cam.center().y());
    QVERIFY(pictures::distance(picture.pixel(int(cam.left() + 0.25 * cam.width()), y), qRgb(255, 255, 255)) <= 4);
    QVERIFY(pictures::distance(picture.pixel(int(cam.left() + 0.75 * cam.width()), y), qRgb(74, 74, 74)) <= 4);
    QCOMPARE(pictures::redPixels(picture, cam.adjusted(40, 40, -40, -40)), 0);

    // The peer's source goes: "NO SIGNAL" in its cell.
    source.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!m_app->slotAt(1)->receiver()->connected(), 10000);
    QVERIFY(!receive(QStringLiteral("Interop Mur"), 25, &picture).empty());
    QVERIFY(pictures::redPixels(picture, cam.adjusted(40, 40, -40, -40)) > 100);
    out->stop();
}

void tst_InteropMosaic::nameChangedAfterStopIsUsedAtTheNextStart()
{
    MosaicOutput* out = m_app->mosaic();
    out->setName(QStringLiteral("Interop Mur A"));
    out->start();
    out->setName(QStringLiteral("Interop Mur B")); // ignored while running
    QCOMPARE(int(receive(QStringLiteral("Interop Mur A"), 3, nullptr).size()), 3);
    out->stop();
    out->setName(QStringLiteral("Interop Mur B"));
    out->start();
    QCOMPARE(int(receive(QStringLiteral("Interop Mur B"), 3, nullptr).size()), 3);
    out->stop();
}

QTEST_MAIN(tst_InteropMosaic)

#include "tst_interop_mosaic.moc"
