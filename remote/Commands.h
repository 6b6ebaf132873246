// The remote command set and the state document, shared by the OSC and the
// HTTP listeners. Every command acts on the router at once, on the GUI
// thread, and answers with a result map: "ok", and "error" (a French text)
// when it failed. A failed command changes nothing.
#pragma once

#include "Osc.h"

#include <QString>
#include <QVariantMap>

class RouterEngine;

namespace remote {

// `settingsError`, when not empty, is the state document's "settings_error":
// the settings could not be saved (the commands still take effect).
QVariantMap execute(RouterEngine& router, const QString& command, const CommandParams& params,
                    const QString& settingsError = QString());

// The full NDI name a source reference designates: "#n" for row n of the
// input list, an exact name, else the first name containing the text
// (ignoring case); empty for no source. `ok` turns false only when the
// reference designates nothing.
QString resolveSource(const RouterEngine& router, const QString& reference, bool* ok);

QVariantMap state(const RouterEngine& router, const QString& settingsError = QString());

// Half away from zero: 2.5 gives 3, -2.5 gives -3.
int roundHalfAway(double value);

} // namespace remote
