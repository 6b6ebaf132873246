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
// (Mesa names its software rasteriser's threads "llvmpipe-N").
inline double threadsSeconds(const char* prefix)
{
    const double tick = double(sysconf(_SC_CLK_TCK));
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith(prefix))
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            total += (f.at(11).toDouble() + f.at(12).toDouble()) / tick;
    }
    return total;
}

} // namespace threadcpu
