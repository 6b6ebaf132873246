// Runs every tst_*.qml of this folder. The fixture gives the QML cases
// what only the program creates: receivers and sources to feed them.
// App itself is the engine's singleton, one per test file.
#include "NdiReceiver.h"
#include "NdiVideoSurface.h"
#include "TestSender.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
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

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // App reads and writes its settings under the program's names.
        QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
        QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("ndiFixture"), &m_ndi);
    }

private:
    NdiFixture m_ndi;
};

QUICK_TEST_MAIN_WITH_SETUP(korvane, Setup)

#include "setup.moc"
