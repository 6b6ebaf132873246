// Frame memory recycled by size: a stream allocates the same few sizes over
// and over, and fresh memory for every frame would cost page faults on each
// send and page unmapping on each give-back. What the pool keeps stays
// within its count and byte caps; the oldest kept buffers go first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ndiruntime {

class BufferPool
{
public:
    explicit BufferPool(size_t maxBuffers = 64, size_t maxBytes = size_t(512) << 20)
        : m_maxBuffers(maxBuffers), m_maxBytes(maxBytes)
    {
    }
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // 64-byte aligned memory of `total` bytes (a multiple of 64), a kept
    // buffer of that size when there is one; null when memory runs out.
    uint8_t* take(size_t total);
    // Keeps `base` for a later take of the same size, or frees it.
    void give(uint8_t* base, size_t total);

    size_t keptBytes() const;
    size_t keptBuffers() const;

private:
    struct Entry
    {
        uint8_t* base;
        size_t total;
    };
    const size_t m_maxBuffers;
    const size_t m_maxBytes;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_free; // oldest first
    size_t m_bytes = 0;
};

} // namespace ndiruntime
