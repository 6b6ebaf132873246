// Holds a receive thread inside a raw sink until the test lets it go, so a
// test can act while a frame is being handed on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class SinkGate
{
public:
    // From now on, the first thread that passes is held there.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    // Receive thread, inside a sink: held while the gate is closed, until
    // open(); once open it stays open.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        if (!m_closed || m_open)
            return;
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    // True once a thread is held, false after `timeout` without one.
    bool waitHeld(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_held; });
    }
    // True once open() has been called, false after `timeout`.
    bool waitOpen(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_open; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    bool m_held = false;
    bool m_open = false;
};
