/*
 * Creates clock items through QML, shows them in real windows and checks the pixels and frames
 * that result. The pixel test takes its sample points from Face, while the others compare grabbed
 * images or count frameSwapped signals. Tests that need a window get their own from show(), and
 * the QML engine is shared and must have its import path before a component is loaded. The timing
 * tests depend on the wall clock, so their waits are chosen around the change of second.
 */
#include "ClockGeometry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTime>
#include <QTest>

#include <memory>

class tst_ClockItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registeredInTheModule_data();
    void registeredInTheModule();
    void paintsTheFaceInItsRectangle();
    void repaintsAsTheSecondsChange();
    void hiddenDrawsNoWindowFrames();

private:
    // A window showing one ClockItem of the given size.
    struct Scene
    {
        // Members are destroyed in reverse order, so the clock goes first, while the window it is
        // shown in still exists.
        QQuickWindow window;
        std::unique_ptr<QQuickItem> clock;
    };
    std::unique_ptr<Scene> show(const QSize& size);

    QQmlEngine m_engine;
};

void tst_ClockItem::initTestCase()
{
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

// An empty "error" means the type must be creatable; otherwise creation must fail with a message
// containing that text.
void tst_ClockItem::registeredInTheModule_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("error");
    QTest::newRow("ClockItem is creatable") << QByteArray("ClockItem") << QString();
    QTest::newRow("MireGenerator belongs to App") << QByteArray("MireGenerator") << QStringLiteral("Créé par App");
    QTest::newRow("MosaicOutput belongs to App") << QByteArray("MosaicOutput") << QStringLiteral("Créé par App");
}

void tst_ClockItem::registeredInTheModule()
{
    QFETCH(QByteArray, type);
    QFETCH(QString, error);
    QQmlComponent component(&m_engine);
    component.setData("import Korvane\n" + type + " {}\n", QUrl(QStringLiteral("qrc:/tst_clockitem.qml")));
    std::unique_ptr<QObject> object(component.create());
    if (error.isEmpty()) {
        QVERIFY2(object, qPrintable(component.errorString()));
        QVERIFY(qobject_cast<QQuickItem*>(object.get()));
    } else {
        QVERIFY(!object);
        QVERIFY2(component.errorString().contains(error), qPrintable(component.errorString()));
    }
}

// Returns null if the item can't be created or the window isn't exposed in time, so callers must
// check the result before using it.
std::unique_ptr<tst_ClockItem::Scene> tst_ClockItem::show(const QSize& size)
{
    auto scene = std::make_unique<Scene>();
    QQmlComponent component(&m_engine);
    component.setData(QByteArrayLiteral("import Korvane\nClockItem {}\n"), QUrl(QStringLiteral("qrc:/clock.qml")));
    scene->clock.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!scene->clock)
        return nullptr;
    scene->window.setColor(Qt::black);
    scene->window.resize(size);
    scene->clock->setSize(QSizeF(size));
    // This puts the item into the window's scene but doesn't transfer ownership, which stays with
    // scene->clock.
    scene->clock->setParentItem(scene->window.contentItem());
    scene->window.show();
    if (!QTest::qWaitForWindowExposed(&scene->window))
        return nullptr;
    return scene;
}

void tst_ClockItem::paintsTheFaceInItsRectangle()
{
    // Width decides the scale here: f is the smaller of 400 / 2.152, about 186, and 830 / 8.3 =
    // 100. The face then spans the full width and starts at y = 92.4.
    const QSize size(830, 400);
    const auto scene = show(size);
    QVERIFY(scene);
    const QImage image = scene->window.grabWindow();
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);

    // Whatever the time: the colons are lit and every segment is drawn, lit
    // or faint.
    const Face face{QRectF(0, 0, 830, 400)};
    for (const QPointF& dot : face.colonDots())
        QCOMPARE(QColor(image.pixel(dot.toPoint())), QColor(255, 26, 20));
    for (int digit = 0; digit < 6; ++digit)
        for (const char segment : QByteArrayLiteral("abcdefg")) {
            // For digit 0, segment a is centred at (50, 100.9), which rounds to pixel (50, 101).
            const QRgb c = image.pixel(face.centre(digit, segment).toPoint());
            // Accepts lit and faint red alike: at the minimum red of 14, green may be at most 2.
            QVERIFY2(qRed(c) >= 14 && qGreen(c) < qRed(c) / 4, qPrintable(QColor(c).name()));
        }
    // This corner lies above the face, so the window's black must show through.
    QCOMPARE(QColor(image.pixel(2, 2)), QColor(Qt::black));
}

void tst_ClockItem::repaintsAsTheSecondsChange()
{
    const auto scene = show(QSize(415, 200));
    QVERIFY(scene);
    // The 2500 ms limit below spans at least two changes of second.
    const QImage first = scene->window.grabWindow();
    // Only the item's own timer can bring the next second to the screen.
    QTRY_VERIFY_WITH_TIMEOUT(scene->window.grabWindow() != first, 2500);
}

// Every tile has a clock, most of them hidden: a hidden one asks its window
// for no frames, and shows the time at once when it shows again.
void tst_ClockItem::hiddenDrawsNoWindowFrames()
{
    const auto scene = show(QSize(415, 200));
    QVERIFY(scene);
    const QImage shown = scene->window.grabWindow();
    scene->clock->setVisible(false);
    QSignalSpy swapped(&scene->window, &QQuickWindow::frameSwapped);
    QTRY_VERIFY(swapped.count() > 0); // the frame that hides it
    // Drops the hiding frame from the count, so any frame counted after this was drawn for a
    // hidden clock.
    swapped.clear();
    QTest::qWait(1200); // two of its repaints, were it showing
    QCOMPARE(swapped.count(), 0);

    // At 300 ms past the second this waits 750 ms, ending about 50 ms into the next one. The
    // following tick is then some 950 ms away, so a frame within 500 ms comes from showing the
    // item.
    QTest::qWait(1000 - QTime::currentTime().msec() + 50); // into the next second
    scene->clock->setVisible(true);
    QVERIFY(swapped.wait(500));
    QVERIFY(scene->window.grabWindow() != shown);
}

QTEST_MAIN(tst_ClockItem)
#include "tst_clockitem.moc"
