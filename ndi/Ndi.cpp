/*
 * Starts the NDI runtime once however many threads ask, names threads, and destroys a receiver
 * instance with its handle.
 */
#include "Ndi.h"

#include <mutex>

#include <pthread.h>

namespace ndi {

void initialize()
{
    static std::once_flag once;
    std::call_once(once, [] { NDIlib_initialize(); });
}

void nameThisThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

RecvHandle::~RecvHandle()
{
    if (m_instance)
        NDIlib_recv_destroy(m_instance);
}

} // namespace ndi
