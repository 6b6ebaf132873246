#include "AppController.h"
#include "Logos.h"
#include "SettingsStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// A 9 × 9 picture: a background colour at the border, a dark ring from 2 to
// 6 and, inside it, an enclosed white centre.
QImage ringOn(QColor background, int alpha = 255)
{
    QImage image(9, 9, QImage::Format_ARGB32);
    background.setAlpha(alpha);
    image.fill(background);
    for (int y = 2; y <= 6; ++y)
        for (int x = 2; x <= 6; ++x)
            image.setPixelColor(x, y, (x == 2 || x == 6 || y == 2 || y == 6) ? QColor(20, 20, 20) : Qt::white);
    return image;
}

QString writeImage(const QString& path, const QImage& image)
{
    image.save(path);
    return path;
}

QString logoFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/logos");
}

} // namespace

class tst_Logos : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void borderBackgroundBecomesTransparent_data();
    void borderBackgroundBecomesTransparent();
    void transparentBorderLetsTheFillThrough();
    void plateAddsAnEighthOfTheHeight();
    void titleStyleIsClamped();
    void storingALogoKeepsACopy();
    void aNewPictureUnderTheSameNameGetsANewUrl();
    void aFailedOrSelfReplacementKeepsTheLogo();
    void aFileThatIsNoLogoKeepsTheLogo_data();
    void aFileThatIsNoLogoKeepsTheLogo();
    void aHugePictureIsStoredAndDrawnReduced();
    void transparentVersionIsCachedAndRenewed();
    void badLogoInputChangesNothing();
};

void tst_Logos::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
}

void tst_Logos::init()
{
    SettingsStore::instance().clear();
    QDir(logoFolder()).removeRecursively();
}

void tst_Logos::borderBackgroundBecomesTransparent_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<int>("borderAlpha"); // what the background around the ring gets

    QTest::newRow("white") << QColor(255, 255, 255) << 0;
    QTest::newRow("250 grey") << QColor(250, 250, 250) << 0;
    QTest::newRow("220 grey keeps 141") << QColor(220, 220, 220) << 141;
    QTest::newRow("200 keeps all") << QColor(200, 200, 200) << 255;
    QTest::newRow("199 is not background") << QColor(199, 255, 255) << 255;
}

void tst_Logos::borderBackgroundBecomesTransparent()
{
    QFETCH(QColor, background);
    QFETCH(int, borderAlpha);
    QImage image = ringOn(background);
    logos::clearBorderBackground(image);
    QCOMPARE(qAlpha(image.pixel(0, 0)), borderAlpha);
    QCOMPARE(qAlpha(image.pixel(8, 4)), borderAlpha);
    QCOMPARE(qAlpha(image.pixel(1, 1)), borderAlpha);
    QCOMPARE(QColor(image.pixel(0, 0)).rgb() & 0xffffff, background.rgb() & 0xffffff); // colour kept
    QCOMPARE(qAlpha(image.pixel(4, 4)), 255);  // enclosed white stays
    QCOMPARE(qAlpha(image.pixel(2, 2)), 255);  // the design itself
}

void tst_Logos::transparentBorderLetsTheFillThrough()
{
    // Dark top and bottom rows; the middle row, left to right: transparent
    // (border), light, dark, light (enclosed), dark, light half-transparent
    // (border).
    QImage image(6, 3, QImage::Format_ARGB32);
    image.fill(qRgba(10, 10, 10, 255));
    image.setPixel(0, 1, qRgba(0, 0, 0, 0));
    image.setPixel(1, 1, qRgba(250, 250, 250, 255));
    image.setPixel(3, 1, qRgba(250, 250, 250, 255));
    image.setPixel(5, 1, qRgba(230, 230, 230, 100));
    logos::clearBorderBackground(image);
    QCOMPARE(qAlpha(image.pixel(0, 1)), 0);
    QCOMPARE(qAlpha(image.pixel(1, 1)), 0); // reached through the transparent pixel
    QCOMPARE(qAlpha(image.pixel(2, 1)), 255);
    QCOMPARE(qAlpha(image.pixel(3, 1)), 255); // enclosed
    QCOMPARE(qAlpha(image.pixel(5, 1)), int(15 / 45.0 * 100));
}

