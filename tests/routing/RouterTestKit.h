// Test senders and receivers for the router tests: a source thread sending
// numbered frames, a probe that receives a source and records what came,
// and look-ups of the NDI names on the network.
#pragma once

#include "NdiReceiver.h"
#include "SettingsStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kit {

using Clock = std::chrono::steady_clock;

inline void useTestSettings()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
    SettingsStore::instance().clear();
}

// Every full NDI name on the network right now.
inline QStringList networkSources()
{
    NDIlib_find_create_t settings;
    settings.show_local_sources = true;
    settings.p_groups = nullptr;
    settings.p_extra_ips = nullptr;
    NDIlib_find_instance_t finder = NDIlib_find_create_v2(&settings);
    QStringList names;
    if (!finder)
        return names;
    uint32_t count = 0;
    const NDIlib_source_t* sources = NDIlib_find_get_current_sources(finder, &count);
    for (uint32_t i = 0; i < count; ++i)
        if (sources[i].p_ndi_name)
            names.append(QString::fromUtf8(sources[i].p_ndi_name));
    NDIlib_find_destroy(finder);
    return names;
}

// How many sources on the network carry this own name.
inline int onNetwork(const QString& own)
{
    const QString suffix = QLatin1String(" (") + own + QLatin1Char(')');
    int n = 0;
    for (const QString& name : networkSources())
        n += name.endsWith(suffix) ? 1 : 0;
    return n;
}

// The full name the network gives a sender of this machine.
inline QString fullName(const QString& own)
{
    static const QString machine = [] {
        ndi::initialize();
        NDIlib_send_create_t settings;
        settings.p_ndi_name = "korvane-test-machine-probe";
        settings.clock_video = false;
        settings.clock_audio = false;
        NDIlib_send_instance_t probe = NDIlib_send_create(&settings);
        QString found;
        for (const QString& name : networkSources())
            if (name.endsWith(QLatin1String(" (korvane-test-machine-probe)")))
                found = name.left(name.size() - int(strlen(" (korvane-test-machine-probe)")));
        NDIlib_send_destroy(probe);
        return found;
    }();
    return machine + QLatin1String(" (") + own + QLatin1Char(')');
}

// Frames of a test source: small UYVY pictures (which the NDI runtime
// passes on bit for bit) and stereo audio whose content and timecode come
// from the source's seed and the frame number.
constexpr int kWidth = 64;
constexpr int kHeight = 36;
constexpr int kStride = kWidth * 2;
constexpr int kSamples = 960;

inline uint8_t patternByte(int seed, int64_t n, int k)
{
    return uint8_t((seed * 73 + n * 7 + k * 13) & 0xFF);
}

inline float patternSample(int seed, int64_t n, int channel)
{
    return float((seed * 10 + n % 100 + channel * 0.5) / 2000.0);
}

inline int64_t patternTimecode(int seed, int64_t n)
{
    return (int64_t(seed) << 32) | n;
}

// The seed of the test source a frame comes from, unchanged; -1 otherwise.
inline int seedOf(const NDIlib_video_frame_v2_t& f)
{
    if (f.xres != kWidth || f.yres != kHeight || f.FourCC != NDIlib_FourCC_video_type_UYVY
        || f.line_stride_in_bytes != kStride || !f.p_data || f.timecode < 0)
        return -1;
    const int seed = int(f.timecode >> 32);
    const int64_t n = f.timecode & 0xFFFFFFFF;
    for (int k = 0; k < kStride * kHeight; ++k)
        if (f.p_data[k] != patternByte(seed, n, k))
            return -1;
    return seed;
}

inline int seedOf(const NDIlib_audio_frame_v3_t& f)
{
    if (f.no_samples != kSamples || f.no_channels != 2 || f.FourCC != NDIlib_FourCC_audio_type_FLTP
        || f.channel_stride_in_bytes != kSamples * 4 || !f.p_data || f.timecode < 0)
        return -1;
    const int seed = int(f.timecode >> 32);
    const int64_t n = f.timecode & 0xFFFFFFFF;
    const auto* samples = reinterpret_cast<const float*>(f.p_data);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kSamples; ++i)
            if (samples[c * kSamples + i] != patternSample(seed, n, c))
                return -1;
    return seed;
}

