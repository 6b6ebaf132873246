// Hands received frames to the screen in batches: receive threads leave
// their newest frame in their receiver's slot and say so here; the GUI
// thread takes every new frame in one pass per window frame, while the
// window polishes its items (so before the scene graph synchronises),
// instead of one queued call per frame and receiver. Private to the receiver
// and its video item.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <mutex>
#include <vector>

class NdiReceiver;
class QQuickItem;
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
    // GUI thread: new frames are taken in a frame of `window` while it shows.
    void watch(QQuickWindow* window);
    // GUI thread: every ready receiver hands its frame to its sinks.
    void flush();
    // Passes of flush that found new frames.
    quint64 passes() const { return m_passes; }

private:
    DisplayBatch();
    void wake();
    // A watched window shows: frames are then taken in its next frame.
    bool showingWindow() const;
    void schedule();

    std::mutex m_mutex;
    std::vector<NdiReceiver*> m_ready;
    // This thread takes the ready receivers without being woken again: a
    // wake is queued, or the hold-off runs.
    bool m_wakeDue = false;
    // A hidden item in each watched window, polished when frames are ready.
    QList<QPointer<QQuickItem>> m_hooks;
    // Window frames are asked for at most once per refresh of the screen:
    // without vsync (a virtual X server, some compositors) every new frame
    // of every source would otherwise ask for a window frame of its own.
    QElapsedTimer m_sinceScheduled;
    qint64 m_periodMs = 16; // of the fastest screen showing, at the last window frame asked for
    QTimer m_holdOff{this}; // a child: moves to the GUI thread with the batch
    quint64 m_passes = 0;
};

} // namespace ndi