void tst_Logos::plateAddsAnEighthOfTheHeight()
{
    QImage logo(400, 200, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    const QImage plate = logos::onPlate(logo);
    QCOMPARE(plate.size(), QSize(450, 250));
    QCOMPARE(qAlpha(plate.pixel(0, 0)), 0);                       // rounded corner
    QCOMPARE(QColor(plate.pixel(12, 125)), QColor(0xF5, 0xF5, 0xF5)); // plate
    QCOMPARE(QColor(plate.pixel(225, 125)), QColor(Qt::red));
}

void tst_Logos::titleStyleIsClamped()
{
    AppController app;
    QSignalSpy brand(&app, &AppController::brandChanged);
    app.setTitleSize(10);
    app.setTitleWeight(9);
    app.setTitleTracking(-3);
    QCOMPARE(app.titleSize(), 20.0);
    QCOMPARE(app.titleWeight(), 5);
    QCOMPARE(app.titleTracking(), 0.0);
    QCOMPARE(brand.count(), 2); // tracking was already 0
    app.setTitleColor(QColor(1, 2, 3, 4));
    QCOMPARE(SettingsStore::instance().value(QStringLiteral("brand/titleColor")).value<QColor>(), QColor(1, 2, 3, 4));

    brand.clear();
    app.resetTitleStyle();
    QCOMPARE(brand.count(), 3);
    app.setTitleSize(50);
    brand.clear();
    app.resetTitleStyle();
    QCOMPARE(brand.count(), 1);
}

void tst_Logos::storingALogoKeepsACopy()
{
    QTemporaryDir dir;
    const QString chosen = writeImage(dir.filePath(QStringLiteral("Logo Client.PNG")), ringOn(Qt::white));
    AppController app;
    QSignalSpy brand(&app, &AppController::brandChanged);
    app.setClientLogo(QUrl::fromLocalFile(chosen));
    QCOMPARE(brand.count(), 1);
    const QString stored = logoFolder() + QStringLiteral("/client.png");
    QCOMPARE(app.clientLogo().adjusted(QUrl::RemoveQuery), QUrl::fromLocalFile(stored));
    QCOMPARE(app.clientLogo().query().size(), 13); // its date, see below
    QCOMPARE(SettingsStore::instance().value(QStringLiteral("brand/clientLogo")).toString(), stored);

    // A new file under another suffix replaces the earlier copy. Data after
    // the picture's end (as phones append a video) does not matter.
    const QString jpeg = dir.filePath(QStringLiteral("autre.jpg"));
    ringOn(Qt::white).save(jpeg, "JPG");
    {
        QFile file(jpeg);
        QVERIFY(file.open(QIODevice::Append));
        file.write("ftypmp42 et la suite");
    }
    app.setClientLogo(QUrl::fromLocalFile(jpeg));
    QVERIFY(!QFile::exists(stored));
    QVERIFY(QFile::exists(logoFolder() + QStringLiteral("/client.jpg")));

    const QString bare = dir.filePath(QStringLiteral("sans_suffixe"));
    QFile::copy(chosen, bare);
    app.setCompanyLogo(QUrl::fromLocalFile(bare));
    QCOMPARE(app.companyLogo().toLocalFile(), logoFolder() + QStringLiteral("/company."));

    app.clearClientLogo();
    QVERIFY(app.clientLogo().isEmpty());
    QVERIFY(!SettingsStore::instance().contains(QStringLiteral("brand/clientLogo")));
    QVERIFY(QFile::exists(logoFolder() + QStringLiteral("/client.jpg"))); // the folder is left alone
}

void tst_Logos::aNewPictureUnderTheSameNameGetsANewUrl()
{
    // The screens reload a picture only when its URL changes.
    QTemporaryDir dir;
    AppController app;
    const QString first = writeImage(dir.filePath(QStringLiteral("first.png")), ringOn(Qt::white));
    app.setCompanyLogo(QUrl::fromLocalFile(first));
    const QUrl before = app.companyLogo();
    QImage red(9, 9, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString second = writeImage(dir.filePath(QStringLiteral("second.png")), red);
    // Even a file dated before the first one.
    QFile(second).setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
    app.setCompanyLogo(QUrl::fromLocalFile(second));
    const QUrl after = app.companyLogo();
    QCOMPARE(after.toLocalFile(), before.toLocalFile());
    QVERIFY2(after != before, qPrintable(after.toString()));
    QCOMPARE(QColor(QImage(after.toLocalFile()).pixel(0, 0)), QColor(Qt::red));
    // Read again without a change: the same URL.
    QCOMPARE(app.companyLogo(), after);
}

void tst_Logos::aFailedOrSelfReplacementKeepsTheLogo()
{
    QTemporaryDir dir;
    const QString chosen = writeImage(dir.filePath(QStringLiteral("a.png")), ringOn(Qt::white));
    AppController app;
    app.setCompanyLogo(QUrl::fromLocalFile(chosen));
    const QUrl current = app.companyLogo();
    QVERIFY(!current.isEmpty());

    // The stored copy itself chosen again: it stays.
    app.setCompanyLogo(current);
    QCOMPARE(app.companyLogo(), current);
    QVERIFY(QFile::exists(current.toLocalFile()));

    // A file that cannot be read: nothing changes, the copy stays. Root
    // reads any file, so there the case proves nothing and is left out.
    const QString locked = writeImage(dir.filePath(QStringLiteral("b.png")), ringOn(Qt::white));
    QFile::setPermissions(locked, QFileDevice::Permissions());
    QSignalSpy brand(&app, &AppController::brandChanged);
    if (!QFileInfo(locked).isReadable()) {
        app.setCompanyLogo(QUrl::fromLocalFile(locked));
        QCOMPARE(brand.count(), 0);
        QCOMPARE(app.companyLogo(), current);
        QVERIFY(QFile::exists(current.toLocalFile()));
    }

    // The new copy cannot be put in place (a folder holds its name, which
    // stops root too): the current copy, under another suffix, stays.
    QVERIFY(QDir().mkpath(logoFolder() + QStringLiteral("/company.jpg/inside")));
    const QString jpeg = dir.filePath(QStringLiteral("c.jpg"));
    QVERIFY(ringOn(Qt::white).save(jpeg, "JPG"));
    app.setCompanyLogo(QUrl::fromLocalFile(jpeg));
    QCOMPARE(brand.count(), 0);
    QCOMPARE(app.companyLogo(), current);
    QVERIFY(QFile::exists(current.toLocalFile()));
    QCOMPARE(QDir(logoFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("company.png")});
    // Said in the window while it fails, and stored once it can be.
    QTRY_COMPARE(app.notices(), QStringList{QStringLiteral("Logo non enregistré : erreur EISDIR (%1)").arg(logoFolder())});
    QVERIFY(QDir(logoFolder() + QStringLiteral("/company.jpg")).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(app.companyLogo().toLocalFile(), logoFolder() + QStringLiteral("/company.jpg"),
                              SettingsStore::kRetryMs + 5000);
    QTRY_COMPARE(app.notices(), QStringList());
    QCOMPARE(QDir(logoFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("company.jpg")});
}

void tst_Logos::aFileThatIsNoLogoKeepsTheLogo_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size"); // the file is grown to this size (sparse), 0: as it is

    QByteArray png, jpeg;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ringOn(Qt::white).scaled(90, 90).save(&buffer, "PNG");
    }
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ringOn(Qt::white).scaled(90, 90).save(&buffer, "JPG");
    }
    QTest::newRow("empty file") << QByteArray() << qint64(0);
    QTest::newRow("text named .png") << QByteArray("pas une image\n") << qint64(0);
    QTest::newRow("corrupt after the signature") << png.left(16) + QByteArray(400, '\x5a') << qint64(0);
    QTest::newRow("truncated") << png.left(png.size() / 2) << qint64(0);
    // Qt decodes this one, grey where the data is missing.
    QTest::newRow("truncated jpeg") << jpeg.left(jpeg.size() - 40) << qint64(0);
    // A picture that decodes, followed by zeros up to just over 256 MiB.
    QTest::newRow("over 256 MiB") << png << (qint64(256) << 20) + 1;
}

