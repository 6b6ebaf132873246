// Runs every tst_*.qml of this folder. The fixture gives the QML cases
// what only the program creates: receivers and sources to feed them.
// App itself is the engine's singleton, one per test file.
#include "NdiReceiver.h"
#include "NdiVideoSurface.h"
#include "TestSender.h"
#include "French.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTcpServer>
#include <QUdpSocket>
#include <QTemporaryDir>
#include <QVideoSink>
#include <QtQuickTest>

#include <map>
#include <memory>

class NdiFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(NdiReceiver* receiverA READ receiverA CONSTANT)
    Q_PROPERTY(NdiReceiver* receiverB READ receiverB CONSTANT)

public:
    NdiReceiver* receiverA() { return &m_a; }
    NdiReceiver* receiverB() { return &m_b; }

    // Starts `receiver` on a new source of this process named `name`.
    Q_INVOKABLE void connect(NdiReceiver* receiver, const QString& name)
    {
        auto& source = m_sources[name];
        if (!source)
            source = std::make_unique<TestSender>(name);
        receiver->start(source->fullName(), true);
    }
    // A source that nothing receives yet; returns the name finders list.
    Q_INVOKABLE QString addSource(const QString& name)
    {
        auto& source = m_sources[name];
        if (!source)
            source = std::make_unique<TestSender>(name);
        return source->fullName();
    }
    Q_INVOKABLE void removeSource(const QString& name) { m_sources.erase(name); }
    Q_INVOKABLE void send(const QString& name, int width, int height, int level = 200)
    {
        if (auto it = m_sources.find(name); it != m_sources.end())
            it->second->sendVideo(width, height, uint8_t(level));
    }
    Q_INVOKABLE void sendAudio(const QString& name, double peak)
    {
        if (auto it = m_sources.find(name); it != m_sources.end())
            it->second->sendAudio(float(peak));
    }
    // The size of the frame a video sink or surface shows (-1 × -1: none).
    Q_INVOKABLE QSize frameSize(QObject* sink) const
    {
        if (auto* surface = qobject_cast<NdiVideoSurface*>(sink))
            return surface->videoFrame().size();
        if (auto* videoSink = qobject_cast<QVideoSink*>(sink))
            return videoSink->videoFrame().size();
        return QSize();
    }
    Q_INVOKABLE void stopAll()
    {
        m_a.stop();
        m_b.stop();
    }

private:
    NdiReceiver m_a, m_b;
    std::map<QString, std::unique_ptr<TestSender>> m_sources;
};

// Ports for the remote-control cases, and an OSC peer on 127.0.0.1.
class NetFixture : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE int freeUdpPort()
    {
        QUdpSocket probe;
        probe.bind(QHostAddress::AnyIPv4, 0);
        return probe.localPort();
    }
    // A UDP port this fixture keeps bound until release().
    Q_INVOKABLE int holdUdpPort()
    {
        m_held.close();
        m_held.bind(QHostAddress::AnyIPv4, 0);
        return m_held.localPort();
    }
    Q_INVOKABLE void release() { m_held.close(); }
    // An OSC message without arguments.
    Q_INVOKABLE void sendOsc(int port, const QString& address)
    {
        QByteArray datagram = address.toUtf8();
        do
            datagram += '\0';
        while (datagram.size() % 4);
        QUdpSocket().writeDatagram(datagram, QHostAddress::LocalHost, quint16(port));
    }

private:
    QUdpSocket m_held;
};

// Pictures on disk for the logo screens, and the documents and addresses
// the screens ask the desktop to open (recorded, never opened).
class DesktopFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl lastOpened READ lastOpened NOTIFY opened)
    Q_PROPERTY(int openCount READ openCount NOTIFY opened)

public:
    DesktopFixture()
    {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~DesktopFixture() override
    {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    QUrl lastOpened() const { return m_last; }
    int openCount() const { return m_count; }

    // A `width` × `height` picture of `fill` with a `border` wide frame of
    // `frame`, saved as PNG under `name`; returns its file URL.
    Q_INVOKABLE QUrl image(const QString& name, int width, int height, const QString& fill,
                           const QString& frame = QString(), int border = 0)
    {
        QImage picture(width, height, QImage::Format_ARGB32);
        picture.fill(QColor(frame.isEmpty() ? fill : frame));
        QPainter(&picture).fillRect(QRect(border, border, width - 2 * border, height - 2 * border), QColor(fill));
        const QString path = m_dir.filePath(name + QStringLiteral(".png"));
        picture.save(path);
        return QUrl::fromLocalFile(path);
    }
    // Damages the file of `url` (a stored logo): it no longer decodes. The
    // program sees a changed logo by its modification time, in
    // milliseconds: a damage within the millisecond of the copy is dated
    // one second later, as a change a user makes would be.
    Q_INVOKABLE bool spoil(const QUrl& url)
    {
        QFile file(url.toLocalFile());
        const QDateTime before = QFileInfo(file).lastModified();
        if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate) || file.write("not a picture") <= 0)
            return false;
        file.flush();
        if (QFileInfo(file.fileName()).lastModified().toMSecsSinceEpoch() <= before.toMSecsSinceEpoch())
            return file.setFileTime(before.addSecs(1), QFileDevice::FileModificationTime);
        return true;
    }

public slots:
    void open(const QUrl& url)
    {
        m_last = url;
        ++m_count;
        emit opened();
    }

signals:
    void opened();

private:
    QTemporaryDir m_dir;
    QUrl m_last;
    int m_count = 0;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    // The program's French texts, Qt's own included.
    void applicationAvailable() { installFrench(QCoreApplication::instance()); }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // App reads and writes its settings under the program's names.
        QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
        QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("ndiFixture"), &m_ndi);
        engine->rootContext()->setContextProperty(QStringLiteral("netFixture"), &m_net);
        engine->rootContext()->setContextProperty(QStringLiteral("desktopFixture"), &m_desktop);
    }

private:
    NdiFixture m_ndi;
    NetFixture m_net;
    DesktopFixture m_desktop;
};

QUICK_TEST_MAIN_WITH_SETUP(korvane, Setup)

#include "setup.moc"
