// The program itself, quit by a signal right after a remote change: it
// shuts down as when its window closes (exit code 0) and the change, which
// the store had not saved yet, is in the settings file.
#include "SettingsStore.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "LocalHttp.h"

#include <signal.h>

using localhttp::get;

class tst_QuitSignals : public QObject
{
    Q_OBJECT

private slots:
    void aSignalQuitsCleanlyWithTheLastChangeSaved_data();
    void aSignalQuitsCleanlyWithTheLastChangeSaved();
};

void tst_QuitSignals::aSignalQuitsCleanlyWithTheLastChangeSaved_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void tst_QuitSignals::aSignalQuitsCleanlyWithTheLastChangeSaved()
{
    QFETCH(int, number);
    QTemporaryDir home;
    const QString file = home.filePath(QStringLiteral("config/Korvane/DUV Edevezezova.conf"));
    const int port = localhttp::freePort();
    QVERIFY(port > 0);
    {
        SettingsStore settings(file);
        settings.setValue(QStringLiteral("ctl/httpOn"), true);
        settings.setValue(QStringLiteral("ctl/httpPort"), port);
        QVERIFY(settings.flush(5000));
    }
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("runtime"))));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Under AddressSanitizer: Qt Quick's software renderer keeps the
    // textures of the window's pictures past the window's end, which the
    // leak report at exit would turn into an exit code of its own.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(KORVANE_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return get(port, "/api/sources").startsWith("HTTP/1.1 200 OK"); }, 30000));

    QVERIFY(get(port, "/api/enable?out=3&on=1").endsWith("{\"enabled\":true,\"ok\":true,\"out\":3}"));
    ::kill(pid_t(program.processId()), number);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    const QString copy = home.filePath(QStringLiteral("read.conf"));
    QVERIFY(QFile::copy(file, copy));
    QCOMPARE(QSettings(copy, QSettings::IniFormat).value(QStringLiteral("router/2/on")).toString(),
             QStringLiteral("true"));
}

QTEST_GUILESS_MAIN(tst_QuitSignals)
#include "tst_quitsignals.moc"
