// A cheap NDI source for benchmarks: one picture made once (75 % bars,
// UYVY, which the runtime passes on as it is) sent again and again on a
// thread of its own, paced by the runtime's video clock. What it costs is
// the runtime's copy of each frame, and nothing of drawing a picture. Its
// thread is named "bench-source": a benchmark can tell apart what stands
// for another machine of the network.
#pragma once

#include "NdiLib.h"
#include "VideoPictures.h"

#include <QString>
#include <QVideoFrame>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class PictureSource
{
public:
    PictureSource(const QString& name, int w, int h, int rateN)
    {
        const QByteArray utf8 = name.toUtf8();
        NDIlib_send_create_t settings;
        settings.p_ndi_name = utf8.constData();
        settings.clock_video = true;
        settings.clock_audio = false;
        m_sender = NDIlib_send_create(&settings);
        const QVideoFrame frame = pictures::frameOf(pictures::bars75(w, h), QVideoFrameFormat::Format_UYVY);
        QVideoFrame mapped = frame;
        mapped.map(QVideoFrame::ReadOnly);
        m_picture.assign(mapped.bits(0), mapped.bits(0) + mapped.mappedBytes(0));
        const int stride = mapped.bytesPerLine(0);
        mapped.unmap();
        m_thread = std::thread([this, w, h, rateN, stride] {
            pthread_setname_np(pthread_self(), "bench-source");
            NDIlib_video_frame_v2_t f;
            f.xres = w;
            f.yres = h;
            f.FourCC = NDIlib_FourCC_video_type_UYVY;
            f.frame_rate_N = rateN;
            f.frame_rate_D = 1;
            f.p_data = m_picture.data();
            f.line_stride_in_bytes = stride;
            while (m_running)
                NDIlib_send_send_video_v2(m_sender, &f);
        });
    }
    ~PictureSource()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        NDIlib_send_destroy(m_sender);
    }

private:
    NDIlib_send_instance_t m_sender = nullptr;
    std::vector<uint8_t> m_picture;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};
