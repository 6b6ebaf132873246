// The program without a screen does what its settings file switches on, as
// the README says: the remote control's listeners, and the router's outputs
// with their names and sources, from keys written by hand before the start.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include "LocalHttp.h"

namespace {

// Port 0 lets the system pick a free port. The socket closes on return, so the program can bind
// that number, though nothing reserves it meanwhile. A failed bind gives 0, which the caller
// checks for.
int freeUdpPort()
{
    QUdpSocket socket;
    return socket.bind(QHostAddress::LocalHost, 0) ? socket.localPort() : 0;
}

} // namespace

class tst_Headless : public QObject
{
    Q_OBJECT

private slots:
    void settingsFileSwitchesOnListenersAndOutputs();
};

void tst_Headless::settingsFileSwitchesOnListenersAndOutputs()
{
    QTemporaryDir home;
    const int http = localhttp::freePort();
    const int osc = freeUdpPort();
    QVERIFY(http > 0 && osc > 0);
    QDir().mkpath(home.filePath(QStringLiteral("config/Korvane")));
    QFile conf(home.filePath(QStringLiteral("config/Korvane/DUV Edevezezova.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // The backslash keys are how QSettings writes nested groups in an INI file. Output 1 has no
    // keys at all, so with a count of 2 it must still be listed, but disabled.
    conf.write(QStringLiteral("[ctl]\nhttpOn=true\nhttpPort=%1\noscOn=true\noscPort=%2\n\n"
                              "[router]\ncount=2\n0\\name=Régie\n0\\on=true\n0\\source=CAMERA (Plateau)\n")
                   .arg(http)
                   .arg(osc)
                   .toUtf8());
    conf.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QSettings looks under this folder for organisation/application.conf, which leads the child
    // process to the file written above.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(KORVANE_PROGRAM), {});
    QVERIFY(program.waitForStarted());

    QByteArray body;
    // The condition is evaluated again until the program answers, and body keeps the last reply
    // for the parsing below.
    QTRY_VERIFY_WITH_TIMEOUT(!(body = localhttp::getBody(http, "/api/state")).isEmpty(), 20000);
    const QJsonObject state = QJsonDocument::fromJson(body).object();
    const QJsonArray outputs = state.value(QStringLiteral("outputs")).toArray();
    QCOMPARE(outputs.size(), 2);
    const QJsonObject first = outputs.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("Régie"));
    QCOMPARE(first.value(QStringLiteral("source")).toString(), QStringLiteral("CAMERA (Plateau)"));
    QVERIFY(first.value(QStringLiteral("enabled")).toBool());
    QVERIFY(!outputs.at(1).toObject().value(QStringLiteral("enabled")).toBool());
    // The OSC listener holds its port.
    QUdpSocket taken;
    // The bind has to fail, since the running program already owns the port. This must come before
    // the program is told to stop.
    QVERIFY(!taken.bind(QHostAddress::Any, quint16(osc)));

    program.terminate();
    QVERIFY(program.waitForFinished(10000));
}

// The test needs no GUI application of its own, because the program runs as a separate process.
QTEST_GUILESS_MAIN(tst_Headless)
#include "tst_headless.moc"
