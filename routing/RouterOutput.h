#pragma once

#include "Ndi.h"
#include "NdiSender.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class RouterEngine;

// One output of the router: an NDI source published under the operator's
// name. It keeps its settings, its sender and its send paths; which input
// feeds it and when it falls back is decided by RouterEngine, which every
// setter hands the change to.
//
// GUI thread: everything but the send paths, which the engine registers as
// raw sinks and which run on receive threads, and the fallback generator's
// thread. The sender guards its instance itself, so it is never destroyed
// during a send; a name the runtime refuses is retried until it is free.
class RouterOutput : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int index READ index CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(QString fallbackMode READ fallbackMode WRITE setFallbackMode NOTIFY changed)
    Q_PROPERTY(QString fallbackSource READ fallbackSource WRITE setFallbackSource NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY stateChanged)
    Q_PROPERTY(bool inFallback READ inFallback NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)

public:
    RouterOutput(int index, RouterEngine* engine);
    ~RouterOutput() override;

    int index() const { return m_index; }
    QString name() const { return m_name; }
    QString source() const { return m_source; }
    bool enabled() const { return m_enabled; }
    QString fallbackMode() const { return m_fallbackMode; }
    QString fallbackSource() const { return m_fallbackSource; }
    bool live() const { return m_live; }
    bool inFallback() const { return m_inFallback; }
    // Why the output is not on the network although it is on; else empty.
    QString error() const { return m_sender.error(); }
    bool publishing() const { return m_sender.isOpen(); }

    void setName(const QString& name);
    void setSource(const QString& source);
    void setEnabled(bool enabled);
    void setFallbackMode(const QString& mode);
    void setFallbackSource(const QString& source);

    // For the engine. fallbackActive chooses which stream may be sent: the
    // route's, or the fallback's (generator or fallback source).
    // startGenerator expects it set; endFallback clears it and returns once
    // no fallback frame can be sent any more.
    void syncSender();
    void destroySender();
    void setFallbackActive(bool active) { m_fallbackActive = active; }
    void startGenerator(bool bars, const QString& slate);
    void endFallback();
    // Asks the generator thread to end and returns at once; endFallback (or
    // the destructor) waits for it.
    void requestGeneratorStop();

    // Raw-sink callbacks: the route (key index) and the fallback source
    // (key index + 1000). Frames are sent as received, without a copy.
    void sendVideo(const NDIlib_video_frame_v2_t* frame);
    void sendAudio(const NDIlib_audio_frame_v3_t* frame);
    void sendFallbackVideo(const NDIlib_video_frame_v2_t* frame);
    void sendFallbackAudio(const NDIlib_audio_frame_v3_t* frame);

signals:
    void changed();
    void stateChanged();

private:
    friend class RouterEngine;

    void persist(const char* key, const QVariant& value) const;
    void send(const NDIlib_video_frame_v2_t* frame, bool fallback);
    void send(const NDIlib_audio_frame_v3_t* frame, bool fallback);
    void stopGenerator();
    void wakeGenerator();
    void runGenerator(int run, bool bars, QString slate);

    const int m_index;
    RouterEngine* const m_engine;
    QString m_name;
    QString m_source;
    QString m_fallbackMode;
    QString m_fallbackSource;
    bool m_enabled = false;
    bool m_live = false;
    bool m_inFallback = false;

    NdiSender m_sender{false, false};

    std::atomic<bool> m_fallbackActive{false};
    std::atomic<int> m_generation{0};
    // Wakes the generator out of its pause between frames when it must end.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::thread m_generatorThread;
};
