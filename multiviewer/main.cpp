#include "French.h"
#include "QuitSignals.h"
#include "SettingsStore.h"
#include "WindowFrames.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char** argv)
{
    drawWindowFramesAtOnce();
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("korvane.fr"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Korvane DUV Edevezezova"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Korvane/resources/logo.png")));
    installFrench(&app);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    quitOnSignals(&app);

    int code = 0;
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
            [] { QCoreApplication::exit(-1); }, Qt::QueuedConnection);
        // Qt 6.4 has no loadFromModule: a two-line document imports the
        // module and instantiates Main, which loads it by URI and type name.
        engine.loadData(QByteArrayLiteral("import Korvane\nMain {}\n"),
                        QUrl(QStringLiteral("qrc:/korvane-start.qml")));
        code = app.exec();
    }
    // The engine took App with it: every change is in the store, and the
    // last of them reach the disk before the process ends.
    SettingsStore::closeInstance();
    return code;
}
