// The program without an NDI runtime: the window shows, under the banner,
// the same line the program says on its error output, so an operator who
// never sees a terminal learns why no source appears.
#include "AppController.h"
#include "MainWindowKit.h"
#include "Ndi.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

class tst_MissingRuntime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowShowsTheLineThatWasSaid();
};

void tst_MissingRuntime::initTestCase()
{
    // Only this folder is searched: no runtime loads, on no network.
    qunsetenv("KORVANE_NDI_RUNTIME");
    qunsetenv("KORVANE_NDI_LOOPBACK_ONLY");
    qputenv("NDI_RUNTIME_DIR_V5", "/nonexistent");
    mainwindow::setProgramIdentity();
}

void tst_MissingRuntime::windowShowsTheLineThatWasSaid()
{
    QQmlApplicationEngine engine;
    mainwindow::loadMain(engine);
    QQuickWindow* window = nullptr;
    AppController* app = nullptr;
    QVERIFY(mainwindow::mainObjects(engine, window, app));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(ndi::runtime(), ndi::Runtime::None);
    const QString said = QString::fromStdString(ndi::runtimeProblem());
    QVERIFY2(said.startsWith(QStringLiteral("NDI : runtime NDI introuvable (cherché : /nonexistent/libndi.so.5)")),
             qPrintable(said));
    QCOMPARE(app->notices(), QStringList{said});

    QQuickItem* strip = mainwindow::findItem(window->contentItem(), QStringLiteral("noticeStrip"));
    QVERIFY(strip);
    QTRY_VERIFY(strip->isVisible());
    QQuickItem* line = mainwindow::findItem(strip, QStringLiteral("noticeLine"));
    QVERIFY(line);
    QCOMPARE(line->property("text").toString(), said);
    QCOMPARE(line->property("textFormat").toInt(), int(Qt::PlainText));
    // Under the banner, across the window, and the whole line readable.
    QQuickItem* banner = mainwindow::findItem(window->contentItem(), QStringLiteral("banner"));
    QCOMPARE(strip->mapToScene({0, 0}).y(), banner->mapToScene({0, banner->height()}).y());
    QCOMPARE(strip->width(), qreal(window->width()));
    QVERIFY(!line->property("truncated").toBool());
    QVERIFY(line->height() <= strip->height());

    app->setNotice(QStringLiteral("ndi"), QString());
    QTRY_VERIFY(!strip->isVisible());
}

QTEST_MAIN(tst_MissingRuntime)
#include "tst_missingruntime.moc"
