// An NDI sender under a name that another sender holds, as the NDI runtime
// refuses it: said once, tried again every 2 s, published once it is free.
#include "NdiSender.h"
#include "TestSender.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Filled by captureWarnings and emptied by init() before every test function and data row, so the
// sizes compared below count one row's warnings only.
QStringList g_warnings;

// Once installed, this takes the place of the previous handler: messages of other types or
// categories are dropped, not printed.
void captureWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "korvane.ndi") == 0)
        g_warnings.append(message);
}

// The frame only points at `pixels`, which must hold 8 bytes and outlive every use of the frame.
NDIlib_video_frame_v2_t tinyFrame(uint8_t* pixels)
{
    NDIlib_video_frame_v2_t frame;
    frame.xres = 2;
    frame.yres = 2;
    frame.FourCC = NDIlib_FourCC_video_type_UYVY;
    frame.p_data = pixels;
    // UYVY packs two pixels into four bytes, so a row of 2 pixels takes 4 bytes and the two rows
    // 8.
    frame.line_stride_in_bytes = 4;
    return frame;
}

} // namespace

class tst_NdiSender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qInstallMessageHandler(captureWarnings); }
    void init() { g_warnings.clear(); }
    void aTakenNameIsSaidOnceAndPublishedOnceFree();
    void theWaitEndsWithTheName_data();
    void theWaitEndsWithTheName();
};

void tst_NdiSender::aTakenNameIsSaidOnceAndPublishedOnceFree()
{
    // Created before the sender so that the name is already taken, and held by pointer so that it
    // can be freed midway.
    auto holder = std::make_unique<TestSender>(QStringLiteral("Pris"));
    QVERIFY(holder->isValid());
    NdiSender sender(false, false);
    QSignalSpy errors(&sender, &NdiSender::errorChanged);
    sender.open("Pris");
    QVERIFY(!sender.isOpen());
    QVERIFY2(sender.error().contains(QStringLiteral("« Pris »")), qPrintable(sender.error()));
    QCOMPARE(errors.count(), 1);
    uint8_t pixels[8] = {};
    const NDIlib_video_frame_v2_t frame = tinyFrame(pixels);
    QVERIFY(!sender.sendVideo(&frame));

    // A retry that meets the name taken again says nothing more.
    QTest::qWait(NdiSender::kRetryMs + 300);
    // The wait outlasts one retry period by 300 ms, so a retry has had time to fail; the count
    // still being 1 shows it stayed silent.
    QVERIFY(!sender.isOpen());
    QCOMPARE(g_warnings.size(), 1);
    QVERIFY(g_warnings.first().contains(QStringLiteral("« Pris »")));

    // A loop waiting for the sender goes on as soon as the retry gets it.
    std::atomic<bool> opened{false};
    // The wait blocks, so it runs on its own thread while this one goes on processing events in
    // the QTRY below.
    std::thread loop([&] { opened = sender.waitOpen(std::chrono::seconds(10)); });
    QElapsedTimer freed;
    freed.start();
    holder.reset();
    QTRY_VERIFY_WITH_TIMEOUT(sender.isOpen(), NdiSender::kRetryMs + 1000);
    loop.join();
    QVERIFY(opened);
    // Far below the 10 s timeout of waitOpen, so the loop was released by the opening, not by
    // running out of time.
    QVERIFY(freed.elapsed() <= NdiSender::kRetryMs + 1000);
    QVERIFY(sender.error().isEmpty());
    // One change when the error appeared, one when it was cleared.
    QCOMPARE(errors.count(), 2);
    QCOMPARE(g_warnings.size(), 1);

    NDIlib_recv_create_v3_t settings;
    const QByteArray full = TestSender::fullName(QStringLiteral("Pris")).toUtf8();
    settings.source_to_connect_to.p_ndi_name = full.constData();
    NDIlib_recv_instance_t watcher = NDIlib_recv_create_v3(&settings);
    QVERIFY(sender.sendVideo(&frame));
    NDIlib_video_frame_v2_t got;
    QCOMPARE(NDIlib_recv_capture_v3(watcher, &got, nullptr, nullptr, 1000), NDIlib_frame_type_video);
    NDIlib_recv_free_video_v2(watcher, &got);
    NDIlib_recv_destroy(watcher);
}

void tst_NdiSender::theWaitEndsWithTheName_data()
{
    QTest::addColumn<QByteArray>("next"); // the name then given; empty: closed
    QTest::addColumn<bool>("open");
    // Counts the refusal of "Pris" too: a second taken name makes 2, a free name or a close leaves
    // 1.
    QTest::addColumn<int>("warnings");
    QTest::newRow("renamed to a free name") << QByteArray("Libre") << true << 1;
    QTest::newRow("renamed to another taken name") << QByteArray("Pris aussi") << false << 2;
    QTest::newRow("closed") << QByteArray() << false << 1;
}

void tst_NdiSender::theWaitEndsWithTheName()
{
    QFETCH(QByteArray, next);
    QFETCH(bool, open);
    QFETCH(int, warnings);
    auto holder = std::make_unique<TestSender>(QStringLiteral("Pris"));
    TestSender other(QStringLiteral("Pris aussi"));
    NdiSender sender(false, false);
    sender.open("Pris");
    QVERIFY(!sender.isOpen());

    if (next.isEmpty())
        sender.close();
    else
        sender.open(next);
    QCOMPARE(sender.isOpen(), open);
    QCOMPARE(sender.error().isEmpty(), open || next.isEmpty());
    if (!sender.error().isEmpty())
        QVERIFY(sender.error().contains(QStringLiteral("« %1 »").arg(QString::fromUtf8(next))));
    QCOMPARE(g_warnings.size(), warnings);

    // The first name, freed, is no longer wanted: nothing takes it.
    holder.reset();
    QTest::qWait(NdiSender::kRetryMs + 300);
    QCOMPARE(sender.isOpen(), open);
    // Had the sender still been retrying its first name, it would hold it by now and this one
    // would be refused.
    TestSender again(QStringLiteral("Pris"));
    QVERIFY(again.isValid());
}

QTEST_MAIN(tst_NdiSender)
#include "tst_ndisender.moc"
