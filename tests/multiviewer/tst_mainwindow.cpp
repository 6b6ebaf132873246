// The program's window as the program loads it, under Xvfb: a tile shows a
// test-pattern generator's picture with its name and resolution.
#include "AppController.h"
#include "MainWindowKit.h"
#include "Slot.h"
#include "TestSender.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <functional>

#include <algorithm>

namespace {

// Compares channel by channel, the limit included, and ignores alpha: with 10, a red of 201 still
// matches 191 but 202 does not.
bool near(QRgb pixel, QRgb expected, int tolerance = 10)
{
    return qAbs(qRed(pixel) - qRed(expected)) <= tolerance && qAbs(qGreen(pixel) - qGreen(expected)) <= tolerance
           && qAbs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

// The result is in the scene's logical pixels; multiply by the device pixel ratio before looking
// up a pixel in a grabbed image.
QRectF windowRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Light pixels in `rect` of `shot`: white text, where the header darkens
// the picture under it to at most 0.45 × 191.
int lightPixels(const QImage& shot, const QRectF& rect)
{
    int count = 0;
    const QRect r = rect.toAlignedRect().intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            // The weakest channel decides, so a saturated bar such as yellow (191, 191, 0) counts
            // as 0. The grey bar under the header is at most about 86, well below 150.
            count += std::min({qRed(p), qGreen(p), qBlue(p)}) > 150;
        }
    }
    return count;
}

} // namespace

// Each test loads a window of its own, so tiles, logos and titles changed in one are not on screen
// in the next.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tileShowsAGeneratorWithItsNameAndResolution();
    void bannerDrawsTheLogosOnTheirPlates();
    void bannerTitleShrinksThenElides_data();
    void bannerTitleShrinksThenElides();
    void settingsShortcutShowsTheSettingsOnce();

private:
    // The main window as the program loads it, shown.
    struct Loaded
    {
        // The engine owns the root window, so the pointers below are good only while this struct
        // lives. An engine cannot be copied, which is why load() fills a struct the caller holds.
        QQmlApplicationEngine engine;
        QQuickWindow* window = nullptr;
        AppController* app = nullptr;
        // Goes through `window`, so call it only after load() has returned true.
        QQuickItem* item(const QString& name) const { return mainwindow::findItem(window->contentItem(), name); }
    };
    static bool load(Loaded& loaded);
};

void tst_MainWindow::initTestCase()
{
    mainwindow::setProgramIdentity();
}

bool tst_MainWindow::load(Loaded& loaded)
{
    mainwindow::loadMain(loaded.engine);
    // A QML file that fails to load leaves no root object; stopping here keeps first() off an
    // empty list.
    if (loaded.engine.rootObjects().size() != 1)
        return false;
    loaded.window = qobject_cast<QQuickWindow*>(loaded.engine.rootObjects().first());
    // The instance the QML itself uses, so setters called on it show up in the window.
    loaded.app = loaded.engine.singletonInstance<AppController*>(qmlTypeId("Korvane", 1, 0, "App"));
    return loaded.window && loaded.app && QTest::qWaitForWindowExposed(loaded.window);
}

