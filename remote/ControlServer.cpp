#include "ControlServer.h"

#include "Commands.h"
#include "Http.h"
#include "RouterEngine.h"
#include "SettingsStore.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QScopedValueRollback>
#include <QTcpSocket>
#include <QTimer>

Q_LOGGING_CATEGORY(lcRemote, "korvane.remote")

namespace {

const QString kStopped = QStringLiteral("Arrêté");
const QString kBadPort = QStringLiteral("Port invalide");
const QString kArrow = QStringLiteral(" → ");

// Run before the casts to quint16, which would wrap 65537 to 1. Port 0 is refused because the
// system would take it as a request for a free port of its choice.
bool validPort(int port)
{
    return port >= 1 && port <= 65535;
}

// Qt's own buffer of a connection: enough for a request line, so a peer
// that sends megabytes never gets them held in memory.
constexpr qint64 kSocketReadBuffer = 16 * 1024;

// Connections the system completes while the event loop is busy: a peer
// that opens hundreds at once must not fill the queue before a client.
constexpr int kListenBacklog = 1024;

// Reading the UDP socket in one go: a sender faster than the reader would
// otherwise hold the thread.
constexpr int kDatagramsPerRead = 4096;
constexpr int kReadBudgetMs = 10;

} // namespace

// What one HTTP connection has sent so far. A child of its socket.
class ControlServer::Connection : public QObject
{
public:
    explicit Connection(QTcpSocket* socket) : QObject(socket), timer(this)
    {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // Counts from the accept, and later bytes do not restart it, so a peer sending one byte at
        // a time is cut off after the same 10 seconds.
        timer.start(kRequestTimeoutMs);
    }

    http::RequestReader reader;
    bool answered = false;
    quint64 order = 0; // accepted after those of lower order
    QTimer timer;
};

ControlServer::ControlServer(RouterEngine* router, SettingsStore* store, QObject* parent)
    : QObject(parent), m_router(router), m_store(store), m_oscStatus(kStopped), m_httpStatus(kStopped)
{
    const SettingsStore& settings = *m_store;
    m_oscEnabled = settings.value(QStringLiteral("ctl/oscOn"), false).toBool();
    m_oscPort = settings.value(QStringLiteral("ctl/oscPort"), 9000).toInt();
    m_httpEnabled = settings.value(QStringLiteral("ctl/httpOn"), false).toBool();
    m_httpPort = settings.value(QStringLiteral("ctl/httpPort"), 8081).toInt();
    connect(&m_udp, &QUdpSocket::readyRead, this, &ControlServer::readOsc);
    // The next pass comes after the events waiting meanwhile.
    m_oscPass.setSingleShot(true);
    m_oscPass.setInterval(0);
    connect(&m_oscPass, &QTimer::timeout, this, &ControlServer::runOscPass);
    m_dropReport.setSingleShot(true);
    m_dropReport.setInterval(1000);
    connect(&m_dropReport, &QTimer::timeout, this, &ControlServer::reportDrops);
    m_tcp.setListenBacklogSize(kListenBacklog);
    // Taken after Qt's own accepting has returned: a slot that takes them
    // as Qt signals each one would keep Qt accepting as long as a peer
    // reconnects faster, and the window would never get its turn. Qt holds
    // up to maxPendingConnections meanwhile, the system the rest.
    m_accept.setSingleShot(true);
    m_accept.setInterval(0);
    connect(&m_accept, &QTimer::timeout, this, &ControlServer::acceptConnections);
    connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
        if (!m_accept.isActive())
            m_accept.start();
    });
    restartOsc();
    restartHttp();
}

ControlServer::~ControlServer()
{
    // The open connections go with the TCP server; they must not report
    // back to a server half destroyed.
    for (QTcpSocket* socket : m_connections.keys())
        socket->disconnect(this);
    // Frees nothing: the Connection objects belong to their sockets.
    m_connections.clear();
}

