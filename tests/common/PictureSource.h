// A cheap NDI source for benchmarks: one picture made once (75 % bars, or
// the first frame of a camera's picture; UYVY, which the runtime passes on
// as it is) sent again and again on a thread of its own, paced by the
// runtime's video clock. What it costs is the runtime's copy of each frame,
// and nothing of drawing a picture. Its thread is named "bench-source": a
// benchmark can tell apart what stands for another machine of the network.
#pragma once

#include "CameraPicture.h"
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
    enum class Picture { Bars, Camera };

    PictureSource(const QString& name, int w, int h, int rateN, Picture picture = Picture::Bars)
    {
        const QByteArray utf8 = name.toUtf8();
        NDIlib_send_create_t settings;
        settings.p_ndi_name = utf8.constData();
        settings.clock_video = true;
        settings.clock_audio = false;
        m_sender = NDIlib_send_create(&settings);
        int stride = ((w + 1) / 2) * 4;
        if (picture == Picture::Camera) {
            m_picture.resize(size_t(stride) * size_t(h));
            camera::MovingPicture(w, h).drawUyvy(0, m_picture.data(), size_t(stride));
        } else {
            QVideoFrame frame = pictures::frameOf(pictures::bars75(w, h), QVideoFrameFormat::Format_UYVY);
            frame.map(QVideoFrame::ReadOnly);
            m_picture.assign(frame.bits(0), frame.bits(0) + frame.mappedBytes(0));
            stride = frame.bytesPerLine(0);
            frame.unmap();
        }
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