namespace {

// The suffix of `name` chooses the file format, and the file goes when `dir` does.
QString writePicture(const QTemporaryDir& dir, const QString& name, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// The bounds of the pixels of `shot` inside `area` that `ink` accepts.
QRect inkIn(const QImage& shot, const QRect& area, const std::function<bool(QRgb)>& ink)
{
    // Starts null, and uniting with a null rectangle gives the other one. Pixels at (3, 4) and (7,
    // 5) give 5 × 2 at (3, 4); with no match it stays invalid, which callers test for.
    QRect bounds;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (ink(shot.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

void tst_MainWindow::bannerDrawsTheLogosOnTheirPlates()
{
    QTemporaryDir dir;
    Loaded main;
    QVERIFY(load(main));
    const qreal dpr = main.window->devicePixelRatio();
    // The checks below tell the plate from the dark band by the red channel: 245 on the plate, at
    // most 60 on the band.
    const QRgb navy = qRgb(20, 30, 110), red = qRgb(200, 20, 20), plate = qRgb(0xf5, 0xf5, 0xf5);
    main.app->setCompanyLogo(QUrl::fromLocalFile(writePicture(dir, QStringLiteral("company.png"), {400, 100}, navy)));
    main.app->setClientLogo(QUrl::fromLocalFile(writePicture(dir, QStringLiteral("client.png"), {100, 100}, red)));

    struct Zone
    {
        const char* name;
        QRgb colour;
        bool right;
    };
    // On first, then off in the same window, so the plate must also disappear from a banner
    // already drawn.
    for (bool plates : {true, false}) {
        main.app->setCompanyPlate(plates);
        main.app->setClientPlate(plates);
        for (const Zone& zone : {Zone{"companyZone", navy, false}, Zone{"clientZone", red, true}}) {
            // Both zones are searched for the same name, so the search starts from the zone and
            // not from the window.
            QQuickItem* item = mainwindow::findItem(main.item(QString::fromLatin1(zone.name)), QStringLiteral("logo"));
            QVERIFY(item);
            QTRY_COMPARE(item->property("status").toInt(), 1); // Image.Ready
            const qreal pw = item->property("paintedWidth").toReal(), ph = item->property("paintedHeight").toReal();
            // The picture fits the 340 × 88 box, against its zone's own edge.
            QCOMPARE(item->height(), 88.0);
            // With its ratio kept, 400 × 100 becomes 340 × 85 and 100 × 100 becomes 88 × 88; the
            // half pixel allows for rounding.
            QVERIFY(pw <= 340.5 && ph <= 88.5);
            const QRectF box = windowRect(item);
            // The item can be larger than its picture, so the painted part is worked out: at the
            // zone's edge, and centred in height. A picture 85 high in the box of 88 starts 1.5 px
            // down.
            const QRectF painted(zone.right ? box.right() - pw : box.left(), box.top() + (box.height() - ph) / 2, pw, ph);
            const QRectF zoneRect = windowRect(main.item(QString::fromLatin1(zone.name)));
            QCOMPARE(zone.right ? painted.right() : painted.left(), zone.right ? zoneRect.right() : zoneRect.left());

            // Returns a bool instead of using QCOMPARE, because the caller repeats it, with a
            // fresh grab each time, until the scene has caught up with the settings.
            const auto expectPlate = [&] {
                const QImage shot = main.window->grabWindow();
                const auto at = [&](QPointF p) { return shot.pixel((p * dpr).toPoint()); };
                const QPointF c = painted.center();
                if (!near(at(c), zone.colour))
                    return false;
                // 4 px beyond the picture: on the plate when it is on.
                const QPointF around[] = {{c.x(), painted.top() - 4}, {c.x(), painted.bottom() + 4},
                                          {painted.left() - 4, c.y()}, {painted.right() + 4, c.y()}};
                for (const QPointF& p : around) {
                    const QRgb pixel = at(p);
                    if (plates ? !near(pixel, plate, 3) : qRed(pixel) > 60)
                        return false;
                }
                // 12 px beyond: the banner's dark band, past the plate.
                const QPointF beyond[] = {{c.x(), painted.top() - 12}, {c.x(), painted.bottom() + 12}};
                // Together with the points at 4 px, this puts the plate's edge above and below the
                // picture between 4 and 12 px out.
                for (const QPointF& p : beyond) {
                    if (qRed(at(p)) > 60)
                        return false;
                }
                return true;
            };
            QTRY_VERIFY2(expectPlate(), zone.name);
        }
    }
}

void tst_MainWindow::bannerTitleShrinksThenElides_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("capPixels"); // the size whose capitals the title must show, 0 for between
    QTest::addColumn<bool>("elided");
    QTest::newRow("fits at its size") << QStringLiteral("FESTIVAL") << 42 << false;
    QTest::newRow("shrinks to fit") << QStringLiteral("FESTIVAL DES VIEILLES CHARRUES ÉDITION") << 0 << false;
    QTest::newRow("18 px, then elided") << QStringLiteral("FESTIVAL INTERNATIONAL DES ARTS DE LA RUE ET DU CIRQUE CONTEMPORAIN "
                                                          "DE BRETAGNE NORD ÉDITION DEUX MILLE VINGT-SIX")
                                        << 18 << true;
}

void tst_MainWindow::bannerTitleShrinksThenElides()
{
    QFETCH(QString, name);
    QFETCH(int, capPixels);
    QFETCH(bool, elided);
    Loaded main;
    QVERIFY(load(main));
    // The 42 px expected by the first row counts on the title's style being the reset one.
    main.app->resetTitleStyle();
    main.app->setProjectName(name);
    QQuickItem* title = main.item(QStringLiteral("title"));
    QQuickItem* zone = main.item(QStringLiteral("titleZone"));
    QVERIFY(title && zone);
    QTRY_COMPARE(title->property("text").toString(), name);
    QCOMPARE(title->property("truncated").toBool(), elided);

    QFont font = title->property("font").value<QFont>();
    // Changes the size in the local copy of the title's font, so family and weight stay those on
    // screen.
    const auto capHeight = [&](int pixels) {
        font.setPixelSize(pixels);
        return QFontMetricsF(font).capHeight();
    };
    const qreal dpr = main.window->devicePixelRatio();
    const auto device = [dpr](const QRectF& r) { return QRectF(r.topLeft() * dpr, r.size() * dpr).toAlignedRect(); };
    // Edge pixels blended below mid-grey are not counted, so measured heights can fall a little
    // short of the font's; the 1.5 px margins below allow for it.
    const auto light = [](QRgb p) { return qGray(p) > 128; };
    const QRectF zoneRect = windowRect(zone);
    QRect ink;
    // The assignment is meant: the bounds kept are those of the first grab that shows any letters.
    QTRY_VERIFY((ink = inkIn(main.window->grabWindow(), device(zoneRect), light)).isValid());
    // The letters stay inside the title's zone: 20 px to each side of it
    // there is nothing more of them.
    QCOMPARE(inkIn(main.window->grabWindow(), device(zoneRect.adjusted(-20, 0, 20, 0)), light), ink);
    // ...at the size they must have: their height is that of the capitals
    // (the É's accent aside, which the rows leave out when measured).
    const qreal height = ink.height() / dpr;
    if (capPixels > 0) {
        const qreal cap = capHeight(capPixels);
        // The upper limit leaves room for what rises above or drops below the capitals. Capitals
        // of 30 px would accept 28.5 to 42.
        QVERIFY2(height >= cap - 1.5 && height <= cap * 1.35 + 1.5,
                 qPrintable(QStringLiteral("%1 px high, capitals of %2 px are %3").arg(height).arg(capPixels).arg(cap)));
    } else {
        // A title left at 42 px would be at least as high as its capitals and fail the first
        // bound.
        QVERIFY2(height < capHeight(42) - 2 && height > capHeight(18) + 1, qPrintable(QString::number(height)));
    }
}

void tst_MainWindow::settingsShortcutShowsTheSettingsOnce()
{
    Loaded main;
    QVERIFY(load(main));
    QWindow* settings = nullptr;
    // Also sets `settings` as it counts, so it must have found a window before that pointer is
    // used.
    const auto settingsWindows = [&] {
        int count = 0;
        for (QWindow* w : QGuiApplication::allWindows()) {
            if (w->objectName() == QLatin1String("settingsWindow")) {
                settings = w;
                ++count;
            }
        }
        return count;
    };
    // The settings window exists from the start, hidden; the shortcut has only to show it.
    QCOMPARE(settingsWindows(), 1);
    QVERIFY(!settings->isVisible());
    // A window's shortcut does not fire while the window is inactive, so wait before sending keys.
    main.window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(main.window));
    QTest::keyClick(main.window, Qt::Key_Comma, Qt::ControlModifier);
    QTRY_VERIFY(settings->isVisible());
    // Pressed again in the main window: the settings must neither be hidden nor opened a second
    // time.
    QTest::keyClick(main.window, Qt::Key_Comma, Qt::ControlModifier);
    QVERIFY(settings->isVisible());
    QCOMPARE(settingsWindows(), 1);
}

// Follows a picture the whole way: the generator starts, its source is found, slot 0 is assigned
// to it and connects, and the tile draws it. Each step waits for the one before, as they finish in
// their own time.
void tst_MainWindow::tileShowsAGeneratorWithItsNameAndResolution()
{
    QQmlApplicationEngine engine;
    mainwindow::loadMain(engine);
    QCOMPARE(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QVERIFY(window);
    auto* app = engine.singletonInstance<AppController*>(qmlTypeId("Korvane", 1, 0, "App"));
    QVERIFY(app);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // Generators are numbered from 0 here and from 1 in their names, so 0 is "Mire 1".
    app->startMire(0);
    const QString source = TestSender::fullName(QStringLiteral("Mire 1"));
    QTRY_VERIFY_WITH_TIMEOUT(app->sources().contains(source), 5000);
    app->assign(0, source);
    Slot* slot = app->slotAt(0);
    QTRY_VERIFY_WITH_TIMEOUT(slot->receiver()->connected(), 5000);

    QQuickItem* tile = nullptr;
    QQuickItem* grid = mainwindow::findItem(window->contentItem(), QStringLiteral("tileGrid"));
    QVERIFY(grid);
    for (QQuickItem* item : grid->childItems()) {
        // The tile is recognised by the slot it shows, not by its place among the children; an
        // item without that property gives null and is passed over.
        if (item->property("slot").value<Slot*>() == slot)
            tile = item;
    }
    QVERIFY(tile);
    QQuickItem* name = mainwindow::findItem(tile, QStringLiteral("nameText"));
    QQuickItem* format = mainwindow::findItem(tile, QStringLiteral("formatText"));
    QVERIFY(name && format);
    QCOMPARE(name->property("text").toString(), source);
    QTRY_VERIFY(format->isVisible());
    // Shown once the header has laid it out and found room for it.
    QTRY_VERIFY2(format->property("text").toString().startsWith(QStringLiteral("640×360 · ")),
                 qPrintable(format->property("text").toString()));

    // The proxy picture, 16:9, fitted into the tile: the colour bars of the
    // upper band sit at sevenths of its width.
    const QRectF t = windowRect(tile);
    // The smaller ratio wins so that the whole picture fits. A tile of 800 × 600 gives min(1.25,
    // 1.67) = 1.25, so 800 × 450 with 75 px free above and below.
    const double scale = std::min(t.width() / 640.0, t.height() / 360.0);
    const QRectF video(t.center().x() - 320 * scale, t.center().y() - 180 * scale, 640 * scale, 360 * scale);
    static constexpr QRgb bars[7] = {qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                                     qRgb(191, 0, 191),   qRgb(191, 0, 0),   qRgb(0, 0, 191)};
    const qreal dpr = window->devicePixelRatio();
    QImage shot;
    const auto showsBars = [&] {
        // Kept outside the lambda, so the checks after the wait look at the very frame in which
        // the bars were right.
        shot = window->grabWindow();
        for (int i = 0; i < 7; ++i) {
            // The middle of each bar, away from the blended edges: in a picture 700 wide, 50, 150
            // and so on to 650.
            const QPointF p(video.left() + (i + 0.5) / 7 * video.width(), video.top() + 0.2 * video.height());
            if (!near(shot.pixel((p * dpr).toPoint()), bars[i]))
                return false;
        }
        return true;
    };
    // The generator's bars reach the tile as BT.709 video-range UYVY.
    QTRY_VERIFY_WITH_TIMEOUT(showsBars(), 5000);
    // Outside the picture the tile stays black.
    const QPointF below(t.center().x(), video.bottom() + (t.bottom() - video.bottom()) / 2);
    // A tile of nearly 16:9 leaves no band below the picture to sample, so the check is then left
    // out.
    if (t.bottom() - video.bottom() >= 2)
        QVERIFY(near(shot.pixel((below * dpr).toPoint()), qRgb(0, 0, 0), 4));

    // Both texts are drawn, white on the header.
    QVERIFY(lightPixels(shot, windowRect(name)) > 30);
    QVERIFY(lightPixels(shot, windowRect(format)) > 30);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