// A source on the network sending numbered frames at 50 frames per second
// from a thread of its own while started.
class TestSource
{
public:
    TestSource(const QString& name, int seed) : m_name(name.toUtf8()), m_seed(seed) { ndi::initialize(); }
    ~TestSource() { stop(); }

    QString fullName() const { return kit::fullName(QString::fromUtf8(m_name)); }

    // The sender is on the network when this returns; after a pause, the
    // same sender sends again.
    void start()
    {
        pause();
        if (!m_sender) {
            NDIlib_send_create_t settings;
            settings.p_ndi_name = m_name.constData();
            settings.clock_video = true;
            settings.clock_audio = false;
            m_sender = NDIlib_send_create(&settings);
        }
        m_running = true;
        m_firstSend = {};
        m_thread = std::thread([this] { run(); });
    }

    // Frozen: no more frames, the sender stays on the network (as a stopped
    // process whose connections stay open).
    void pause()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

    void stop()
    {
        pause();
        if (m_sender)
            NDIlib_send_destroy(m_sender);
        m_sender = nullptr;
    }

    // When the first frame after the last start was sent, and the last one.
    Clock::time_point firstSend() const
    {
        std::lock_guard lock(m_mutex);
        return m_firstSend;
    }
    Clock::time_point lastSend() const
    {
        std::lock_guard lock(m_mutex);
        return m_lastSend;
    }

private:
    void run()
    {
        std::vector<uint8_t> picture(size_t(kStride) * kHeight);
        std::vector<float> sound(size_t(kSamples) * 2);
        for (int64_t n = 0; m_running; ++n) {
            for (int k = 0; k < kStride * kHeight; ++k)
                picture[size_t(k)] = patternByte(m_seed, n, k);
            NDIlib_video_frame_v2_t video;
            video.xres = kWidth;
            video.yres = kHeight;
            video.FourCC = NDIlib_FourCC_video_type_UYVY;
            video.frame_rate_N = 50;
            video.frame_rate_D = 1;
            video.picture_aspect_ratio = 16.0f / 9.0f;
            video.timecode = patternTimecode(m_seed, n);
            video.p_data = picture.data();
            video.line_stride_in_bytes = kStride;
            NDIlib_send_send_video_v2(m_sender, &video);
            {
                std::lock_guard lock(m_mutex);
                m_lastSend = Clock::now();
                if (n == 0)
                    m_firstSend = m_lastSend;
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kSamples; ++i)
                    sound[size_t(c * kSamples + i)] = patternSample(m_seed, n, c);
            NDIlib_audio_frame_v3_t audio;
            audio.sample_rate = 48000;
            audio.no_channels = 2;
            audio.no_samples = kSamples;
            audio.timecode = patternTimecode(m_seed, n);
            audio.FourCC = NDIlib_FourCC_audio_type_FLTP;
            audio.p_data = reinterpret_cast<uint8_t*>(sound.data());
            audio.channel_stride_in_bytes = kSamples * 4;
            NDIlib_send_send_audio_v3(m_sender, &audio);
        }
    }

    QByteArray m_name;
    int m_seed;
    NDIlib_send_instance_t m_sender = nullptr;
    std::atomic<bool> m_running{false};
    mutable std::mutex m_mutex;
    Clock::time_point m_firstSend{};
    Clock::time_point m_lastSend{};
    std::thread m_thread;
};

struct VideoSeen
{
    int seed = -1; // test source it came from unchanged, -1 for anything else
    int xres = 0, yres = 0, rateN = 0, rateD = 0;
    NDIlib_FourCC_video_type_e fourcc = NDIlib_FourCC_video_type_UYVY;
    Clock::time_point at;
};

struct AudioSeen
{
    int seed = -1;
    int samples = 0, channels = 0, rate = 0;
    bool silent = false;
};

// The bytes of a received picture, compared as they came: BGRX pixels as
// they are, UYVY pixel pairs each as one 32-bit "pixel" of half the width.
inline QImage rawPicture(const NDIlib_video_frame_v2_t& f)
{
    const int width = f.FourCC == NDIlib_FourCC_video_type_UYVY ? f.xres / 2 : f.xres;
    return QImage(f.p_data, width, f.yres, f.line_stride_in_bytes, QImage::Format_RGB32).copy();
}

