#pragma once

#include "Osc.h"
#include "OscQueue.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <QVariantMap>

class QTcpSocket;
class RouterEngine;
class SettingsStore;

// The router's remote control: OSC over UDP and HTTP over TCP, both mapped
// onto one command set, with their persisted switches and ports ("ctl/"),
// a French status text per listener and the last command received.
// Neither listener authenticates its peers. Everything runs on the GUI
// thread: the sockets signal there and each command runs to its end there.
// The router and the settings store outlive the server.
class ControlServer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool oscEnabled READ oscEnabled WRITE setOscEnabled NOTIFY changed)
    Q_PROPERTY(int oscPort READ oscPort WRITE setOscPort NOTIFY changed)
    Q_PROPERTY(bool httpEnabled READ httpEnabled WRITE setHttpEnabled NOTIFY changed)
    Q_PROPERTY(int httpPort READ httpPort WRITE setHttpPort NOTIFY changed)
    Q_PROPERTY(QString oscStatus READ oscStatus NOTIFY changed)
    Q_PROPERTY(QString httpStatus READ httpStatus NOTIFY changed)
    Q_PROPERTY(QString lastEvent READ lastEvent NOTIFY changed)

public:
    // Bounds that keep a hostile peer from holding the GUI thread or memory.
    // At kMaxConnections, a new connection takes the place of the oldest
    // one that has not sent its request line yet.
    static constexpr int kMaxConnections = 64;
    static constexpr int kRequestTimeoutMs = 10000;
    // A pass of the OSC queue: so many messages (each of a bundle counting)
    // or so many milliseconds, whichever comes first.
    static constexpr int kMessagesPerPass = 256;
    static constexpr int kPassBudgetMs = 20;
    // Datagrams waiting beyond this many bytes are dropped, and counted.
    static constexpr qsizetype kOscQueueBytes = qsizetype(1) << 20;

    ControlServer(RouterEngine* router, SettingsStore* store, QObject* parent = nullptr);
    ~ControlServer() override;

    bool oscEnabled() const { return m_oscEnabled; }
    int oscPort() const { return m_oscPort; }
    bool httpEnabled() const { return m_httpEnabled; }
    int httpPort() const { return m_httpPort; }
    QString oscStatus() const { return m_oscStatus; }
    QString httpStatus() const { return m_httpStatus; }
    QString lastEvent() const { return m_lastEvent; }
    void setOscEnabled(bool on);
    void setOscPort(int port);
    void setHttpEnabled(bool on);
    void setHttpPort(int port);

    QVariantMap execute(const QString& command, const CommandParams& params);
    QString resolveSource(const QString& reference, bool* ok) const;
    QVariantMap state() const;

    void restartOsc();
    void restartHttp();
    static QString localAddress();

    // Open HTTP connections right now.
    int connectionCount() const { return int(m_connections.size()); }
    // OSC datagrams dropped with the queue full, since the server was made.
    qint64 droppedDatagrams() const { return m_droppedTotal; }

signals:
    void changed();

private:
    class Connection;

    // Stores, persists and re-opens the listener, when the value changes.
    template <typename T>
    void change(T& member, T value, const char* key, void (ControlServer::*restart)());

    void readOsc();
    void runOscPass();
    void runOscMessage(const OscMessage& message);
    void reportDrops();
    void acceptConnections();
    bool closeOldestIdle();
    void serveHttp(QTcpSocket* socket);
    void answer(QTcpSocket* socket, Connection* connection);
    void recordEvent(const QString& origin, const QVariantMap& result);

    RouterEngine* const m_router;
    SettingsStore* const m_store;
    bool m_oscEnabled = false;
    bool m_httpEnabled = false;
    int m_oscPort = 9000;
    int m_httpPort = 8081;
    QString m_oscStatus;
    QString m_httpStatus;
    QString m_lastEvent;
    OscQueue m_osc{kOscQueueBytes};
    QTimer m_oscPass;
    bool m_inOscPass = false;
    QTimer m_dropReport;
    int m_dropped = 0; // since the last report
    qint64 m_droppedTotal = 0;
    QTimer m_accept;
    QHash<QTcpSocket*, Connection*> m_connections;
    quint64 m_accepted = 0;
    QUdpSocket m_udp;
    QTcpServer m_tcp;
};
