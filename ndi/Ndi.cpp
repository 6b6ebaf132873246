#include "Ndi.h"

#include <mutex>

namespace ndi {

void initialize()
{
    static std::once_flag once;
    std::call_once(once, [] { NDIlib_initialize(); });
}

RecvHandle::~RecvHandle()
{
    if (m_instance)
        NDIlib_recv_destroy(m_instance);
}

} // namespace ndi
