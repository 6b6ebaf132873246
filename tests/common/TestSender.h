// A test source: an NDI sender of this process that sends solid pictures
// and audio on demand or from a thread of its own at a steady rate.
#pragma once

#include "NdiLib.h"

#include <QHostInfo>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

// Frames sent on demand and frames of the thread take the same path: sendVideo() fills m_picture
// and hands it to m_sender. No lock guards that buffer, so call sendVideo() from outside only
// while the thread is stopped.
class TestSender
{
public:
    enum class Format { Uyvy, Bgrx };

    explicit TestSender(const QString& name) : m_name(name)
    {
        // Keeps the bytes alive while the settings point into them.
        const QByteArray utf8 = name.toUtf8();
        NDIlib_send_create_t settings;
        settings.p_ndi_name = utf8.constData();
        // With both clocks off, a send does not wait to hold a frame rate; startThread() does its
        // own pacing.
        settings.clock_video = false;
        settings.clock_audio = false;
        m_sender = NDIlib_send_create(&settings);
    }
    ~TestSender()
    {
        // The thread sends through m_sender, so it must have ended before the sender is destroyed.
        stopThread();
        NDIlib_send_destroy(m_sender);
    }

    // The name under which receivers of this process find it.
    static QString fullName(const QString& name)
    {
        // Host "studio.lan" and name "Cam" give "STUDIO (Cam)".
        QString machine = QHostInfo::localHostName().section(QLatin1Char('.'), 0, 0).toUpper();
        if (machine.isEmpty())
            machine = QStringLiteral("LOCALHOST");
        return machine + QStringLiteral(" (") + name + QLatin1Char(')');
    }
    QString fullName() const { return fullName(m_name); }

    // `level` is the luma (UYVY) or every colour byte (BGRX) of the picture.
    void sendVideo(int width, int height, uint8_t level, Format format = Format::Uyvy,
                   int64_t timecode = NDIlib_send_timecode_synthesize, int rateN = 25, int rateD = 1)
    {
        const int bpp = format == Format::Uyvy ? 2 : 4;
        // The cast comes first so that the product is computed in size_t; 1920×1080 UYVY takes
        // 4,147,200 bytes.
        m_picture.resize(size_t(width) * height * bpp);
        if (format == Format::Uyvy) {
            // UYVY alternates chroma and luma bytes; chroma at 128 is neutral, so the picture is
            // grey.
            for (size_t i = 0; i + 1 < m_picture.size(); i += 2) {
                m_picture[i] = 128;
                m_picture[i + 1] = level;
            }
        } else {
            std::memset(m_picture.data(), level, m_picture.size());
            // The fourth byte of each BGRX pixel is not a colour, so it goes back to 255 whatever
            // the level.
            for (size_t i = 3; i < m_picture.size(); i += 4)
                m_picture[i] = 255;
        }
        NDIlib_video_frame_v2_t frame;
        frame.xres = width;
        frame.yres = height;
        frame.FourCC = format == Format::Uyvy ? NDIlib_FourCC_video_type_UYVY : NDIlib_FourCC_video_type_BGRX;
        frame.frame_rate_N = rateN;
        frame.frame_rate_D = rateD;
        frame.p_data = m_picture.data();
        frame.line_stride_in_bytes = width * bpp;
        frame.timecode = timecode;
        NDIlib_send_send_video_v2(m_sender, &frame);
    }

    // Sends a frame built by the caller as it stands.
    void send(const NDIlib_video_frame_v2_t& frame) { NDIlib_send_send_video_v2(m_sender, &frame); }
    void send(const NDIlib_audio_frame_v3_t& frame) { NDIlib_send_send_audio_v3(m_sender, &frame); }

    void sendAudio(float peak, int samples = 1920, int channels = 2)
    {
        std::vector<float> data(size_t(samples) * channels, 0.0f);
        // Channels lie one after the other, so this single sample is in the middle of the first
        // (index 960 of 1920); all others stay silent. Needs at least one sample and one channel.
        data[size_t(samples) / 2] = peak;
        NDIlib_audio_frame_v3_t frame;
        frame.sample_rate = 48000;
        frame.no_channels = channels;
        frame.no_samples = samples;
        frame.FourCC = NDIlib_FourCC_audio_type_FLTP;
        frame.p_data = reinterpret_cast<uint8_t*>(data.data());
        frame.channel_stride_in_bytes = samples * 4;
        NDIlib_send_send_audio_v3(m_sender, &frame);
    }

    // Sends `width`×`height` pictures (and, with `peak` >= 0, audio) at `fps`
    // from a thread until stopThread().
    void startThread(double fps, int width, int height, uint8_t level, float peak = -1.0f,
                     Format format = Format::Uyvy)
    {
        // Assigning to a std::thread that is still joinable ends the program, so an earlier thread
        // is joined first. This also clears m_running, hence the order.
        stopThread();
        m_running = true;
        m_thread = std::thread([=, this] {
            const auto period = std::chrono::duration<double>(1.0 / fps);
            auto next = std::chrono::steady_clock::now();
            while (m_running) {
                sendVideo(width, height, level, format);
                // At 25 fps this is 1920 samples a frame; fractions are cut off.
                if (peak >= 0.0f)
                    sendAudio(peak, int(48000 / fps));
                // Counted from the previous deadline, not from now, so the time spent sending does
                // not add up to drift.
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                std::this_thread::sleep_until(next);
            }
        });
    }
    void stopThread()
    {
        // The loop reads the flag once a round, so the join can last about one period. Without a
        // thread this does nothing more.
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

    bool isValid() const { return m_sender != nullptr; }

private:
    QString m_name;
    NDIlib_send_instance_t m_sender = nullptr;
    std::vector<uint8_t> m_picture;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};
