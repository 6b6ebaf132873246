// The control server of a running App: its listeners and their settings
// and status texts, commands from real clients (oscsend, curl) and from raw
// sockets, and hostile peers, each followed by a request that must still be
// answered. Every peer talks to 127.0.0.1 only.
#include "AppController.h"
#include "ControlServer.h"
#include "OscBuilder.h"
#include "RouterEngine.h"
#include "RouterOutput.h"
#include "SettingsStore.h"
#include "TestSender.h"

#include <QEventLoop>
#include <QProcess>
#include <QScopeGuard>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Binding to port 0 makes the system choose a free port. The probe closes on return, so the number
// is free but not reserved; callers should hand it to the server right away.
int freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

int freeUdpPort()
{
    // TCP and UDP number their ports separately, so a port found free by freeTcpPort says nothing
    // about UDP; hence a second probe.
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

// A TCP client run by the test's own event loop, so the server, on the
// same thread, keeps serving while the test waits.
class RawClient
{
public:
    // Only starts the connection; the handshake completes in the event loop. The lambdas keep the
    // address of this object, so it must stay where it was created.
    explicit RawClient(int port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    }
    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    bool waitConnected()
    {
        // The wait also ends on closed, so a refused connection fails at once instead of after 10
        // s; the second connected() tells the two outcomes apart.
        return QTest::qWaitFor([this] { return connected() || closed; }, 10000) && connected();
    }
    // Writes one piece and lets the server read it before the next one.
    void send(const QByteArray& bytes)
    {
        // write() only queues the bytes; the event loop run by the wait below sends them. A peer
        // that closes early ends that wait too, which is why its result is ignored.
        socket.write(bytes);
        (void)QTest::qWaitFor([this] { return socket.bytesToWrite() == 0 || closed; }, 10000);
        // Zero bytes left to write means the system has them, not that the server has read them.
        // These passes let the server, on this same thread, handle the piece before the next is
        // written, so pieces do not merge.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    bool waitClosed(int ms = 10000)
    {
        // closed is set by a disconnect or by any socket error, and nothing resets it, so a close
        // that happened before this call is seen at once.
        return QTest::qWaitFor([this] { return closed; }, ms);
    }

    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
};

// Splits at the first blank line and skips its 4 bytes. The result is empty both for a response
// without a header end and for one with an empty body.
QByteArray body(const QByteArray& response)
{
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}

// One request on a fresh connection, in pieces; the whole answer.
QByteArray request(int port, const QList<QByteArray>& pieces)
{
    // The server closes after its answer, so the close marks the end of the response. If it never
    // closes, what arrived within 10 s is returned. A failed connection yields a text no expected
    // answer matches, which makes the failing comparison readable.
    RawClient client(port);
    if (!client.waitConnected())
        return "not connected";
    for (const QByteArray& piece : pieces)
        client.send(piece);
    client.waitClosed();
    return client.received;
}

// The target goes out exactly as given, so the caller must percent-encode it where needed.
QByteArray get(int port, const QByteArray& target)
{
    return request(port, {"GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
}

// One GET as a plain client sends it, from a thread of its own: connect, then
// the request at once. The event loop of the test (and of the server) runs
// meanwhile. The answer, and the time it took in `ms`.
QByteArray getFromThread(int port, const QByteArray& target, qint64* ms = nullptr)
{
    QByteArray answer;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    std::thread client([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            if (::send(fd, request.constData(), size_t(request.size()), 0) == request.size()) {
                char buffer[16384];
                ssize_t n;
                while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                    answer.append(buffer, n);
            }
        }
        ::close(fd);
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // Not QTest::qWaitFor, which sleeps 10 ms between its looks.
    loop.exec();
    client.join();
    if (ms)
        *ms = clock.elapsed();
    return answer;
}

// Runs a command-line client to its end. It returns false if the program cannot be started, runs
// for over 20 s, crashes or exits with a code other than 0, so a missing oscsend or curl shows up
// as a failed test.
bool runTool(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted())
        return false;
    // The event loop keeps running meanwhile: the server answers the tool.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000))
        return false;
    // Reading after the exit is enough, because QProcess buffers the output while the event loop
    // runs.
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The socket is never bound explicitly, so the system gives it a sending port. Nothing reports
// whether the datagram arrived; callers watch the server's last event or signals instead.
void sendDatagram(int port, const QByteArray& datagram)
{
    QUdpSocket socket;
    socket.writeDatagram(datagram, QHostAddress::LocalHost, quint16(port));
}

} // namespace

class tst_ControlServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void bothListenersStartStopped();
    void listenerFollowsItsSettings_data();
    void listenerFollowsItsSettings();
    void listenersReopenAtTheNextStart();
    void oscCommandsFromOscsend_data();
    void oscCommandsFromOscsend();
    void oscBundleRunsEveryMessage();
    void httpCommandsFromCurl_data();
    void httpCommandsFromCurl();
    void answersByteForByte();
    void requestsInPieces_data();
    void requestsInPieces();
    void survivesAHugeRequestLine();
    void httpFaultsOnRawSockets_data();
    void httpFaultsOnRawSockets();
    void idleConnectionsNeverLockOut_data();
    void idleConnectionsNeverLockOut();
    void aPeerReopeningConnectionsLocksNobodyOut();
    void survivesAnOscFlood();
    void bundlesOfThousandsOfMessagesNeverHoldTheWindow();

private:
    // Looked up through m_app at each call, because listenersReopenAtTheNextStart replaces the app
    // in mid-test; a pointer kept from before would dangle.
    ControlServer* ctl() const { return m_app->control(); }
    RouterEngine* router() const { return m_app->router(); }
    void openOsc();
    void openHttp();

    std::unique_ptr<TestSender> m_cam1, m_cam10;
    std::unique_ptr<AppController> m_app;
    // The ports are meaningful only after openOsc or openHttp in the same test; the values outlive
    // the test that set them.
    int m_oscPort = 0;
    int m_httpPort = 0;
};

void tst_ControlServer::initTestCase()
{
    // These names select the QSettings store that init clears and the app uses, so they must be
    // set before the first QSettings object is made.
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
    // One name is the start of the other, so a loose match on "Cam 1" could pick the wrong sender
    // and the routing tests would notice.
    m_cam1 = std::make_unique<TestSender>(QStringLiteral("Cam 1"));
    m_cam10 = std::make_unique<TestSender>(QStringLiteral("Cam 10"));
}

void tst_ControlServer::init()
{
    SettingsStore::instance().clear();
    m_app = std::make_unique<AppController>();
    QTRY_COMPARE_WITH_TIMEOUT(router()->inputs(), QStringList({m_cam1->fullName(), m_cam10->fullName()}), 10000);
}

void tst_ControlServer::cleanup()
{
    // Destroying the app here closes its listeners before the next init clears the settings.
    m_app.reset();
}

void tst_ControlServer::openOsc()
{
    // The port is set while the listener is off, so enabling opens it once, on the free port and
    // not on the default 9000.
    m_oscPort = freeUdpPort();
    ctl()->setOscPort(m_oscPort);
    ctl()->setOscEnabled(true);
    // No wait is needed: the setter opens the listener before it returns. A failure here leaves
    // only this helper, and the calling test carries on, already marked as failed.
    QCOMPARE(ctl()->oscStatus(), QStringLiteral("À l'écoute · UDP %1").arg(m_oscPort));
}

void tst_ControlServer::openHttp()
{
    m_httpPort = freeTcpPort();
    ctl()->setHttpPort(m_httpPort);
    ctl()->setHttpEnabled(true);
    // Only the start is compared here; listenerFollowsItsSettings checks the whole text with
    // address and port.
    QVERIFY(ctl()->httpStatus().startsWith(QStringLiteral("À l'écoute · http://")));
}

void tst_ControlServer::bothListenersStartStopped()
{
    QCOMPARE(ctl()->oscStatus(), QStringLiteral("Arrêté"));
    QCOMPARE(ctl()->httpStatus(), QStringLiteral("Arrêté"));
    QCOMPARE(ctl()->lastEvent(), QString());
    // With the settings cleared by init, these are the built-in defaults.
    QCOMPARE(ctl()->oscPort(), 9000);
    QCOMPARE(ctl()->httpPort(), 8081);
    QVERIFY(!ctl()->oscEnabled());
    QVERIFY(!ctl()->httpEnabled());
    // QML reaches the server through this property, so it must be the same object. The parent owns
    // it, and explicit C++ ownership keeps the QML garbage collector from deleting it.
    QCOMPARE(m_app->property("control").value<ControlServer*>(), ctl());
    QCOMPARE(ctl()->parent(), m_app.get());
    QCOMPARE(QQmlEngine::objectOwnership(ctl()), QQmlEngine::CppOwnership);
}

void tst_ControlServer::listenerFollowsItsSettings_data()
{
    // One flag runs the same body against both listeners, so they are held to the same rules.
    QTest::addColumn<bool>("http");
    QTest::newRow("osc") << false;
    QTest::newRow("http") << true;
}

void tst_ControlServer::listenerFollowsItsSettings()
{
    QFETCH(bool, http);
    ControlServer* c = ctl();
    const auto status = [&] { return http ? c->httpStatus() : c->oscStatus(); };
    const auto setOn = [&](bool on) { http ? c->setHttpEnabled(on) : c->setOscEnabled(on); };
    const auto setPort = [&](int port) { http ? c->setHttpPort(port) : c->setOscPort(port); };
    const auto listening = [&](int port) {
        return http ? QStringLiteral("À l'écoute · http://%1:%2").arg(ControlServer::localAddress()).arg(port)
                    : QStringLiteral("À l'écoute · UDP %1").arg(port);
    };
    const auto bindable = [&](int port) {
        if (http) {
            QTcpServer probe;
            return probe.listen(QHostAddress::Any, quint16(port));
        }
        QUdpSocket probe;
        return probe.bind(QHostAddress::AnyIPv4, quint16(port));
    };
    const QString prefix = http ? QStringLiteral("ctl/http") : QStringLiteral("ctl/osc");
    QSignalSpy changed(c, &ControlServer::changed);

    const int first = http ? freeTcpPort() : freeUdpPort();
    setPort(first);
    QCOMPARE(status(), QStringLiteral("Arrêté"));
    setOn(true);
    QCOMPARE(status(), listening(first));
    QVERIFY(!bindable(first));
    QCOMPARE(SettingsStore::instance().value(prefix + QLatin1String("On")).toBool(), true);
    QCOMPARE(SettingsStore::instance().value(prefix + QLatin1String("Port")).toInt(), first);

    const int second = http ? freeTcpPort() : freeUdpPort();
    changed.clear();
    setPort(second);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(status(), listening(second));
    QVERIFY(bindable(first));
    setPort(second);
    setOn(true);
    QCOMPARE(changed.count(), 1);

    // A port held by someone else, then invalid ports: the listener stays
    // closed and says why; the stored values are kept as set.
    {
        QTcpServer tcpHolder;
        QUdpSocket udpHolder;
        const int held = http ? freeTcpPort() : freeUdpPort();
        QVERIFY(http ? tcpHolder.listen(QHostAddress::Any, quint16(held))
                     : udpHolder.bind(QHostAddress::AnyIPv4, quint16(held)));
        setPort(held);
        QVERIFY2(status().startsWith(QStringLiteral("Erreur : ")) && status().size() > 9, qPrintable(status()));
        setOn(false);
        QCOMPARE(status(), QStringLiteral("Arrêté"));
        setOn(true);
        QVERIFY(status().startsWith(QStringLiteral("Erreur : ")));
    }
    for (int bad : {0, 70000, -1}) {
        setPort(bad);
        QCOMPARE(status(), QStringLiteral("Port invalide"));
        QCOMPARE(SettingsStore::instance().value(prefix + QLatin1String("Port")).toInt(), bad);
    }
    setOn(false);
    QCOMPARE(status(), QStringLiteral("Arrêté"));
    QCOMPARE(SettingsStore::instance().value(prefix + QLatin1String("On")).toBool(), false);
}

void tst_ControlServer::listenersReopenAtTheNextStart()
{
    openOsc();
    openHttp();
    // The old app must be gone before the new one is built, or the new listeners would find their
    // ports taken.
    m_app.reset();
    m_app = std::make_unique<AppController>();
    // Compared without waiting: the listeners are open by the time the constructor returns.
    QCOMPARE(ctl()->oscStatus(), QStringLiteral("À l'écoute · UDP %1").arg(m_oscPort));
    QCOMPARE(ctl()->httpStatus(),
             QStringLiteral("À l'écoute · http://%1:%2").arg(ControlServer::localAddress()).arg(m_httpPort));
    QCOMPARE(ctl()->lastEvent(), QString());
    QVERIFY(get(m_httpPort, "/api/sources").startsWith("HTTP/1.1 200 OK\r\n"));
}

void tst_ControlServer::oscCommandsFromOscsend_data()
{
    // Messages sent one after the other; the last event and output 1
    // ("source on|off", the source as its own name) afterwards.
    QTest::addColumn<QList<QStringList>>("messages");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("events");
    // Each message is the address, the type tags and the values, as oscsend takes them. Outputs
    // count from 1, and "1 2" puts source row 2, Cam 10, on output 1. Routing also switches the
    // output on.
    QTest::newRow("route by row") << QList<QStringList>{{"/orn/route", "ii", "1", "2"}} << "OSC /orn/route → OK"
                                  << "Cam 10 on" << 1;
    // The name matches without regard to case, and must pick Cam 1 rather than Cam 10.
    QTest::newRow("route by name") << QList<QStringList>{{"/orn/route", "is", "1", "cam 1"}} << "OSC /orn/route → OK"
                                   << "Cam 1 on" << 1;
    // The arguments may sit in the address itself; the event repeats the address as it was sent.
    QTest::newRow("route in the address") << QList<QStringList>{{"/ORN/Route/1/2"}} << "OSC /ORN/Route/1/2 → OK"
                                          << "Cam 10 on" << 1;
    // A refused command still counts as an event, but leaves the output as it was.
    QTest::newRow("route to nothing known")
        << QList<QStringList>{{"/orn/route", "is", "1", "Nope"}} << "OSC /orn/route → source inconnue : Nope"
        << "- off" << 1;
    QTest::newRow("route without output") << QList<QStringList>{{"/orn/route"}}
                                          << "OSC /orn/route → sortie invalide (1–8)" << "- off" << 1;
    // The tag T carries its value in itself, so only the output number follows the tags.
    QTest::newRow("enable with a boolean") << QList<QStringList>{{"/orn/enable", "iT", "1"}} << "OSC /orn/enable → OK"
                                           << "- on" << 1;
    // Without a value the command toggles: off to on, then back to off. Both runs give the same
    // event text, so the count of 2 tells them apart.
    QTest::newRow("enable toggles twice")
        << QList<QStringList>{{"/orn/enable", "i", "1"}, {"/orn/enable", "i", "1"}} << "OSC /orn/enable → OK"
        << "- off" << 2;
    // The final clear gives the test something to wait for; a count of 1 then shows that the three
    // messages before it raised no signal.
    QTest::newRow("ignored messages leave no trace")
        << QList<QStringList>{{"/orn/status"}, {"/other/route", "ii", "1", "1"}, {"/orn"}, {"/orn/clear"}}
        << "OSC /orn/clear → OK" << "- off" << 1;
    QTest::newRow("fallback") << QList<QStringList>{{"/orn/fallback", "is", "1", "Bars"}} << "OSC /orn/fallback → OK"
                              << "- off" << 1;
}

void tst_ControlServer::oscCommandsFromOscsend()
{
    QFETCH(QList<QStringList>, messages);
    QFETCH(QString, event);
    QFETCH(QString, output);
    QFETCH(int, events);
    openOsc();
    // Created after openOsc, so the signals from opening the listener are not counted.
    QSignalSpy changed(ctl(), &ControlServer::changed);
    for (const QStringList& message : messages)
        QVERIFY(runTool(QStringLiteral("oscsend"), QStringList{"127.0.0.1", QString::number(m_oscPort)} + message));
    // oscsend may exit before the server has read its datagram, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(ctl()->lastEvent(), event, 10000);
    QCOMPARE(changed.count(), events);
    // Commands count outputs from 1, outputAt from 0: this is output 1.
    const RouterOutput* one = router()->outputAt(0);
    const QString own = one->source().isEmpty() ? QStringLiteral("-") : RouterEngine::sourcePart(one->source());
    QCOMPARE(own + (one->enabled() ? QLatin1String(" on") : QLatin1String(" off")), output);
    if (QTest::currentDataTag() == QLatin1String("fallback"))
        QCOMPARE(one->fallbackMode(), QStringLiteral("bars"));
}

void tst_ControlServer::oscBundleRunsEveryMessage()
{
    openOsc();
    QSignalSpy changed(ctl(), &ControlServer::changed);
    // Routes output 2 to row 1, then switches it off. Routing switches an output on, so ending up
    // routed but off shows that both messages ran, in this order.
    sendDatagram(m_oscPort, OscBuilder::bundle({OscBuilder::message("/orn/route", ",ii", {}, {2, 1}),
                                                OscBuilder::message("/orn/enable", ",ii", {}, {2, 0})}));
    QTRY_COMPARE(changed.count(), 2);
    QCOMPARE(ctl()->lastEvent(), QStringLiteral("OSC /orn/enable → OK"));
    QCOMPARE(router()->outputAt(1)->source(), m_cam1->fullName());
    QVERIFY(!router()->outputAt(1)->enabled());
}

void tst_ControlServer::httpCommandsFromCurl_data()
{
    // The method and target curl sends; the status, the body (or
    // its start, ending in "…"), the last event ("" for none).
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("event");
    // A full source name is the machine name followed by the sender's name in parentheses. The
    // machine part depends on the host, so it is taken from a sender name instead of being written
    // out.
    const QString machine = RouterEngine::machinePart(TestSender::fullName(QStringLiteral("x")));
    // The plus in the query becomes a space for the lookup, while the event keeps the target
    // undecoded.
    QTest::newRow("route with a plus")
        << "GET" << "/api/route?out=1&source=Cam+10" << 200
        << QStringLiteral("{\"enabled\":true,\"ok\":true,\"out\":1,\"source\":\"%1 (Cam 10)\"}").arg(machine)
        << "HTTP /api/route?out=1&source=Cam+10 → OK";
    // %23%31 decodes to "#1", which selects source row 1, Cam 1. A bare # would start a URL
    // fragment, which curl does not send.
    QTest::newRow("route encoded") << "GET" << "/api/route?out=2&source=%23%31" << 200
                                   << QStringLiteral("{\"enabled\":true,\"ok\":true,\"out\":2,\"source\":\"%1 (Cam 1)\"}")
                                          .arg(machine)
                                   << "HTTP /api/route?out=2&source=%23%31 → OK";
    QTest::newRow("failed command") << "GET" << "/api/route?out=99&source=Cam" << 400
                                    << "{\"error\":\"sortie invalide (1–8)\",\"ok\":false}"
                                    << "HTTP /api/route?out=99&source=Cam → sortie invalide (1–8)";
    // out is given twice; the answer names output 2, so the later value replaces the earlier.
    QTest::newRow("last value wins") << "GET" << "/api/enable?out=1&out=2&on=1" << 200
                                     << "{\"enabled\":true,\"ok\":true,\"out\":2}"
                                     << "HTTP /api/enable?out=1&out=2&on=1 → OK";
    // The command name ignores case, unlike the /api/ prefix tested two rows below.
    QTest::newRow("state") << "GET" << "/api/STATE" << 200 << "{\"ok\":true,\"outputs\":[{\"enabled\":false,…"
                           << "HTTP /api/STATE → OK";
    QTest::newRow("help at the root") << "GET" << "/" << 200
                                      << "{\"api\":\"GET /api/state · /api/route?out=1&source=NOM · …" << "";
    // A wrongly cased prefix is not an error: it gets the same help as the root and leaves no
    // event.
    QTest::newRow("prefix is case-sensitive") << "GET" << "/API/state" << 200 << "{\"api\":\"GET /api/state …" << "";
    QTest::newRow("nothing after the prefix") << "GET" << "/api/" << 400
                                              << "{\"error\":\"commande inconnue : \",\"ok\":false}"
                                              << "HTTP /api/ → commande inconnue : ";
    // The target would clear the routes with another method; the test body checks that output 1
    // keeps its source.
    QTest::newRow("options executes nothing") << "OPTIONS" << "/api/clear" << 204 << "" << "";
    QTest::newRow("post") << "POST" << "/api/clear" << 200 << "{\"ok\":true}" << "HTTP /api/clear → OK";
}

void tst_ControlServer::httpCommandsFromCurl()
{
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, event);
    openHttp();
    // Gives output 1 a source first, so that a clear has something to remove and the other
    // commands something to leave alone.
    router()->outputAt(0)->setSource(m_cam1->fullName());

    QByteArray out;
    // curl writes the body, then a line feed and the status code, all to standard output.
    // --globoff stops it from expanding brackets and braces in the URL.
    QStringList args{"-s", "--globoff", "-o", "-", "-w", "\n%{http_code}", "-X", method};
    if (method == QLatin1String("POST"))
        args << "--data" << "ignored body";
    args << QStringLiteral("http://127.0.0.1:%1%2").arg(m_httpPort).arg(target);
    QVERIFY(runTool(QStringLiteral("curl"), args, &out));
    // The last line feed is the one added by -w, so a body containing line feeds would still be
    // split correctly.
    const qsizetype cut = out.lastIndexOf('\n');
    QCOMPARE(out.mid(cut + 1).toInt(), status);
    const QString got = QString::fromUtf8(out.left(cut));
    if (body.endsWith(QStringLiteral("…")))
        QVERIFY2(got.startsWith(body.chopped(1)), qPrintable(got));
    else
        QCOMPARE(got, body);
    QCOMPARE(ctl()->lastEvent(), event);
    // Nothing but "clear" and "route" touched output 1's route.
    const bool cleared = target.endsWith(QLatin1String("clear")) && method != QLatin1String("OPTIONS");
    // The rows that route output 1 are left out; their JSON answer already names the new source.
    // Routes to outputs 2 and 99 are checked here, since they must not touch output 1.
    if (!target.startsWith(QLatin1String("/api/route?out=1")))
        QCOMPARE(router()->outputAt(0)->source(), cleared ? QString() : m_cam1->fullName());
}

void tst_ControlServer::answersByteForByte()
{
    openHttp();
    // The whole response is fixed, including header order. Content-Length 11 is the byte count of
    // {"ok":true}.
    QCOMPARE(get(m_httpPort, "/api/clear"), QByteArray("HTTP/1.1 200 OK\r\n"
                                                       "Content-Type: application/json; charset=utf-8\r\n"
                                                       "Access-Control-Allow-Origin: *\r\n"
                                                       "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                                                       "Content-Length: 11\r\n"
                                                       "Connection: close\r\n\r\n{\"ok\":true}"));
    // Sent without a Host header, which the server does not require. The answer has the same
    // headers, but length 0 and no body.
    QCOMPARE(request(m_httpPort, {"OPTIONS /api/clear HTTP/1.1\r\n\r\n"}),
             QByteArray("HTTP/1.1 204 No Content\r\n"
                        "Content-Type: application/json; charset=utf-8\r\n"
                        "Access-Control-Allow-Origin: *\r\n"
                        "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                        "Content-Length: 0\r\n"
                        "Connection: close\r\n\r\n"));
    // Still the event of the GET above: OPTIONS recorded none of its own.
    QCOMPARE(ctl()->lastEvent(), QStringLiteral("HTTP /api/clear → OK"));
}

void tst_ControlServer::requestsInPieces_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("body");
    // The comparison is on raw bytes, so the source name is converted to UTF-8 as in the answer.
    const QByteArray routed = "{\"enabled\":true,\"ok\":true,\"out\":1,\"source\":\""
                              + TestSender::fullName(QStringLiteral("Cam 10")).toUtf8() + "\"}";
    const QByteArray invalid = "{\"error\":\"requête invalide\",\"ok\":false}";
    // Read as a whole at the first piece, this would route "Ca": Cam 1.
    QTest::newRow("split in the source")
        << QList<QByteArray>{"GET /api/route?out=1&source=Ca", "m+10 HTTP/1.1\r\n\r\n"} << routed;
    // The CR ends one piece and the LF starts the next, so the server must keep what it has read
    // and look for the line end across both.
    QTest::newRow("split between CR and LF")
        << QList<QByteArray>{"GET /api/route?out=1&source=Cam+10 HTTP/1.1\r", "\nHost: x\r\n\r\n"} << routed;
    // The request stops after its first line, with no blank line to end the headers: a complete
    // request line is enough to be answered.
    QList<QByteArray> bytes;
    for (char c : QByteArray("GET /api/route?out=1&source=Cam%2010 HTTP/1.1\r\n"))
        bytes.append(QByteArray(1, c));
    QTest::newRow("byte by byte") << bytes << routed;
    // No CR LF occurs anywhere in these bytes; a line ended by LF alone is refused and the clear
    // is not accepted.
    QTest::newRow("bare line feed") << QList<QByteArray>{"GET /api/clear HTTP/1.1\nHost: x\n\n"} << invalid;
    QTest::newRow("no space") << QList<QByteArray>{"GET\r\n\r\n"} << invalid;
    QTest::newRow("empty line") << QList<QByteArray>{"\r\n"} << invalid;
}

void tst_ControlServer::requestsInPieces()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, body);
    openHttp();
    const QByteArray answer = request(m_httpPort, pieces);
    // The leading :: is needed because the fetched variable hides the function of the same name.
    QCOMPARE(::body(answer), body);
    QVERIFY(answer.startsWith(body.contains("\"ok\":true") ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n"));
}

void tst_ControlServer::survivesAHugeRequestLine()
{
    openHttp();
    RawClient client(m_httpPort);
    QVERIFY(client.waitConnected());
    // 2 MiB without a line end: the request line never completes, so the server has to give up on
    // it by itself.
    client.socket.write("GET /api/route?out=1&source=" + QByteArray(2 * 1024 * 1024, 'a'));
    QVERIFY(client.waitClosed());
    // The peer may lose the answer to a reset while it still sends; what
    // it got is the refusal.
    if (!client.received.isEmpty())
        QVERIFY(client.received.startsWith("HTTP/1.1 400 Bad Request\r\n"));
    QTRY_COMPARE(ctl()->connectionCount(), 0);
    // The refused line counts as no command, so it leaves no event.
    QCOMPARE(ctl()->lastEvent(), QString());
    QVERIFY(get(m_httpPort, "/api/sources").startsWith("HTTP/1.1 200 OK\r\n"));
}

void tst_ControlServer::httpFaultsOnRawSockets_data()
{
    // The request; the answer's status line, its Content-Length and body;
    // the last event; output 1 switched on afterwards.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("enabled");
    const QByteArray enabled = "{\"enabled\":true,\"ok\":true,\"out\":1}";
    const QByteArray invalid = "{\"error\":\"requête invalide\",\"ok\":false}";
    QTest::newRow("a target that is not a path")
        << QByteArray("GET @evil/api/enable?out=1&on=1 HTTP/1.1\r\nHost: evil\r\n\r\n") << QByteArray("400 Bad Request")
        << int(invalid.size()) << invalid << QString() << false;
    QTest::newRow("head answers without the body")
        << QByteArray("HEAD /api/enable?out=1&on=1 HTTP/1.1\r\n\r\n") << QByteArray("200 OK") << int(enabled.size())
        << QByteArray() << QStringLiteral("HTTP /api/enable?out=1&on=1 → OK") << true;
    QTest::newRow("an absolute URL serves its path")
        << QByteArray("GET http://127.0.0.1:8081/api/enable?out=1&on=1 HTTP/1.1\r\n\r\n") << QByteArray("200 OK")
        << int(enabled.size()) << enabled << QStringLiteral("HTTP http://127.0.0.1:8081/api/enable?out=1&on=1 → OK")
        << true;
}

void tst_ControlServer::httpFaultsOnRawSockets()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(int, length);
    QFETCH(QByteArray, body);
    QFETCH(QString, event);
    QFETCH(bool, enabled);
    openHttp();
    const QByteArray answer = ::request(m_httpPort, {request});
    QVERIFY2(answer.startsWith("HTTP/1.1 " + status + "\r\n"), answer.constData());
    QVERIFY2(answer.contains("\r\nContent-Length: " + QByteArray::number(length) + "\r\n"), answer.constData());
    QCOMPARE(::body(answer), body);
    QCOMPARE(ctl()->lastEvent(), event);
    QCOMPARE(router()->outputAt(0)->enabled(), enabled);
}

