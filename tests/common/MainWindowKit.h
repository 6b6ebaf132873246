// For the programs that load the main window the way the program does: the
// end-to-end test, the screenshot tool and the GUI benchmark.
#pragma once

#include "AppController.h"
#include "French.h"
#include "WindowFrames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQuickStyle>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <functional>

namespace mainwindow {

// The identity, texts, style and window timing that the program's main
// function sets (before any window shows).
inline void setProgramIdentity()
{
    drawWindowFramesAtOnce();
    installFrench(QCoreApplication::instance());
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Korvane DUV Edevezezova"));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

// Loads Main from the Korvane module by URI and type name.
inline void loadMain(QQmlApplicationEngine& engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.loadData(QByteArrayLiteral("import Korvane\nMain {}\n"), QUrl(QStringLiteral("qrc:/korvane-start.qml")));
}

// The window that loadMain made and the engine's App; false, with a line on
// the error output, when the window did not load.
inline bool mainObjects(QQmlApplicationEngine& engine, QQuickWindow*& window, AppController*& app)
{
    window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    app = engine.singletonInstance<AppController*>(qmlTypeId("Korvane", 1, 0, "App"));
    if (!window || !app)
        std::fprintf(stderr, "the main window did not load\n");
    return window && app;
}

// Items of a loaded screen are found through the visual tree: their
// QObject parents are not always their visual ones.
inline QQuickItem* findItem(QQuickItem* root, const QString& objectName)
{
    if (root->objectName() == objectName)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

// Settings and data in `home`, never the user's; call before the application.
inline void useTemporaryHome(const QTemporaryDir& home)
{
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
}

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` returns true or `ms` milliseconds have
// passed; says whether it is done.
inline bool spinUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        spin(20);
    }
    return true;
}

// The full name in `sources` of the source called `own` ("MACHINE (own)"), or "".
inline QString sourceNamed(const QStringList& sources, const QString& own)
{
    const QString suffix = QLatin1Char('(') + own + QLatin1Char(')');
    for (const QString& source : sources) {
        if (source.endsWith(suffix))
            return source;
    }
    return QString();
}

} // namespace mainwindow
