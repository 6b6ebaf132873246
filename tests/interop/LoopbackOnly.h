// True when the process sees no network interface but the loopback one:
// inside the harness's private network namespace. Programs that load the
// real NDI runtime in tests check it first. No Qt.
#pragma once

#include <cstring>

#include <net/if.h>

inline bool loopbackOnly()
{
    struct if_nameindex* list = if_nameindex();
    if (!list)
        return false;
    bool onlyLo = true;
    for (struct if_nameindex* i = list; i->if_index != 0; ++i)
        onlyLo = onlyLo && std::strcmp(i->if_name, "lo") == 0;
    if_freenameindex(list);
    return onlyLo;
}