void tst_ControlServer::idleConnectionsNeverLockOut_data()
{
    QTest::addColumn<int>("idle");
    QTest::newRow("64") << 64;
    QTest::newRow("100") << 100;
    QTest::newRow("1000") << 1000;
}

// Connections that send nothing take the slots; a new client still gets
// its answer at once, in place of the oldest of them.
void tst_ControlServer::idleConnectionsNeverLockOut()
{
    QFETCH(int, idle);
    openHttp();
    std::vector<std::unique_ptr<RawClient>> peers;
    const auto count = [&](auto pred) {
        return int(std::count_if(peers.begin(), peers.end(), [&](const auto& c) { return pred(*c); }));
    };
    QElapsedTimer since;
    since.start();
    for (int i = 0; i < idle; ++i)
        peers.push_back(std::make_unique<RawClient>(m_httpPort));
    QTRY_COMPARE_WITH_TIMEOUT(count([](const RawClient& c) { return c.connected() || c.closed; }), idle, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(count([](const RawClient& c) { return c.connected(); }),
                              qMin(idle, int(ControlServer::kMaxConnections)), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ctl()->connectionCount(), qMin(idle, int(ControlServer::kMaxConnections)), 5000);

    qint64 ms = 0;
    const QByteArray state = getFromThread(m_httpPort, "/api/state", &ms);
    QVERIFY2(state.startsWith("HTTP/1.1 200 OK\r\n") && ::body(state).startsWith("{\"ok\":true,\"outputs\""),
             state.constData());
    QVERIFY2(ms < 100, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    qInfo("GET /api/state beside %d idle connections: %lld ms", idle, ms);
    QVERIFY(ctl()->connectionCount() <= ControlServer::kMaxConnections);

    // Those that never send a request line still go after 10 s.
    if (idle == ControlServer::kMaxConnections) {
        QTRY_COMPARE_WITH_TIMEOUT(count([](const RawClient& c) { return c.closed; }), idle, 20000);
        QVERIFY2(since.elapsed() >= ControlServer::kRequestTimeoutMs - 1000, qPrintable(QString::number(since.elapsed())));
        QTRY_COMPARE(ctl()->connectionCount(), 0);
    }
}

// A peer reopens idle connections as fast as it can, from a thread of the
// test; requests of a client beside it are all answered.
void tst_ControlServer::aPeerReopeningConnectionsLocksNobodyOut()
{
    openHttp();
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    const int port = m_httpPort;
    std::thread peer;
    const auto join = qScopeGuard([&] {
        stop = true;
        if (peer.joinable())
            peer.join();
    });
    peer = std::thread([&] {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<int> fds(200, -1);
        while (!stop) {
            for (int& fd : fds) {
                char byte;
                if (fd >= 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) != 0 && errno == EAGAIN)
                    continue; // still open
                if (fd >= 0)
                    ::close(fd);
                fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                ++opened;
            }
        }
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    });
    QTRY_VERIFY_WITH_TIMEOUT(opened > 2000, 10000);
    QList<qint64> times;
    for (int i = 0; i < 20; ++i) {
        qint64 ms = 0;
        const QByteArray answer = getFromThread(m_httpPort, "/api/sources", &ms);
        times.append(ms);
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), qPrintable(QStringLiteral("request %1 after %2 ms: %3").arg(i).arg(ms).arg(QString::fromUtf8(answer))));
    }
    std::sort(times.begin(), times.end());
    qInfo("20 requests beside a peer that opened %d connections: median %lld ms, longest %lld ms", opened.load(),
          times.at(10), times.last());
}

