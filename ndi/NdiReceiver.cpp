#include "NdiReceiver.h"

#include "DisplayBatch.h"
#include "Drops.h"
#include "FrameReaders.h"
#include "NdiVideoBuffer.h"
#include "NdiVideoSurface.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QVideoSink>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

Q_LOGGING_CATEGORY(lcNdi, "korvane.ndi")

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Accepts either kind of sink and ignores any other object. An empty frame clears the picture.
void show(QObject* sink, const QVideoFrame& frame)
{
    if (auto* surface = qobject_cast<NdiVideoSurface*>(sink))
        surface->setVideoFrame(frame);
    else if (auto* videoSink = qobject_cast<QVideoSink*>(sink))
        videoSink->setVideoFrame(frame);
}

} // namespace

NdiReceiver::NdiReceiver(QObject* parent) : QObject(parent)
{
    ndi::DisplayBatch::instance(); // made here, on the GUI thread
    ndi::initialize();
    m_liveCheck.setSingleShot(true);
    m_liveCheck.setTimerType(Qt::PreciseTimer); // lost when the router sees it lost, not 5 % later
    connect(&m_liveCheck, &QTimer::timeout, this, &NdiReceiver::updateLive);
}

NdiReceiver::~NdiReceiver()
{
    // The threads are joined first: a loop still running uses this object and could mark it ready
    // again after forget().
    stopThread();
    ndi::DisplayBatch::instance()->forget(this);
    publishLost();
}

void NdiReceiver::requestStop()
{
    // This is what ends a run: it compares the number with its own on each pass, and again before
    // it hands a frame on.
    ++m_generation;
    m_active = false;
    m_framePending = false;
}

void NdiReceiver::stopThread()
{
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
    // Retired runs are joined as well as the current one. The reap() calls they have queued then
    // find nothing left to join.
    for (Ending& e : m_ending)
        if (e.thread.joinable())
            e.thread.join();
    m_ending.clear();
    m_threadEnded = false;
    forgetFrameWaiting();
}

void NdiReceiver::retireThread()
{
    requestStop();
    if (m_thread.joinable()) {
        // The reap() call of a thread that ended by itself has already run, so nothing would ever
        // collect it from m_ending; it is joined here, which takes no noticeable time.
        if (m_threadEnded)
            m_thread.join(); // its last act is over
        else
            m_ending.push_back({m_threadGen, std::move(m_thread)});
    }
    m_threadEnded = false;
    forgetFrameWaiting();
}

void NdiReceiver::forgetFrameWaiting()
{
    // Declared outside the lock's scope, so the frame is released after the mutex is.
    QVideoFrame waiting;
    {
        std::lock_guard lock(m_slotMutex);
        waiting = std::exchange(m_slotFrame, QVideoFrame());
    }
    m_framePending = false;
    m_lastVideoNs = 0;
}

qint64 NdiReceiver::msSinceVideo() const
{
    // Read once, so that the test and the subtraction use the same value while the receive thread
    // may be writing a new one. A frame stamped at 5,000,000,000 ns and read at 5,040,000,000
    // gives 40 ms.
    const qint64 last = m_lastVideoNs;
    if (last == 0)
        return -1;
    return (Clock::now().time_since_epoch() / std::chrono::nanoseconds(1) - last) / 1000000;
}

void NdiReceiver::deleteWhenStopped()
{
    retireThread();
    if (m_ending.empty()) {
        deleteLater();
        return;
    }
    // Each thread's last act posts reap() to this (GUI) thread, which cannot
    // run before this returns.
    m_deleteWhenStopped = true;
}

void NdiReceiver::runEnded(int gen)
{
    // Called on the receive thread, which cannot join itself, so the join is left to the GUI
    // thread.
    QMetaObject::invokeMethod(this, [this, gen] { reap(gen); }, Qt::QueuedConnection);
}

void NdiReceiver::reap(int gen)
{
    const auto ending = std::find_if(m_ending.begin(), m_ending.end(), [gen](const Ending& e) { return e.gen == gen; });
    if (ending != m_ending.end()) {
        if (ending->thread.joinable())
            ending->thread.join();
        // A retired thread is joined and dropped here. The current one, when it ended by itself,
        // is only flagged, and the next stop or start joins it. A generation that matches neither
        // was already joined by stopThread().
        m_ending.erase(ending);
    } else if (gen == m_threadGen && m_thread.joinable()) {
        m_threadEnded = true;
    }
    if (m_deleteWhenStopped && m_ending.empty())
        deleteLater();
}