template <typename T>
void ControlServer::change(T& member, T value, const char* key, void (ControlServer::*restart)())
{
    if (value == member)
        return;
    member = value;
    m_store->setValue(QLatin1String(key), value);
    (this->*restart)();
}

void ControlServer::setOscEnabled(bool on)
{
    change(m_oscEnabled, on, "ctl/oscOn", &ControlServer::restartOsc);
}

void ControlServer::setOscPort(int port)
{
    change(m_oscPort, port, "ctl/oscPort", &ControlServer::restartOsc);
}

void ControlServer::setHttpEnabled(bool on)
{
    change(m_httpEnabled, on, "ctl/httpOn", &ControlServer::restartHttp);
}

void ControlServer::setHttpPort(int port)
{
    change(m_httpPort, port, "ctl/httpPort", &ControlServer::restartHttp);
}

QVariantMap ControlServer::execute(const QString& command, const CommandParams& params)
{
    return remote::execute(*m_router, command, params, m_store->error());
}

QString ControlServer::resolveSource(const QString& reference, bool* ok) const
{
    return remote::resolveSource(*m_router, reference, ok);
}

QVariantMap ControlServer::state() const
{
    return remote::state(*m_router, m_store->error());
}

void ControlServer::restartOsc()
{
    m_udp.close();
    if (!m_oscEnabled)
        m_oscStatus = kStopped;
    else if (!validPort(m_oscPort))
        m_oscStatus = kBadPort;
    else if (m_udp.bind(QHostAddress::AnyIPv4, quint16(m_oscPort))) {
        // Room for bursts that come while a pass runs, as far as the
        // system allows.
        m_udp.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(kOscQueueBytes));
        m_oscStatus = QStringLiteral("À l'écoute · UDP %1").arg(m_oscPort);
    }
    else
        m_oscStatus = QStringLiteral("Erreur : ") + m_udp.errorString();
    emit changed();
}

void ControlServer::restartHttp()
{
    // Stops the listening only; connections already accepted keep their sockets and are still
    // answered.
    m_tcp.close();
    if (!m_httpEnabled)
        m_httpStatus = kStopped;
    else if (!validPort(m_httpPort))
        m_httpStatus = kBadPort;
    else if (m_tcp.listen(QHostAddress::Any, quint16(m_httpPort)))
        m_httpStatus = QStringLiteral("À l'écoute · http://%1:%2").arg(localAddress()).arg(m_httpPort);
    else
        m_httpStatus = QStringLiteral("Erreur : ") + m_tcp.errorString();
    emit changed();
}

QString ControlServer::localAddress()
{
    // Helps write the status text; the listener itself is bound to all interfaces. With several
    // network cards the first IPv4 address listed wins, which may not be the one a given peer can
    // reach.
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    return QStringLiteral("localhost");
}

void ControlServer::recordEvent(const QString& origin, const QVariantMap& result)
{
    const bool ok = result.value(QStringLiteral("ok")).toBool();
    m_lastEvent = origin + kArrow + (ok ? QStringLiteral("OK") : result.value(QStringLiteral("error")).toString());
    emit changed();
}

void ControlServer::readOsc()
{
    QElapsedTimer reading;
    reading.start();
    for (int n = 0; n < kDatagramsPerRead && !reading.hasExpired(kReadBudgetMs) && m_udp.hasPendingDatagrams(); ++n) {
        const qint64 size = m_udp.pendingDatagramSize();
        if (size < 0) {
            m_udp.readDatagram(nullptr, 0); // drops what cannot be sized
            break;
        }
        QByteArray datagram(qsizetype(size), Qt::Uninitialized);
        const qint64 read = m_udp.readDatagram(datagram.data(), size);
        if (read < 0)
            break;
        datagram.truncate(qsizetype(read));
        if (!m_osc.push(std::move(datagram))) {
            ++m_dropped;
            ++m_droppedTotal;
            if (!m_dropReport.isActive())
                m_dropReport.start();
        }
    }
    // Those left in the socket signal again.
    runOscPass();
}