void tst_ControlServer::survivesAnOscFlood()
{
    openOsc();
    openHttp();
    // Valid commands, garbage and hostile bundles, as fast as loopback
    // takes them, from a thread of the test.
    QList<QByteArray> kinds{OscBuilder::message("/orn/enable", ",ii", {}, {1, 1}),
                            QByteArray(1400, '\xff'),
                            OscBuilder().str("/orn/route").str(",bbbsss").be32(0x7ffffff0u).bytes(),
                            OscBuilder::bundle({OscBuilder().be32(0x7fffffffu).bytes()})};
    // Wraps a clear command in 60 nested bundles, to find out whether the parser limits its depth
    // instead of following every level.
    QByteArray deep = OscBuilder::message("/orn/clear");
    for (int i = 0; i < 60; ++i)
        deep = OscBuilder::bundle({deep});
    kinds.append(deep);
    // Gives output 1 a source, so that a clear that did run would show at the end.
    router()->outputAt(0)->setSource(m_cam1->fullName());
    // The main thread polls this flag while running the event loop. Joining at once would block
    // the server, which lives on the main thread, for the whole flood.
    std::atomic<bool> done{false};
    const int port = m_oscPort;
    std::thread flood([&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // 30000 datagrams over 5 kinds in turn make 6000 of each.
        for (int i = 0; i < 30000; ++i) {
            const QByteArray& d = kinds.at(i % kinds.size());
            ::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        ::close(fd);
        done = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 60000));
    flood.join();
    // Sent again until it is heard: right after the flood the socket's
    // buffer may still be full, and a datagram that finds it full is lost.
    QTRY_VERIFY_WITH_TIMEOUT((sendDatagram(m_oscPort, OscBuilder::message("/ORN/ROUTE", ",ii", {}, {2, 2})),
                              ctl()->lastEvent() == QStringLiteral("OSC /ORN/ROUTE → OK")),
                             20000);
    // The flood only uses lower-case addresses, so the upper-case event awaited above can only
    // come from this route: output 2 to row 2, Cam 10.
    QCOMPARE(router()->outputAt(1)->source(), m_cam10->fullName());
    // The clear command buried under 60 bundles was never run.
    QCOMPARE(router()->outputAt(0)->source(), m_cam1->fullName());
    // The HTTP listener shares the thread with the OSC one, so it too must still answer after the
    // flood.
    QVERIFY(get(m_httpPort, "/api/sources").startsWith("HTTP/1.1 200 OK\r\n"));
}

// Four bundles of 2,700 messages each (a 64 KB datagram each) in one second:
// every message runs, and the window is never held for long meanwhile.
void tst_ControlServer::bundlesOfThousandsOfMessagesNeverHoldTheWindow()
{
    openOsc();
    QList<QByteArray> toggles(2700, OscBuilder::message("/orn/enable/1", ","));
    const QByteArray bundle = OscBuilder::bundle(toggles);
    QVERIFY(bundle.size() > 64000 && bundle.size() <= 65507);
    int events = 0;
    connect(ctl(), &ControlServer::changed, this, [&] { ++events; });
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    connect(&tick, &QTimer::timeout, this, [&] {
        longest = qMax(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    QTimer send;
    int sent = 0;
    connect(&send, &QTimer::timeout, this, [&] {
        sendDatagram(m_oscPort, bundle);
        if (++sent == 4)
            send.stop();
    });
    clock.start();
    tick.start(1);
    send.start(250);
    QTRY_COMPARE_WITH_TIMEOUT(events, 4 * 2700, 30000);
    tick.stop();
    QCOMPARE(ctl()->droppedDatagrams(), 0);
    QVERIFY(!router()->outputAt(0)->enabled()); // toggled an even number of times
    QVERIFY2(longest < 250, qPrintable(QStringLiteral("held %1 ms").arg(longest)));
    qInfo("4 bundles of 2700 messages: ran in %lld ms, window held at most %lld ms", clock.elapsed(), longest);
}

QTEST_MAIN(tst_ControlServer)
#include "tst_controlserver.moc"