void NdiReceiver::stopAll(const QList<NdiReceiver*>& receivers)
{
    // Two passes let the captures run out side by side: ten receivers take about 100 ms instead of
    // up to 1 s.
    for (NdiReceiver* rx : receivers)
        rx->requestStop();
    for (NdiReceiver* rx : receivers)
        rx->stop();
}

void NdiReceiver::stopWithoutWaiting()
{
    retireThread();
    publishLost();
}

void NdiReceiver::start(const QString& source, bool full)
{
    // Runs even for an empty name, so the old source's picture and status are cleared in every
    // case.
    stopWithoutWaiting();
    if (source.isEmpty())
        return;
    m_active = true;
    if (qEnvironmentVariableIsSet("ORN_DEBUG"))
        qCInfo(lcNdi).noquote() << "réception démarrée :" << ('"' + source + '"') << (full ? "Full" : "Proxy");
    // If the old run had number 4, the stop above made it 5 and this run gets 6, so whatever run 4
    // has queued no longer matches.
    const int gen = ++m_generation;
    m_framePending = false;
    m_threadGen = gen;
    m_thread = std::thread([this, name = source.toUtf8(), full, gen] { run(name, full, gen); });
}

void NdiReceiver::stop()
{
    stopThread();
    publishLost();
}

void NdiReceiver::addRawSink(int key, VideoCallback video, AudioCallback audio)
{
    std::lock_guard lock(m_rawSinkMutex);
    // A key already in use has its callbacks replaced.
    m_rawSinks[key] = RawSink(std::move(video), std::move(audio));
}

void NdiReceiver::removeRawSink(int key)
{
    std::lock_guard lock(m_rawSinkMutex);
    m_rawSinks.erase(key);
}

int NdiReceiver::rawSinkCount() const
{
    std::lock_guard lock(m_rawSinkMutex);
    return int(m_rawSinks.size());
}

void NdiReceiver::retainLatest()
{
    ++m_frameKeepers;
}

void NdiReceiver::releaseLatest()
{
    // A release without a matching retain leaves the count at 0. When the last keeper goes, the
    // stored frame is dropped so that it does not hold its buffer.
    if (--m_frameKeepers <= 0) {
        m_frameKeepers = 0;
        std::lock_guard lock(m_latestMutex);
        m_latest = QVideoFrame();
    }
}

QVideoFrame NdiReceiver::latestFrame() const
{
    std::lock_guard lock(m_latestMutex);
    return m_latest;
}

void NdiReceiver::attachSink(QObject* sink)
{
    if (!sink)
        return;
    for (const QPointer<QObject>& s : std::as_const(m_sinks))
        if (s == sink)
            return;
    m_sinks.append(sink);
    // The receive thread reads this flag instead of the list, which belongs to the GUI thread.
    m_hasSinks = true;
}

void NdiReceiver::detachSink(QObject* sink)
{
    // Sinks destroyed without detaching are swept out here too.
    m_sinks.removeIf([sink](const QPointer<QObject>& s) { return s.isNull() || s == sink; });
    if (sink)
        show(sink, QVideoFrame());
    m_hasSinks = !m_sinks.isEmpty();
}

