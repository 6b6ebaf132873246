// Remote-control speed, on the program's own App and control server.
//
// - remote.osc_route_per_s: "/orn/route" datagrams decoded, mapped and
//   executed on one thread (the GUI thread's own path, without the socket),
//   with 16 outputs in use and 32 inputs. Each message names a source the
//   output already routes (by row, by full name, by a fragment), so what is
//   measured is the command path itself; a route that changes also writes
//   the settings and starts receivers, which this does not cover.
// - remote.http_state_per_s: "GET /api/state" answered per second over
//   loopback, 8 clients each with one request per connection, as the
//   listener answers (Connection: close).
// - remote.gui_stall_ms.flood: the longest gap between two ticks of a 1 ms
//   timer of the GUI thread while 50000 such datagrams arrive as fast as
//   loopback takes them (those the socket drops are not counted).
// - remote.gui_stall_ms.bundle_2700: the same gap while one 64 KB bundle of
//   2,700 "/orn/enable/1" (each toggles output 1, and saves it) runs.
//
// Run by hand: bench_remote [seconds for the HTTP figure, default 3]. Its
// peers talk to 127.0.0.1 only; built on the vendor's NDI runtime, it must
// run inside a private network namespace like every process that loads it.
#include "BenchReport.h"
#include "AppController.h"
#include "ControlServer.h"
#include "Ndi.h"
#include "Osc.h"
#include "RouterEngine.h"
#include "RouterOutput.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kOutputs = 16;
constexpr int kSources = 32;

QByteArray oscString(const QByteArray& text)
{
    QByteArray out = text;
    do
        out += '\0';
    while (out.size() % 4);
    return out;
}

