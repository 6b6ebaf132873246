#pragma once

#include "Ndi.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVideoFrame>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ndi {
class DisplayBatch;
class StreamFormat;
}

// Receives one NDI source, by its full name, on a thread of its own.
//
// Everything public is called on the GUI thread, except latestFrame() which
// is safe anywhere. The receive thread never touches a property: it posts
// queued updates tagged with the generation that started it, and an update
// whose generation is stale does nothing.
class NdiReceiver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(bool live READ live NOTIFY liveChanged)
    Q_PROPERTY(bool isBlack READ isBlack NOTIFY isBlackChanged)
    Q_PROPERTY(QString resolution READ resolution NOTIFY resolutionChanged)
    Q_PROPERTY(double fps READ fps NOTIFY fpsChanged)
    Q_PROPERTY(double levelDb READ levelDb NOTIFY levelDbChanged)

public:
    using VideoCallback = std::function<void(const NDIlib_video_frame_v2_t*)>;
    using AudioCallback = std::function<void(const NDIlib_audio_frame_v3_t*)>;

    explicit NdiReceiver(QObject* parent = nullptr);
    ~NdiReceiver() override;

    // (Re)starts reception of `source`, highest bandwidth when `full`, else
    // proxy. An empty name leaves the receiver stopped. The run it replaces
    // ends on its own (its capture and the runtime's receiver take up to
    // 100 ms): the window does not wait for it.
    void start(const QString& source, bool full);
    // Stops reception and waits until every run has ended.
    void stop();
    // Stops reception; the run ends on its own, as a replaced one does.
    void stopWithoutWaiting();
    // Asks the receive thread to end and returns at once; stop() then waits
    // for it. Each thread may be in a capture of up to 100 ms, so whoever
    // stops many receivers asks them all first and then waits (stopAll).
    void requestStop();
    static void stopAll(const QList<NdiReceiver*>& receivers);
    // Asks the receive thread to end and deletes this receiver once it has
    // ended, without waiting for it here: for a receiver nobody uses any
    // more. Its runtime receiver goes with the thread, unless frames of it
    // are still held.
    void deleteWhenStopped();
    bool isActive() const { return m_active; }

    // Raw sinks are called on the receive thread with a frame that is valid
    // only during the call, by one run at a time. A sink removed (or
    // replaced) while a frame is being dispatched may still be called once
    // after removeRawSink returns, and so may the sinks of a run that
    // start() has just replaced: what a sink uses must live until the
    // receiver is stopped (stop() waits for every run) or destroyed.
    void addRawSink(int key, VideoCallback video, AudioCallback audio);
    void removeRawSink(int key);
    int rawSinkCount() const;

    // Kept latest frame: while at least one keeper holds it, every wrapped
    // video frame is stored and can be read from any thread.
    void retainLatest();
    void releaseLatest();
    QVideoFrame latestFrame() const;

    // Video sinks: QVideoSink or NdiVideoSurface objects, given every new
    // frame on the GUI thread (at most one per window frame).
    Q_INVOKABLE void attachSink(QObject* sink);
    Q_INVOKABLE void detachSink(QObject* sink);

    // Milliseconds since the last video frame of the current reception, -1
    // before its first one. Unlike `connected`, which a source that stays
    // connected but sends nothing keeps true, this says whether video flows.
    qint64 msSinceVideo() const;
    // A source that gave no picture for this long counts as lost, connected
    // or not (a frozen sender keeps its connection): the router falls back
    // from it and every screen shows it lost (live).
    static constexpr qint64 kPictureLossMs = 2000;
    // How long a receive thread may stay behind, handing on every picture
    // that waited, before it lets those go behind which two newer ones wait:
    // more than a busy moment's hold, well under the second in which a
    // re-send's latency must be back.
    static constexpr qint64 kCatchUpMs = 500;
    // A picture came less than kPictureLossMs ago.
    bool picturesFlow() const
    {
        const qint64 since = msSinceVideo();
        return since >= 0 && since < kPictureLossMs;
    }
    // What every screen shows as a live source (a tile and its mosaic cell,
    // a router input, the preview): connected and its last picture younger
    // than kPictureLossMs. It turns false when the last picture gets too old
    // and true again with the next one, each within a few milliseconds.
    bool live() const { return m_live; }
    // The same rule, read now: for the router's supervision at its ticks.
    bool liveNow() const { return m_connected && picturesFlow(); }
    // The level falls to its floor once no sound block came for this long.
    static constexpr double kLevelHoldSeconds = 0.5;

    bool connected() const { return m_connected; }
    bool isBlack() const { return m_isBlack; }
    QString resolution() const { return m_resolution; }
    double fps() const { return m_fps; }
    double levelDb() const { return m_levelDb; }