void NdiReceiver::run(QByteArray source, bool full, int gen)
{
    ndi::nameThisThread("ndi-receive");
    // Declared first, so it runs last: after this thread let go of the
    // runtime's receiver.
    struct Ended
    {
        NdiReceiver* receiver;
        int gen;
        ~Ended() { receiver->runEnded(gen); }
    } ended{this, gen};
    NDIlib_recv_create_v3_t settings;
    settings.source_to_connect_to.p_ndi_name = source.isNull() ? "" : source.constData();
    settings.source_to_connect_to.p_url_address = nullptr;
    settings.color_format = NDIlib_recv_color_format_UYVY_BGRA;
    settings.bandwidth = full ? NDIlib_recv_bandwidth_highest : NDIlib_recv_bandwidth_lowest;
    settings.allow_video_fields = false;
    settings.p_ndi_recv_name = nullptr;
    NDIlib_recv_instance_t instance = NDIlib_recv_create_v3(&settings);
    if (!instance)
        return;
    auto handle = std::make_shared<ndi::RecvHandle>(instance);

    auto now = Clock::now();
    Clock::time_point lastSeen = now, lastPoll = now, lastLevel = now, lastAudio = now;
    Clock::time_point caughtUpAt = now; // last picture with fewer than two behind it
    bool levelShown = false; // the last level posted is above the floor
    // A level or frame rate left for the GUI thread waits for the next
    // picture shown, which takes it along in the same wake-up and window
    // frame, rather than waking the GUI thread (and drawing the window) once
    // more.
    bool updatesLeft = false;
    Clock::time_point updatesLeftAt;
    const auto leave = [&](std::optional<double> level, std::optional<double> fps, Clock::time_point t) {
        leaveUpdates(gen, level, fps);
        if (!m_hasSinks) {
            sendUpdates();
        } else if (!updatesLeft) {
            updatesLeft = true;
            updatesLeftAt = t;
        }
    };
    int64_t droppedVideo = 0; // by the runtime, so far
    ndi::FrameRateMeter rate(now);
    int darkCount = 0;
    float runningPeak = 0.0f;
    bool seen = false;
    bool statusPosted = false;
    int lastWidth = -1, lastHeight = -1; // of the last status posted
    bool lastBlack = false;

    std::vector<VideoCallback> videoSinks;
    std::vector<AudioCallback> audioSinks;
    ndi::StreamFormat format;

    while (m_generation == gen) {
        NDIlib_video_frame_v2_t video;
        NDIlib_audio_frame_v3_t audio;
        const NDIlib_frame_type_e type = NDIlib_recv_capture_v3(instance, &video, &audio, nullptr, 100);

        if (type == NDIlib_frame_type_video) {
            std::lock_guard deliver(m_deliverMutex);
            if (m_generation != gen) {
                NDIlib_recv_free_video_v2(instance, &video);
                break;
            }
            lastSeen = Clock::now();
            rate.frame(lastSeen);
            const qint64 videoNs = std::max<qint64>(1, lastSeen.time_since_epoch() / std::chrono::nanoseconds(1));
            const qint64 previousNs = m_lastVideoNs.exchange(videoNs);
            // After a pause the screens may show as lost, this picture makes
            // the source live again at once. Half the loss time, not all of
            // it: a check on the GUI thread that read the previous picture's
            // time just before this store has to be answered too.
            if (previousNs != 0 && videoNs - previousNs >= kPictureLossMs * 1000000 / 2)
                post(gen, [this] { updateLive(); });
            // A late thread catches up. Held briefly (a busy moment), it
            // hands on every picture that waited, so none is lost and the
            // latency is back within a few frames. Behind for longer (a long
            // hold, or a machine that cannot keep up), it lets each picture
            // go while two or more newer ones wait, so that under overload
            // the runtime keeps few waiting pictures, and their memory.
            NDIlib_recv_queue_t waiting;
            NDIlib_recv_get_queue(instance, &waiting);
            if (waiting.video_frames < 2)
                caughtUpAt = lastSeen;
            else if (lastSeen - caughtUpAt >= std::chrono::milliseconds(kCatchUpMs)) {
                NDIlib_recv_free_video_v2(instance, &video);
                ndi::countDrop(ndi::Drop::Reception);
                continue;
            }

            switch (ndi::brightness(video)) {
            case ndi::Brightness::Bright:
                darkCount = 0;
                break;
            case ndi::Brightness::Dark:
                ++darkCount;
                break;
            case ndi::Brightness::Unreadable:
                break;
            }
            const bool black = darkCount > 4;

            {
                std::lock_guard lock(m_rawSinkMutex);
                videoSinks.clear();
                for (const auto& [key, sink] : m_rawSinks)
                    videoSinks.push_back(sink.first);
            }
            for (const VideoCallback& sink : videoSinks)
                if (sink)
                    sink(&video);
            videoSinks.clear();

            // The resolution text is made only when the size changes.
            const int width = video.xres, height = video.yres;
            if (handleVideo(handle, video, gen, format))
                updatesLeft = false; // on their way with the picture

            if (width != lastWidth || height != lastHeight || !statusPosted || black != lastBlack) {
                lastWidth = width;
                lastHeight = height;
                const QString text = QStringLiteral("%1×%2").arg(width).arg(height);
                post(gen, [this, text, black] { publishStatus(text, black); });
                lastBlack = black;
            }
            statusPosted = true;
            seen = true;
        } else if (type == NDIlib_frame_type_audio) {
            std::lock_guard deliver(m_deliverMutex);
            if (m_generation != gen) {
                NDIlib_recv_free_audio_v3(instance, &audio);
                break;
            }
            runningPeak = std::max(runningPeak, ndi::audioPeak(audio));
            {
                std::lock_guard lock(m_rawSinkMutex);
                audioSinks.clear();
                for (const auto& [key, sink] : m_rawSinks)
                    audioSinks.push_back(sink.second);
            }
            for (const AudioCallback& sink : audioSinks)
                if (sink)
                    sink(&audio);
            audioSinks.clear();
            NDIlib_recv_free_audio_v3(instance, &audio);

            const auto t = Clock::now();
            lastAudio = t;
            if (secondsBetween(lastLevel, t) >= 0.08) {
                const double level = runningPeak > 3e-5f ? double(20.0f * std::log10(runningPeak)) : -90.0;
                lastLevel = t;
                leave(level, std::nullopt, t);
                levelShown = level > -90.0;
                runningPeak = 0.0f;
            }
        }

        now = Clock::now();
        // No sound for a while: the meter shows silence, not the last peak.
        if (levelShown && secondsBetween(lastAudio, now) >= kLevelHoldSeconds) {
            leave(-90.0, std::nullopt, now);
            levelShown = false;
            runningPeak = 0.0f;
        }
        if (secondsBetween(lastPoll, now) >= 0.25) {
            lastPoll = now;
            if (NDIlib_recv_get_no_connections(instance) > 0)
                lastSeen = now;
            NDIlib_recv_performance_t total, dropped;
            NDIlib_recv_get_performance(instance, &total, &dropped);
            if (dropped.video_frames > droppedVideo)
                ndi::countDrop(ndi::Drop::Reception, std::uint64_t(dropped.video_frames - droppedVideo));
            droppedVideo = std::max(droppedVideo, dropped.video_frames);
        }
        if (seen && secondsBetween(lastSeen, now) > 1.0) {
            lastWidth = lastHeight = -1;
            post(gen, [this] { publishLost(); });
            lastBlack = false;
            seen = false;
            statusPosted = false;
            darkCount = 0;
        }
        if (const std::optional<double> fps = rate.poll(now))
            leave(std::nullopt, fps, now);
        // No picture came to take them along: they go on their own.
        if (updatesLeft && secondsBetween(updatesLeftAt, now) >= kRideSeconds) {
            sendUpdates();
            updatesLeft = false;
        }
    }
}