QByteArray be32(int32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

QByteArray bundleOf(const QByteArray& message, int count)
{
    QByteArray out = oscString("#bundle") + be32(0) + be32(1);
    for (int i = 0; i < count; ++i)
        out += be32(int32_t(message.size())) + message;
    return out;
}

// Routes output o + 1 to the input it already has, in three forms.
QList<QByteArray> routeDatagrams(const QStringList& inputs)
{
    QList<QByteArray> list;
    for (int o = 0; o < kOutputs; ++o) {
        const int row = (o * 2) % kSources;
        list.append(oscString("/orn/route") + oscString(",ii") + be32(o + 1) + be32(row + 1));
        list.append(oscString("/orn/route") + oscString(",is") + be32(o + 1) + oscString(inputs.at(row).toUtf8()));
        list.append(oscString("/orn/route/" + QByteArray::number(o + 1) + "/" + QByteArray::number(row + 1)));
    }
    return list;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int freePort(bool tcp)
{
    if (tcp) {
        QTcpServer probe;
        probe.listen(QHostAddress::Any, 0);
        return probe.serverPort();
    }
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

sockaddr_in loopback(int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
}

// One GET on a fresh connection; true when a whole 200 answer came back.
bool getState(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = loopback(port);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        static const char request[] = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd, request, sizeof request - 1, 0) == ssize_t(sizeof request - 1)) {
            QByteArray answer;
            char buffer[16384];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, n);
            const qsizetype head = answer.indexOf("\r\n\r\n");
            const qsizetype at = answer.indexOf("Content-Length: ");
            ok = answer.startsWith("HTTP/1.1 200 OK") && head > 0 && at > 0
                 && answer.size() - head - 4 == answer.mid(at + 16, answer.indexOf('\r', at) - at - 16).toLongLong();
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    ndi::useInProcessRuntime(); // our own sources only, never the network
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
    const int httpSeconds = argc > 1 ? qMax(1, atoi(argv[1])) : 3;

    std::vector<NDIlib_send_instance_t> senders;
    for (int i = 0; i < kSources; ++i) {
        const QByteArray name = QByteArrayLiteral("Bench ") + QByteArray::number(i + 1).rightJustified(2, '0');
        NDIlib_send_create_t settings;
        settings.p_ndi_name = name.constData();
        settings.clock_video = false;
        settings.clock_audio = false;
        senders.push_back(NDIlib_send_create(&settings));
    }

    int status = 0;
    {
        AppController controller;
        RouterEngine* router = controller.router();
        ControlServer* control = controller.control();
        router->setOutputCount(kOutputs);
        QElapsedTimer wait;
        wait.start();
        while (router->inputs().size() < kSources && wait.elapsed() < 20000)
            runFor(50);
        const QStringList inputs = router->inputs();
        if (inputs.size() != kSources) {
            std::fprintf(stderr, "inputs not found: %lld\n", static_cast<long long>(inputs.size()));
            return 1;
        }
        for (int o = 0; o < kOutputs; ++o)
            router->routeAndEnable(o, inputs.at((o * 2) % kSources));

        // One thread, the server's own steps for each datagram.
        const QList<QByteArray> datagrams = routeDatagrams(inputs);
        QList<OscMessage> messages;
        QString command;
        CommandParams params;
        QString lastEvent;
        int executed = 0, failed = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2000) {
            for (const QByteArray& d : datagrams) {
                messages.clear();
                parseOsc(QByteArrayView(d), messages);
                for (const OscMessage& m : std::as_const(messages)) {
                    if (!oscToCommand(m.address, m.args, command, params))
                        continue;
                    const QVariantMap result = control->execute(command, params);
                    const bool ok = result.value(QStringLiteral("ok")).toBool();
                    failed += ok ? 0 : 1;
                    lastEvent = QLatin1String("OSC ") + m.address + QStringLiteral(" → ")
                                + (ok ? QStringLiteral("OK") : result.value(QStringLiteral("error")).toString());
                    ++executed;
                }
            }
        }
        const double oscPerS = executed * 1000.0 / double(clock.elapsed());
        // Failing commands would time the error path instead.
        if (failed)
            bench::failed(std::to_string(failed) + " route commands failed");
        bench::figure("remote.osc_route_per_s", oscPerS, ">=", 20000, 0);

        // HTTP: 8 clients against the listener on the GUI thread.
        control->setHttpPort(freePort(true));
        control->setHttpEnabled(true);
        const int httpPort = control->httpPort();
        std::atomic<bool> stop{false};
        std::atomic<int> answered{0}, broken{0}, running{8};
        std::vector<std::thread> clients;
        for (int c = 0; c < 8; ++c)
            clients.emplace_back([&] {
                while (!stop)
                    (getState(httpPort) ? answered : broken)++;
                --running;
            });
        clock.restart();
        runFor(httpSeconds * 1000);
        stop = true;
        const double httpPerS = answered * 1000.0 / double(clock.elapsed());
        while (running > 0)
            runFor(10);
        for (std::thread& t : clients)
            t.join();
        if (broken)
            bench::failed(std::to_string(broken.load()) + " HTTP answers missing or broken");
        bench::figure("remote.http_state_per_s", httpPerS, ">=", 2000, 0);

        // The flood: the longest gap between ticks of a 1 ms timer.
        control->setOscPort(freePort(false));
        control->setOscEnabled(true);
        const int oscPort = control->oscPort();
        QElapsedTimer ticks;
        qint64 last = 0, longest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = ticks.nsecsElapsed();
            longest = qMax(longest, now - last);
            last = now;
        });
        int seen = 0;
        QObject::connect(control, &ControlServer::changed, [&] { ++seen; });
        std::atomic<bool> sent{false};
        std::thread flood([&] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            const sockaddr_in to = loopback(oscPort);
            for (int i = 0; i < 50000; ++i) {
                const QByteArray& d = datagrams.at(i % datagrams.size());
                ::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            ::close(fd);
            sent = true;
        });
        ticks.start();
        tick.start();
        while (!sent)
            runFor(5);
        // Until the socket is drained: no command for 200 ms.
        int before = -1;
        while (seen != before) {
            before = seen;
            runFor(200);
        }
        tick.stop();
        flood.join();
        std::fprintf(stderr, "flood: %d of 50000 datagrams executed\n", seen);
        if (seen == 0)
            bench::failed("no datagram of the flood was executed");
        const double stallMs = double(longest) / 1e6 - 1.0;
        bench::figure("remote.gui_stall_ms.flood", qMax(0.0, stallMs), "<=", 50, 1);

        // One datagram of 2,700 messages.
        const QByteArray bundle = bundleOf(oscString("/orn/enable/1") + oscString(","), 2700);
        seen = 0;
        longest = 0;
        last = ticks.nsecsElapsed();
        tick.start();
        std::thread once([&] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            const sockaddr_in to = loopback(oscPort);
            ::sendto(fd, bundle.constData(), size_t(bundle.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            ::close(fd);
        });
        QElapsedTimer bundleClock;
        bundleClock.start();
        while (seen < 2700 && bundleClock.elapsed() < 20000)
            runFor(5);
        tick.stop();
        once.join();
        std::fprintf(stderr, "bundle of %lld bytes: %d of 2700 messages ran in %lld ms\n",
                     static_cast<long long>(bundle.size()), seen, static_cast<long long>(bundleClock.elapsed()));
        if (seen != 2700)
            bench::failed("the bundle's messages did not all run");
        const double bundleStallMs = double(longest) / 1e6 - 1.0;
        bench::figure("remote.gui_stall_ms.bundle_2700", qMax(0.0, bundleStallMs), "<=", 50, 1);
        status = oscPerS >= 20000 && httpPerS >= 2000 && stallMs <= 50 && bundleStallMs <= 50 ? 0 : 2;
    }
    for (NDIlib_send_instance_t s : senders)
        NDIlib_send_destroy(s);
    // 2 for a target missed, as this program has always said.
    return bench::exitCode() != 0 ? bench::exitCode() : status;
}
