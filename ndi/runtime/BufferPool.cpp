/*
 * Kept buffers sit in one list under a mutex, while a buffer taken out belongs to the caller and
 * is no longer tracked here. It must come back with the total it was taken with, as that figure
 * drives both matching and the byte count. System allocation and freeing in take and give run
 * outside the lock.
 */
#include "BufferPool.h"

#include <cstdlib>

namespace ndiruntime {

BufferPool::~BufferPool()
{
    for (const Entry& e : m_free)
        std::free(e.base);
}

uint8_t* BufferPool::take(size_t total)
{
    {
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < m_free.size(); ++i) {
            if (m_free[i].total == total) {
                uint8_t* base = m_free[i].base;
                m_free.erase(m_free.begin() + std::ptrdiff_t(i));
                m_bytes -= total;
                return base;
            }
        }
    }
    return static_cast<uint8_t*>(std::aligned_alloc(64, total));
}

void BufferPool::give(uint8_t* base, size_t total)
{
    if (!base)
        return;
    std::vector<uint8_t*> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (total <= m_maxBytes && m_maxBuffers > 0) {
            // Room for the one just used, which the stream is likeliest to
            // ask for again: the oldest kept buffers make way.
            size_t drop = 0;
            size_t bytes = m_bytes;
            // With 64 buffers kept and a cap of 64, one is dropped, leaving 63 plus the new one.
            while (drop < m_free.size() && (m_free.size() - drop >= m_maxBuffers || bytes + total > m_maxBytes))
                bytes -= m_free[drop++].total;
            dropped.reserve(drop);
            for (size_t i = 0; i < drop; ++i)
                dropped.push_back(m_free[i].base);
            m_free.erase(m_free.begin(), m_free.begin() + std::ptrdiff_t(drop));
            m_free.push_back({base, total});
            m_bytes = bytes + total;
            // Marks the buffer as kept, so the last free does nothing; a refused buffer is freed
            // there.
            base = nullptr;
        }
    }
    for (uint8_t* old : dropped)
        std::free(old);
    std::free(base);
}

size_t BufferPool::keptBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

size_t BufferPool::keptBuffers() const
{
    std::lock_guard lock(m_mutex);
    return m_free.size();
}

} // namespace ndiruntime