bool NdiReceiver::handleVideo(const ndi::RecvHandlePtr& handle, NDIlib_video_frame_v2_t& frame, int gen,
                              ndi::StreamFormat& format)
{
    const bool post = m_hasSinks;
    const bool keep = m_frameKeepers > 0;
    if ((!post && !keep) || !ndi::canWrap(frame)) {
        NDIlib_recv_free_video_v2(handle->get(), &frame);
        return false;
    }
    const QVideoFrame wrapped = ndi::wrapVideoFrame(handle, frame, format.of(frame));
    if (keep) {
        std::lock_guard lock(m_latestMutex);
        m_latest = wrapped;
    }
    if (post) {
        // A frame the GUI thread has not taken yet is replaced: the screen
        // gets the newest, and the older one goes back to the runtime here,
        // outside the lock.
        QVideoFrame replaced;
        {
            std::lock_guard lock(m_slotMutex);
            replaced = std::exchange(m_slotFrame, wrapped);
            m_slotGen = gen;
        }
        if (replaced.isValid())
            ndi::countDrop(ndi::Drop::Display);
        if (!m_framePending.exchange(true))
            ndi::DisplayBatch::instance()->markReady(this);
    }
    return post;
}

void NdiReceiver::takeLatest()
{
    takeUpdates(false);
    m_framePending = false;
    QVideoFrame frame;
    int gen = 0;
    {
        std::lock_guard lock(m_slotMutex);
        frame = std::exchange(m_slotFrame, QVideoFrame());
        gen = m_slotGen;
    }
    if (!frame.isValid() || gen != m_generation)
        return;
    // Copy: a sink may detach (and so edit the list) while we walk it.
    const QList<QPointer<QObject>> sinks = m_sinks;
    for (const QPointer<QObject>& sink : sinks)
        if (sink)
            show(sink, frame);
}