void ControlServer::runOscPass()
{
    // A command that runs an event loop of its own must not start a pass
    // inside this one.
    if (m_inOscPass)
        return;
    const QScopedValueRollback inPass(m_inOscPass, true);
    m_oscPass.stop();
    if (m_osc.runPass([this](const OscMessage& message) { runOscMessage(message); }, kMessagesPerPass,
                      kPassBudgetMs))
        m_oscPass.start();
}

void ControlServer::runOscMessage(const OscMessage& message)
{
    QString command;
    CommandParams params;
    if (!oscToCommand(message.address, message.args, command, params))
        return;
    const QVariantMap result = execute(command, params);
    recordEvent(QLatin1String("OSC ") + message.address, result);
}

void ControlServer::reportDrops()
{
    qCWarning(lcRemote).noquote() << QStringLiteral("OSC : %1 datagrammes ignorés en 1 s, file d'attente pleine (%2 Kio)")
                                         .arg(m_dropped)
                                         .arg(kOscQueueBytes / 1024);
    m_dropped = 0;
}

void ControlServer::acceptConnections()
{
    while (QTcpSocket* socket = m_tcp.nextPendingConnection()) {
        if (m_connections.size() >= kMaxConnections && !closeOldestIdle()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(kSocketReadBuffer);
        auto* connection = new Connection(socket);
        connection->order = ++m_accepted;
        m_connections.insert(socket, connection);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_connections.remove(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serveHttp(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            serveHttp(socket);
    }
}

// Makes room for a new connection: the one waiting longest for its request
// line goes. One being answered is left to end.
bool ControlServer::closeOldestIdle()
{
    for (;;) {
        QTcpSocket* oldest = nullptr;
        quint64 first = 0;
        for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
            if (!it.value()->answered && (!oldest || it.value()->order < first)) {
                oldest = it.key();
                first = it.value()->order;
            }
        }
        if (!oldest)
            return false;
        // Its line may have come since the event loop last looked: a
        // burst of new connections must not push out a client that has
        // just sent its request.
        oldest->waitForReadyRead(0);
        const Connection* connection = m_connections.value(oldest);
        if (connection && connection->answered)
            continue;
        m_connections.remove(oldest);
        oldest->disconnect(this);
        oldest->abort();
        oldest->deleteLater();
        return true;
    }
}

void ControlServer::serveHttp(QTcpSocket* socket)
{
    Connection* connection = m_connections.value(socket);
    if (!connection)
        return;
    char chunk[4096];
    // answer() may schedule the socket's deletion, but that takes effect back in the event loop,
    // so both pointers still hold after it returns.
    while (!connection->answered && socket->bytesAvailable() > 0) {
        const qint64 n = socket->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        // Invalid and TooLong end the reading as Complete does, and are answered with 400.
        if (connection->reader.feed(QByteArrayView(chunk, qsizetype(n))) != http::RequestReader::Status::Incomplete)
            answer(socket, connection);
    }
    // One answer per connection: whatever comes after it is dropped.
    if (connection->answered)
        socket->skip(socket->bytesAvailable());
}

void ControlServer::answer(QTcpSocket* socket, Connection* connection)
{
    connection->answered = true;
    int status = 400;
    QVariantMap result{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("requête invalide")}};
    http::Request request;
    if (connection->reader.status() == http::RequestReader::Status::Complete)
        request = http::parseRequestLine(connection->reader.requestLine());
    if (request.options) {
        status = 204;
        result.clear();
    } else if (request.api) {
        result = execute(request.command, request.params);
        status = result.value(QStringLiteral("ok")).toBool() ? 200 : 400;
    } else if (request.valid) {
        status = 200;
        result = QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("api"), http::helpText()}};
    }
    socket->write(http::response(status, status == 204 ? QByteArray() : http::json(result), !request.head));
    socket->disconnectFromHost();
    if (request.api)
        recordEvent(QLatin1String("HTTP ") + request.target, result);
}
