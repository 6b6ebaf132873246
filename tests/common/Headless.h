// For the tools and benchmarks that need a GUI application but no screen:
// without a display they run on Qt's offscreen platform instead of aborting.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace headless {

// Call before the QGuiApplication is created. A platform chosen by the
// caller (QT_QPA_PLATFORM) is kept.
inline void offscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
}

} // namespace headless