void NdiReceiver::publishStatus(const QString& text, bool black)
{
    if (m_resolution != text) {
        m_resolution = text;
        emit resolutionChanged();
    }
    if (!m_connected) {
        m_connected = true;
        emit connectedChanged();
    }
    if (m_isBlack != black) {
        m_isBlack = black;
        emit isBlackChanged();
    }
    updateLive();
}

void NdiReceiver::leaveUpdates(int gen, std::optional<double> level, std::optional<double> fps)
{
    bool replaced = false;
    {
        std::lock_guard lock(m_leftMutex);
        if (m_left.gen != gen) {
            m_left.level.reset();
            m_left.fps.reset();
            m_left.gen = gen;
        }
        if (level) {
            replaced = m_left.level.has_value();
            m_left.level = level;
        }
        if (fps)
            m_left.fps = fps;
    }
    if (replaced)
        ndi::countDrop(ndi::Drop::Updates);
}

void NdiReceiver::sendUpdates()
{
    bool post = false;
    {
        std::lock_guard lock(m_leftMutex);
        post = (m_left.level || m_left.fps) && !std::exchange(m_left.queued, true);
    }
    if (post)
        QMetaObject::invokeMethod(this, [this] { takeUpdates(true); }, Qt::QueuedConnection);
}

void NdiReceiver::takeUpdates(bool queuedCall)
{
    std::optional<double> level, fps;
    int gen = 0;
    {
        std::lock_guard lock(m_leftMutex);
        if (queuedCall)
            m_left.queued = false;
        level = std::exchange(m_left.level, std::nullopt);
        fps = std::exchange(m_left.fps, std::nullopt);
        gen = m_left.gen;
    }
    if (gen != m_generation)
        return;
    if (level)
        publishLevel(*level);
    if (fps)
        publishFps(*fps);
}

void NdiReceiver::publishLevel(double value)
{
    if (m_levelDb != value) {
        m_levelDb = value;
        emit levelDbChanged();
    }
}

void NdiReceiver::publishFps(double value)
{
    // Compared with the last published rate: 29.97 to 30.02 stays silent, while slow drift is
    // published once it adds up to 0.5.
    if (std::fabs(m_fps - value) >= 0.5) {
        m_fps = value;
        emit fpsChanged();
    }
}

void NdiReceiver::publishLost()
{
    {
        std::lock_guard lock(m_latestMutex);
        m_latest = QVideoFrame();
    }
    const QList<QPointer<QObject>> sinks = m_sinks;
    for (const QPointer<QObject>& sink : sinks)
        if (sink)
            show(sink, QVideoFrame());
    if (m_connected) {
        m_connected = false;
        emit connectedChanged();
    }
    updateLive();
    if (m_isBlack) {
        m_isBlack = false;
        emit isBlackChanged();
    }
    if (!m_resolution.isEmpty()) {
        m_resolution.clear();
        emit resolutionChanged();
    }
    if (m_fps != 0.0) {
        m_fps = 0.0;
        emit fpsChanged();
    }
    if (m_levelDb != -90.0) {
        m_levelDb = -90.0;
        emit levelDbChanged();
    }
}

void NdiReceiver::updateLive()
{
    const bool live = liveNow();
    if (live) // until the last picture is too old; early, it waits the rest
        m_liveCheck.start(int(std::max<qint64>(0, kPictureLossMs - msSinceVideo())));
    else
        m_liveCheck.stop();
    if (live == m_live)
        return;
    m_live = live;
    emit liveChanged();
}
