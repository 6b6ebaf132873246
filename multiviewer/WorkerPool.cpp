/*
 * Threads share one job under m_mutex: post() sets it, each work() loop takes part numbers and
 * runs them unlocked, and wait() sleeps until none is pending.
 */
#include "WorkerPool.h"

#include "Ndi.h"

#include <algorithm>

WorkerPool::WorkerPool(int workers, const char* threadName)
{
    // At least one thread, or wait() would never return after a post.
    for (int i = 0; i < std::max(1, workers); ++i)
        m_threads.emplace_back(&WorkerPool::work, this, std::string(threadName));
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
}

void WorkerPool::post(int parts, std::function<void(int)> part)
{
    {
        std::lock_guard lock(m_mutex);
        m_part = std::move(part);
        m_parts = std::max(0, parts);
        m_next = 0;
        m_pending = m_parts;
    }
    m_wake.notify_all();
}

void WorkerPool::wait()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_pending == 0; });
}

void WorkerPool::work(const std::string& threadName)
{
    ndi::nameThisThread(threadName.c_str());
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The condition is checked before sleeping, so a job posted while this thread was busy is
        // not missed.
        m_wake.wait(lock, [this] { return m_quit || m_next < m_parts; });
        if (m_quit)
            return;
        const int part = m_next++;
        lock.unlock();
        // m_part stays as it is until every part of the job is over.
        m_part(part);
        lock.lock();
        // Counts finished parts: with 3 parts, m_next may be 3 while 2 still run.
        if (--m_pending == 0)
            m_done.notify_all();
    }
}
