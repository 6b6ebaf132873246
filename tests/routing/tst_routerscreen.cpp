// The router screen in the program's window, under Xvfb: a generator routed
// from the matrix shows its bars in the output's thumbnail and in the
// preview, and the output falls back once the generator stops.
#include "AppController.h"
#include "MainWindowKit.h"
#include "MireGenerator.h"
#include "RouterEngine.h"
#include "RouterOutput.h"
#include "SettingsStore.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

// Alpha is ignored and each channel is judged alone: at the default tolerance a 191 channel passes
// from 179 to 203, which leaves room for scaling and colour conversion.
bool near(QRgb pixel, QRgb expected, int tolerance = 12)
{
    return qAbs(qRed(pixel) - qRed(expected)) <= tolerance && qAbs(qGreen(pixel) - qGreen(expected)) <= tolerance
           && qAbs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

// The rectangle is in the scene's logical units, as mouse events expect; pixels of a grabbed image
// need it multiplied by the device pixel ratio first.
QRectF windowRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Depth first over the visual children, parent before child, so the first match in that order
// wins; null when nothing matches. Delegates are reached even where QObject ownership would not
// lead to them.
QQuickItem* findWhere(QQuickItem* root, const std::function<bool(QQuickItem*)>& match)
{
    if (match(root))
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findWhere(child, match))
            return found;
    }
    return nullptr;
}

void click(QQuickWindow* window, const QQuickItem* item)
{
    QTest::mouseClick(window, Qt::LeftButton, {}, windowRect(item).center().toPoint());
}

// The upper band of SMPTE bars, fitted into `area` (16:9 source): the seven
// 75 % bars at the centres of their sevenths.
bool showsBars(const QImage& shot, const QRectF& area, qreal dpr)
{
    // 191 is 75 % of 255, rounded down.
    static constexpr QRgb bars[7] = {qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                                     qRgb(191, 0, 191),   qRgb(191, 0, 0),   qRgb(0, 0, 191)};
    // The smaller ratio keeps the whole picture inside the area, centred between margins. An area
    // of 320×200 gives min(0.167, 0.185), so a 320×180 picture that starts 10 units down.
    const double scale = std::min(area.width() / 1920.0, area.height() / 1080.0);
    const QRectF video(area.center().x() - 960 * scale, area.center().y() - 540 * scale, 1920 * scale, 1080 * scale);
    for (int i = 0; i < 7; ++i) {
        // In that 320-wide picture the first bar is sampled at x = 320 × 0.5 / 7, about 23, far
        // from its edges, and 36 units below the picture's top.
        const QPointF p(video.left() + (i + 0.5) / 7 * video.width(), video.top() + 0.2 * video.height());
        if (!near(shot.pixel((p * dpr).toPoint()), bars[i]))
            return false;
    }
    return true;
}

} // namespace

class tst_RouterScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void routedGeneratorShowsInTheThumbnailAndPreviewThenFallsBack();
};

void tst_RouterScreen::initTestCase()
{
    mainwindow::setProgramIdentity();
    SettingsStore& settings = SettingsStore::instance();
    // Nothing of an earlier run may remain, and the mode and count must be stored before the test
    // loads the main QML.
    settings.clear();
    settings.setValue(QStringLiteral("app/mode"), QStringLiteral("router"));
    settings.setValue(QStringLiteral("router/count"), 4);
}

