#pragma once

#include <QObject>
#include <QStringList>

#include <atomic>
#include <thread>

// Keeps the sorted list of NDI sources on the network. Discovery runs on a
// thread of its own from construction to destruction; the list is published
// on the GUI thread, and sourcesChanged fires only when it really changed.
class NdiFinder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList sources READ sources NOTIFY sourcesChanged)

public:
    explicit NdiFinder(QObject* parent = nullptr);
    ~NdiFinder() override;

    QStringList sources() const { return m_sources; }
    // Lets the discovery thread end now; the destructor waits for it. For a
    // shut-down that stops other threads meanwhile.
    void requestStop();

signals:
    void sourcesChanged();

private:
    void run();
    void publish(const QStringList& list);

    QStringList m_sources;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};