signals:
    void connectedChanged();
    void liveChanged();
    void isBlackChanged();
    void resolutionChanged();
    void fpsChanged();
    void levelDbChanged();

private:
    friend class tst_NdiReceiver;
    friend class ndi::DisplayBatch;
    using RawSink = std::pair<VideoCallback, AudioCallback>;

    // Ends every run and waits for it.
    void stopThread();
    // Asks the run going on to end and keeps its thread, to be joined once
    // the thread has said it is done, on the GUI thread, without waiting.
    void retireThread();
    void forgetFrameWaiting();
    void run(QByteArray source, bool full, int gen);
    void runEnded(int gen);
    void reap(int gen);
    // Wraps the frame for the sinks and the keepers, or gives it back; true
    // when it went to the sinks.
    bool handleVideo(const ndi::RecvHandlePtr& handle, NDIlib_video_frame_v2_t& frame, int gen,
                     ndi::StreamFormat& format);
    // GUI thread: hands the frame waiting in the slot to every live sink,
    // and shows the level waiting, if any.
    void takeLatest();
    void publishStatus(const QString& text, bool black);
    // Receive thread: leaves a level or a frame rate for the GUI thread,
    // which shows them with the next frame it takes or once sendUpdates
    // asks it to; a level that comes while the last one still waits
    // replaces it (and is counted), and so does a frame rate.
    void leaveUpdates(int gen, std::optional<double> level, std::optional<double> fps);
    void sendUpdates();
    // How long what was left waits at most for a picture to go with.
    static constexpr double kRideSeconds = 0.05;
    void takeUpdates(bool queuedCall);
    void publishLevel(double value);
    void publishFps(double value);
    void publishLost();
    void updateLive();
    // Runs `apply` on the GUI thread unless the receiver was restarted or
    // stopped since generation `gen` began.
    template <typename F>
    void post(int gen, F&& apply)
    {
        QMetaObject::invokeMethod(
            this,
            [this, gen, apply = std::forward<F>(apply)]() mutable {
                if (gen == m_generation)
                    apply();
            },
            Qt::QueuedConnection);
    }

    QList<QPointer<QObject>> m_sinks;
    std::atomic<bool> m_hasSinks{false};
    mutable std::mutex m_rawSinkMutex;
    std::map<int, RawSink> m_rawSinks;
    std::atomic<int> m_frameKeepers{0};
    mutable std::mutex m_latestMutex;
    QVideoFrame m_latest;
    bool m_active = false;
    bool m_connected = false;
    bool m_live = false;
    // While live: looks again when the last picture gets too old. A picture
    // after a pause posts the return itself, so nothing polls while lost.
    QTimer m_liveCheck;
    bool m_isBlack = false;
    QString m_resolution;
    double m_fps = 0.0;
    double m_levelDb = -90.0;
    std::atomic<int> m_generation{0};
    // The newest frame for the sinks and its generation, left by the
    // receive thread; m_framePending is set while it waits to be taken.
    std::mutex m_slotMutex;
    QVideoFrame m_slotFrame;
    int m_slotGen = 0;
    std::atomic<bool> m_framePending{false};
    std::atomic<qint64> m_lastVideoNs{0}; // steady clock; 0: none this reception
    // What the receive thread left for the GUI thread to show, of
    // generation `gen`; `queued` while a call to take it is queued.
    struct LeftUpdates
    {
        int gen = 0;
        std::optional<double> level, fps;
        bool queued = false;
    };
    std::mutex m_leftMutex;
    LeftUpdates m_left;
    // Held by a run while it hands a frame on, with its generation checked
    // inside: the frames of a run asked to end never follow the new run's.
    std::mutex m_deliverMutex;
    // GUI thread only, below: the thread of the run going on, its
    // generation, whether it has said it is done (a run ends on its own when
    // the runtime gives it no receiver), and the threads asked to end.
    std::thread m_thread;
    int m_threadGen = 0;
    bool m_threadEnded = false;
    struct Ending
    {
        int gen;
        std::thread thread;
    };
    std::vector<Ending> m_ending;
    bool m_deleteWhenStopped = false;
};
