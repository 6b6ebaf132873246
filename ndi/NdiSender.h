#pragma once

#include "NdiLib.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>

// One NDI sender under a name that the runtime may refuse: the NDI runtime
// does while another sender of this machine, in this process or another,
// sends under that name. A refused name is said once in the log and in
// error(), tried again every kRetryMs, and published as soon as it is free;
// the error then clears by itself.
//
// GUI thread: construction, open, close, the state and its signal (the
// sender is created and destroyed there). Any thread: the sends and
// waitOpen. One mutex guards the runtime's instance, so it is never
// destroyed during a send; with clocking on, a send holds it while the
// runtime paces the caller.
class NdiSender : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRetryMs = 2000;

    NdiSender(bool clockVideo, bool clockAudio);
    ~NdiSender() override;

    // Publishes under `name` (UTF-8), closing first a sender of another
    // name; the name it has, published or waiting for its retry, changes
    // nothing.
    void open(const QByteArray& name);
    void close();

    bool isOpen() const { return m_open; }
    // One French line naming the NDI name while it is refused, else empty.
    QString error() const { return m_error; }

    // Sent only while the sender exists; false when nothing was sent.
    bool sendVideo(const NDIlib_video_frame_v2_t* frame);
    bool sendAudio(const NDIlib_audio_frame_v3_t* frame);
    // Holds the caller until the sender exists, at most `timeout`; true when
    // it does. For the loops that make their own frames.
    bool waitOpen(std::chrono::milliseconds timeout);

signals:
    void stateChanged(); // isOpen or error changed
    void errorChanged();

private:
    void create();
    void destroyInstance();
    void setState(bool open, const QString& error);

    const bool m_clockVideo;
    const bool m_clockAudio;
    std::mutex m_mutex;
    std::condition_variable m_opened;
    NDIlib_send_instance_t m_instance = nullptr; // guarded by m_mutex
    QByteArray m_name;    // wanted, GUI thread
    bool m_wanted = false;
    bool m_refusalSaid = false;
    bool m_open = false;  // GUI thread's view of m_instance
    QString m_error;
    QTimer m_retry;
};
