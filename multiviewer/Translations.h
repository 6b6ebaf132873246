#pragma once

class QCoreApplication;

// Loads Qt's own French texts (the built-in dialogs, standard buttons and
// messages) from the system's Qt translations, and the few texts of the Qt
// Quick dialogs that those translations lack, whatever the system's language:
// the whole interface speaks French.
void installFrenchTranslations(QCoreApplication* app);
