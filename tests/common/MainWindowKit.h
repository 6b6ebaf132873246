// For the programs that load the main window the way the program does: the
// end-to-end test, the screenshot tool and the GUI benchmark.
#pragma once

#include "French.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QUrl>

namespace mainwindow {

// The identity, texts and style that the program's main function sets.
inline void setProgramIdentity()
{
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

} // namespace mainwindow
