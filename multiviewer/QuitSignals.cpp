/*
 * Turns SIGTERM, SIGINT and SIGHUP into an ordinary quit of the event loop: the handler writes the
 * signal's number to a pipe, and a socket notifier on the other end calls quit() outside the
 * handler.
 */
#include "QuitSignals.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace {

// The handler may only write: the event loop reads the other end.
int g_pipe[2] = {-1, -1};

void onSignal(int number)
{
    const char byte = char(number);
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    (void)::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void quitOnSignals(QCoreApplication* app)
{
    // A second call finds the pipe in place and does nothing; without a pipe the signals keep
    // their current action.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char bytes[16];
        ssize_t n;
        // Emptied to the end, or the notifier would fire again for the bytes left.
        while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0)
            if (qEnvironmentVariableIsSet("ORN_DEBUG"))
                qCInfo(lcApp).noquote() << "arrêt demandé par le signal" << ::sigabbrev_np(bytes[n - 1]);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Once handled, the next one takes its usual course.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}