// Receives one source at full bandwidth and records every frame. On
// request it keeps a copy of the next picture.
class Probe
{
public:
    explicit Probe(const QString& source)
    {
        m_receiver.addRawSink(
            0, [this](const NDIlib_video_frame_v2_t* f) { onVideo(*f); },
            [this](const NDIlib_audio_frame_v3_t* f) { onAudio(*f); });
        m_receiver.start(source, true);
    }
    ~Probe() { m_receiver.stop(); }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_video.clear();
        m_audio.clear();
    }
    std::vector<VideoSeen> video() const
    {
        std::lock_guard lock(m_mutex);
        return m_video;
    }
    std::vector<AudioSeen> audio() const
    {
        std::lock_guard lock(m_mutex);
        return m_audio;
    }
    int videoFrom(int seed) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const VideoSeen& v : m_video)
            n += v.seed == seed ? 1 : 0;
        return n;
    }
    int audioFrom(int seed) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const AudioSeen& a : m_audio)
            n += a.seed == seed ? 1 : 0;
        return n;
    }
    // Waits (running the event loop) for the next picture and returns a copy.
    std::optional<QImage> grab(int timeoutMs = 3000)
    {
        {
            std::lock_guard lock(m_mutex);
            m_grabbed = QImage();
        }
        m_grab = true;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            {
                std::lock_guard lock(m_mutex);
                if (!m_grabbed.isNull())
                    return m_grabbed;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        m_grab = false;
        return std::nullopt;
    }

private:
    void onVideo(const NDIlib_video_frame_v2_t& f)
    {
        VideoSeen seen;
        seen.seed = seedOf(f);
        seen.xres = f.xres;
        seen.yres = f.yres;
        seen.rateN = f.frame_rate_N;
        seen.rateD = f.frame_rate_D;
        seen.fourcc = f.FourCC;
        seen.at = Clock::now();
        QImage copy;
        if (m_grab.exchange(false) && f.p_data)
            copy = rawPicture(f);
        std::lock_guard lock(m_mutex);
        m_video.push_back(seen);
        if (!copy.isNull())
            m_grabbed = copy;
    }
    void onAudio(const NDIlib_audio_frame_v3_t& f)
    {
        AudioSeen seen;
        seen.seed = seedOf(f);
        seen.samples = f.no_samples;
        seen.channels = f.no_channels;
        seen.rate = f.sample_rate;
        seen.silent = f.p_data != nullptr;
        if (f.p_data && f.FourCC == NDIlib_FourCC_audio_type_FLTP) {
            const auto* s = reinterpret_cast<const float*>(f.p_data);
            for (int c = 0; c < f.no_channels; ++c)
                for (int i = 0; i < f.no_samples; ++i)
                    if (s[qsizetype(c) * (f.channel_stride_in_bytes / 4) + i] != 0.0f)
                        seen.silent = false;
        }
        std::lock_guard lock(m_mutex);
        m_audio.push_back(seen);
    }

    mutable std::mutex m_mutex;
    std::vector<VideoSeen> m_video;
    std::vector<AudioSeen> m_audio;
    std::atomic<bool> m_grab{false};
    QImage m_grabbed;
    NdiReceiver m_receiver; // last: stopped first, before what its sinks use goes
};

// What a receiver of this program gets when `picture` is sent as BGRX (the
// runtime turns it into UYVY), in the form of Probe::grab: sent from a
// sender of its own until a probe of it has one.
inline QImage onTheWire(const QImage& picture)
{
    static int count = 0;
    const QByteArray name = QByteArrayLiteral("korvane-test-wire-") + QByteArray::number(++count);
    NDIlib_send_create_t settings;
    settings.p_ndi_name = name.constData();
    settings.clock_video = false;
    settings.clock_audio = false;
    NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
    const QImage bgrx = picture.convertToFormat(QImage::Format_RGB32);
    NDIlib_video_frame_v2_t video;
    video.xres = bgrx.width();
    video.yres = bgrx.height();
    video.FourCC = NDIlib_FourCC_video_type_BGRX;
    video.p_data = const_cast<uint8_t*>(bgrx.constBits());
    video.line_stride_in_bytes = int(bgrx.bytesPerLine());
    std::optional<QImage> seen;
    {
        Probe probe(fullName(QString::fromUtf8(name)));
        std::atomic<bool> sending{true};
        std::thread feed([&] {
            while (sending) {
                NDIlib_send_send_video_v2(sender, &video);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        seen = probe.grab();
        sending = false;
        feed.join();
    }
    NDIlib_send_destroy(sender);
    return seen ? *seen : QImage();
}

} // namespace kit