void tst_Logos::aFileThatIsNoLogoKeepsTheLogo()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QTemporaryDir dir;
    const QString good = writeImage(dir.filePath(QStringLiteral("bon.png")), ringOn(Qt::white));
    AppController app;
    app.setClientLogo(QUrl::fromLocalFile(good));
    app.setClientTransparent(true);
    const QUrl current = app.clientLogo();
    const QString stored = logoFolder() + QStringLiteral("/client.png");
    QVERIFY(QFile::exists(stored));
    const QStringList files = QDir(logoFolder()).entryList(QDir::Files | QDir::Hidden);

    QFile bad(dir.filePath(QStringLiteral("mauvais.png")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(content);
    if (size > 0)
        QVERIFY(bad.resize(size));
    bad.close();
    QSignalSpy brand(&app, &AppController::brandChanged);
    app.setClientLogo(QUrl::fromLocalFile(bad.fileName()));
    QCOMPARE(brand.count(), 0);
    QCOMPARE(app.clientLogo(), current);
    QCOMPARE(SettingsStore::instance().value(QStringLiteral("brand/clientLogo")).toString(), stored);
    QCOMPARE(QImage(stored).size(), QSize(9, 9));
    QCOMPARE(QDir(logoFolder()).entryList(QDir::Files | QDir::Hidden), files); // nothing left behind
}

void tst_Logos::aHugePictureIsStoredAndDrawnReduced()
{
    // 6000 × 6000 decodes past Qt's default allocation limit; grey levels
    // keep the file small. A dark square in the middle of white.
    QTemporaryDir dir;
    QImage picture(6000, 6000, QImage::Format_Grayscale8);
    picture.fill(255);
    for (int y = 2000; y < 4000; ++y)
        std::memset(picture.scanLine(y) + 2000, 20, 2000);
    const QString chosen = writeImage(dir.filePath(QStringLiteral("grand.png")), picture);
    picture = QImage();

    AppController app;
    QSignalSpy brand(&app, &AppController::brandChanged);
    app.setCompanyLogo(QUrl::fromLocalFile(chosen));
    QCOMPARE(brand.count(), 1);
    QCOMPARE(app.companyLogo().toLocalFile(), logoFolder() + QStringLiteral("/company.png"));

    const QImage drawn = app.logoForMire(app.companyLogo(), false);
    QCOMPARE(drawn.size(), QSize(2048, 2048));
    QCOMPARE(qGray(drawn.pixel(1024, 1024)), 20);
    QCOMPARE(qGray(drawn.pixel(100, 100)), 255);

    app.setCompanyTransparent(true);
    const QImage transparent(app.companyLogo().toLocalFile());
    QCOMPARE(app.companyLogo().fileName(), QStringLiteral("company_transparent.png"));
    QCOMPARE(transparent.size(), QSize(2048, 2048));
    QCOMPARE(qAlpha(transparent.pixel(100, 100)), 0);
    QCOMPARE(qAlpha(transparent.pixel(1024, 1024)), 255);
}

void tst_Logos::transparentVersionIsCachedAndRenewed()
{
    QTemporaryDir dir;
    const QString chosen = writeImage(dir.filePath(QStringLiteral("c.png")), ringOn(Qt::white));
    AppController app;
    app.setCompanyLogo(QUrl::fromLocalFile(chosen));
    app.setCompanyTransparent(true);
    const QUrl first = app.companyLogo();
    QCOMPARE(first.fileName(), QStringLiteral("company_transparent.png"));
    QCOMPARE(first.query().size(), 13);
    QImage made(first.toLocalFile());
    QCOMPARE(qAlpha(made.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(made.pixel(4, 4)), 255);

    // Off and on again without a new file: the same picture, not redone.
    app.setCompanyTransparent(false);
    QCOMPARE(app.companyLogo().fileName(), QStringLiteral("company.png"));
    app.setCompanyTransparent(true);
    QCOMPARE(app.companyLogo(), first);

    // A new file stored under the same name, even one dated before the
    // cached picture, gives a new transparent picture.
    QImage red(9, 9, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString other = writeImage(dir.filePath(QStringLiteral("d.png")), red);
    QFile(other).setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
    QTest::qWait(20);
    app.setCompanyLogo(QUrl::fromLocalFile(other));
    QImage renewed(app.companyLogo().toLocalFile());
    QCOMPARE(QColor(renewed.pixel(0, 0)), QColor(Qt::red));
    QCOMPARE(qAlpha(renewed.pixel(0, 0)), 255);

    // The logo for a generator leaves the query out and can have a plate.
    QCOMPARE(app.logoForMire(app.companyLogo(), false).size(), QSize(9, 9));
    QCOMPARE(app.logoForMire(app.companyLogo(), true).size(), QSize(11, 11));
    QVERIFY(app.logoForMire(QUrl(), true).isNull());
}

void tst_Logos::badLogoInputChangesNothing()
{
    QTemporaryDir dir;
    AppController app;
    QSignalSpy brand(&app, &AppController::brandChanged);
    app.setClientLogo(QUrl(QStringLiteral("https://example.com/logo.png")));
    app.setClientLogo(QUrl::fromLocalFile(dir.filePath(QStringLiteral("absent.png"))));
    app.setClientLogo(QUrl::fromLocalFile(dir.path())); // a folder
    app.setClientLogo(QUrl());
    QCOMPARE(brand.count(), 0);
    QVERIFY(app.clientLogo().isEmpty());

    // Not a picture: not stored.
    QFile junk(dir.filePath(QStringLiteral("junk.png")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("pas une image");
    junk.close();
    app.setClientLogo(QUrl::fromLocalFile(junk.fileName()));
    QCOMPARE(brand.count(), 0);
    QVERIFY(app.clientLogo().isEmpty());
    QVERIFY(!SettingsStore::instance().contains(QStringLiteral("brand/clientLogo")));

    // A logo folder that cannot be created: nothing stored, and the path of
    // the logo that was there stays, to be found again once the folder is.
    const QString good = writeImage(dir.filePath(QStringLiteral("ok.png")), ringOn(Qt::white));
    app.setCompanyLogo(QUrl::fromLocalFile(good));
    const QUrl kept = app.companyLogo();
    QVERIFY(!kept.isEmpty());
    QDir(logoFolder()).removeRecursively();
    QFile blocker(logoFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    brand.clear();
    app.setCompanyLogo(QUrl::fromLocalFile(good));
    QCOMPARE(brand.count(), 0);
    QCOMPARE(SettingsStore::instance().value(QStringLiteral("brand/companyLogo")).toString(), kept.toLocalFile());
    QFile::remove(logoFolder());
    QVERIFY(QDir().mkpath(logoFolder()));
    QVERIFY(QFile::copy(good, kept.toLocalFile()));
    // The same path; the URL's date is the new file's.
    QCOMPARE(app.companyLogo().adjusted(QUrl::RemoveQuery), kept.adjusted(QUrl::RemoveQuery));
}

QTEST_MAIN(tst_Logos)
#include "tst_logos.moc"
