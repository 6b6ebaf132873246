// Quitting by a signal is quitting: SIGTERM (a service manager, a logout),
// SIGINT (Ctrl+C) and SIGHUP end the event loop as the window's "Quitter"
// does, so the same shut-down follows (senders closed, threads joined, the
// last settings written) and the exit code is 0. A second such signal
// while that runs ends the process at once.
#pragma once

class QCoreApplication;

void quitOnSignals(QCoreApplication* app);