void tst_RouterScreen::routedGeneratorShowsInTheThumbnailAndPreviewThenFallsBack()
{
    QQmlApplicationEngine engine;
    mainwindow::loadMain(engine);
    QCOMPARE(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    auto* app = engine.singletonInstance<AppController*>(qmlTypeId("Korvane", 1, 0, "App"));
    QVERIFY(window && app);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    RouterEngine* router = app->router();
    RouterOutput* output = router->outputAt(1);
    // The fallback picture is bars too, so the last check, that bars have left the thumbnail, also
    // shows that the thumbnail does not simply follow what the output falls back to.
    output->setFallbackMode(QStringLiteral("bars"));

    app->startMire(0);
    auto* mire = qobject_cast<MireGenerator*>(app->mires().at(0));
    QString source;
    // The assignment sits inside the retried condition: each attempt looks the name up again, and
    // `source` keeps the value that ended the wait.
    QTRY_VERIFY_WITH_TIMEOUT(!(source = mainwindow::sourceNamed(router->inputs(), mire->name())).isEmpty(), 5000);

    QQuickItem* content = window->contentItem();
    QQuickItem* header = nullptr;
    QQuickItem* cell = nullptr;
    QQuickItem* label = nullptr;
    // The lambda is called on the spot, and again at each retry, so all three items are looked up
    // afresh and none is kept from an attempt when the delegates were still being built.
    QTRY_VERIFY([&] {
        header = findWhere(content, [&](QQuickItem* i) {
            return i->objectName() == QLatin1String("outputHeader") && i->property("output").value<RouterOutput*>() == output;
        });
        // Many cells share the object name; only the pair of source and output singles out one
        // crossing.
        cell = findWhere(content, [&](QQuickItem* i) {
            return i->objectName() == QLatin1String("crosspoint") && i->property("source").toString() == source
                   && i->property("modelData").value<RouterOutput*>() == output;
        });
        label = findWhere(content, [&](QQuickItem* i) {
            return i->objectName() == QLatin1String("inputLabel") && i->property("modelData").toString() == source;
        });
        return header && cell && label && window->grabWindow().width() > 0;
    }());

    // Route from the matrix, then switch the output on in its header.
    click(window, cell);
    // Checked without a retry: the click must have set the route by the time it returns. Routing
    // alone leaves the output off.
    QCOMPARE(output->source(), source);
    QVERIFY(!output->enabled());
    click(window, mainwindow::findItem(header, QStringLiteral("outputSwitch")));
    QVERIFY(output->enabled());
    QTRY_VERIFY_WITH_TIMEOUT(output->live(), 5000);

    const qreal dpr = window->devicePixelRatio();
    QQuickItem* thumbnail = mainwindow::findItem(header, QStringLiteral("thumbnail"));
    QVERIFY(thumbnail);
    // Both the grab and the thumbnail's rectangle are taken again at each attempt, so a late frame
    // or a layout change is followed.
    QTRY_VERIFY_WITH_TIMEOUT(showsBars(window->grabWindow(), windowRect(thumbnail), dpr), 5000);

    // The preview shows the input through the output's shared receiver.
    click(window, label);
    QCOMPARE(router->viewerInput(), source);
    QQuickItem* docked = mainwindow::findItem(content, QStringLiteral("dockedViewer"));
    QVERIFY(docked);
    // The panel may not exist yet right after the click, so its pointer is taken only once `item`
    // is set.
    QTRY_VERIFY(docked->property("item").value<QQuickItem*>() != nullptr);
    auto* panel = docked->property("item").value<QQuickItem*>();
    // The same pointer, not merely the same source: the preview opens no second reception of an
    // input already routed to a live output.
    QTRY_COMPARE(router->viewerReceiver(), router->receiverFor(source));
    QQuickItem* picture = mainwindow::findItem(panel, QStringLiteral("picture"));
    QVERIFY(picture);
    QTRY_VERIFY_WITH_TIMEOUT(showsBars(window->grabWindow(), windowRect(picture), dpr), 5000);

    // The generator stops: after 2 s without signal the output falls back.
    QQuickItem* fallback = mainwindow::findItem(header, QStringLiteral("fallbackButton"));
    QVERIFY(fallback);
    QCOMPARE(fallback->property("text").toString(), QStringLiteral("↺ Repli : mire"));
    mire->stop();
    // The 6 s limit covers the 2 s without signal and leaves a margin for slow machines.
    QTRY_VERIFY_WITH_TIMEOUT(output->inFallback(), 6000);
    QCOMPARE(fallback->property("text").toString(), QStringLiteral("⚠ REPLI ACTIF"));
    // The thumbnail keeps the routed input, which has no picture now.
    QTRY_VERIFY(!showsBars(window->grabWindow(), windowRect(thumbnail), dpr));
}

QTEST_MAIN(tst_RouterScreen)
#include "tst_routerscreen.moc"
