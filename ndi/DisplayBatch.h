// Hands received frames to the screen in batches: receive threads leave
// their newest frame in their receiver's slot and say so here; the GUI
// thread takes every new frame in one pass per window frame, just before the
// scene graph synchronises, instead of one queued call per frame and
// receiver. Private to the receiver and its video item.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <mutex>
#include <vector>

class NdiReceiver;
class QQuickWindow;

namespace ndi {

class DisplayBatch : public QObject
{
public:
    // The process's one batch, created on the GUI thread by the first
    // receiver and never destroyed.
    static DisplayBatch* instance();

    // Any thread: `receiver` has a new frame in its slot. Wakes the GUI
    // thread once for all the receivers that are ready meanwhile.
    void markReady(NdiReceiver* receiver);
    // GUI thread: a receiver going away is never taken from again.
    void forget(NdiReceiver* receiver);
    // GUI thread: take the new frames before each frame of `window`.
    void watch(QQuickWindow* window);
    // GUI thread: every ready receiver hands its frame to its sinks.
    void flush();
    // Passes of flush that found new frames.
    quint64 passes() const { return m_passes; }

private:
    DisplayBatch() = default;
    void wake();

    std::mutex m_mutex;
    std::vector<NdiReceiver*> m_ready;
    bool m_wakePosted = false;
    QList<QPointer<QQuickWindow>> m_windows;
    quint64 m_passes = 0;
};

} // namespace ndi
