// The router's diagnostics: information lines, written only when ORN_DEBUG
// is set.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRouter)

namespace routing {

inline bool debugEnabled()
{
    static const bool enabled = qEnvironmentVariableIsSet("ORN_DEBUG");
    return enabled;
}

} // namespace routing

#define routerLog()                                                                                \
    if (!routing::debugEnabled()) {                                                                \
    } else                                                                                         \
        qCInfo(lcRouter).noquote()
