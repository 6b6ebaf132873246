// CPU time of this process and of its threads by name, for the benchmarks
// that tell apart what the program does from what its software renderer or
// its test sources do.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <ctime>
#include <unistd.h>

namespace threadcpu {

inline double clockSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Seconds of CPU of every thread of the process, ended ones included.
inline double processSeconds()
{
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// Seconds of CPU of the calling thread.
inline double thisThreadSeconds()
{
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// Seconds of CPU of the threads alive now whose name starts with `prefix`
// (Mesa names its software rasteriser's threads "llvmpipe-N"), to the
// nanosecond: a thread's CPU clock, as pthread_getcpuclockid gives it,
// from its id (the kernel's count in /proc is in ticks of 10 ms, too
// coarse for a thread that works a few milliseconds a second).
inline double threadsSeconds(const char* prefix)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith(prefix))
            continue;
        // Linux's clock of one thread: CPUCLOCK_SCHED of a thread's id.
        const clockid_t clock = clockid_t((~unsigned(tid.toInt()) << 3) | 6u);
        timespec ts{};
        if (clock_gettime(clock, &ts) == 0)
            total += double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }
    return total;
}

} // namespace threadcpu
