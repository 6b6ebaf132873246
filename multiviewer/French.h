#pragma once

class QCoreApplication;

// The whole interface speaks French, whatever the system's language: Qt's
// own texts (built-in dialogs, standard buttons, messages) from the system's
// Qt translations, the few texts of the Qt Quick dialogs that those lack,
// and dates and numbers of Qt's controls written the French way.
void installFrench(QCoreApplication* app);
