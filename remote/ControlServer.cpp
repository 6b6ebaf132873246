#include "ControlServer.h"

#include "Commands.h"
#include "Http.h"
#include "RouterEngine.h"
#include "SettingsStore.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QScopedValueRollback>
#include <QTcpSocket>
#include <QTimer>

namespace {

const QString kStopped = QStringLiteral("Arrêté");
const QString kBadPort = QStringLiteral("Port invalide");
const QString kArrow = QStringLiteral(" → ");

bool validPort(int port)
{
    return port >= 1 && port <= 65535;
}

// Qt's own buffer of a connection: enough for a request line, so a peer
// that sends megabytes never gets them held in memory.
constexpr qint64 kSocketReadBuffer = 16 * 1024;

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
        timer.start(kRequestTimeoutMs);
    }

    http::RequestReader reader;
    bool answered = false;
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
    connect(&m_tcp, &QTcpServer::newConnection, this, &ControlServer::acceptConnections);
    restartOsc();
    restartHttp();
}

ControlServer::~ControlServer()
{
    // The open connections go with the TCP server; they must not report
    // back to a server half destroyed.
    for (QTcpSocket* socket : m_connections.keys())
        socket->disconnect(this);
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
    else if (m_udp.bind(QHostAddress::AnyIPv4, quint16(m_oscPort)))
        m_oscStatus = QStringLiteral("À l'écoute · UDP %1").arg(m_oscPort);
    else
        m_oscStatus = QStringLiteral("Erreur : ") + m_udp.errorString();
    emit changed();
}

void ControlServer::restartHttp()
{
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
    // The datagram buffer is in use until the pass ends.
    if (m_readingOsc)
        return;
    const QScopedValueRollback reading(m_readingOsc, true);
    // A bounded share of the event loop per pass: a flood waits in the
    // socket for the next pass instead of freezing the window. Every
    // pass reads at least once, which re-arms the socket's notification.
    QElapsedTimer pass;
    pass.start();
    for (int n = 0; n < kDatagramsPerPass && pass.elapsed() < kPassBudgetMs; ++n) {
        if (!m_udp.hasPendingDatagrams())
            break;
        const qint64 size = m_udp.pendingDatagramSize();
        if (size < 0) {
            m_udp.readDatagram(nullptr, 0); // drops what cannot be sized
            break;
        }
        m_datagram.resize(qsizetype(size));
        const qint64 read = m_udp.readDatagram(m_datagram.data(), size);
        if (read < 0)
            break;
        handleDatagram(QByteArrayView(m_datagram.constData(), qsizetype(read)));
    }
}

void ControlServer::handleDatagram(QByteArrayView datagram)
{
    QList<OscMessage> messages;
    parseOsc(datagram, messages);
    QString command;
    CommandParams params;
    for (const OscMessage& message : std::as_const(messages)) {
        if (!oscToCommand(message.address, message.args, command, params))
            continue;
        const QVariantMap result = execute(command, params);
        recordEvent(QLatin1String("OSC ") + message.address, result);
    }
}

void ControlServer::acceptConnections()
{
    while (QTcpSocket* socket = m_tcp.nextPendingConnection()) {
        if (m_connections.size() >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(kSocketReadBuffer);
        m_connections.insert(socket, new Connection(socket));
        connect(socket, &QObject::destroyed, this, [this, socket] { m_connections.remove(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serveHttp(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            serveHttp(socket);
    }
}

void ControlServer::serveHttp(QTcpSocket* socket)
{
    Connection* connection = m_connections.value(socket);
    if (!connection)
        return;
    char chunk[4096];
    while (!connection->answered && socket->bytesAvailable() > 0) {
        const qint64 n = socket->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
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
    socket->write(http::response(status, status == 204 ? QByteArray() : http::json(result)));
    socket->disconnectFromHost();
    if (request.api)
        recordEvent(QLatin1String("HTTP ") + request.target, result);
}
