// How every benchmark reports: one line per figure,
//   BENCH <name> <value> <op> <target>
// with the op "info" and no target for a figure printed to be read, not
// judged; and an exit code that says whether everything was measured. A
// figure that is not a finite number, or a step that the program reports
// as failed (a source that never connected, a window that never drew),
// makes it exit non-zero: a run that could not measure must not pass for
// one that did.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

inline bool& allMeasured()
{
    static bool ok = true;
    return ok;
}

// Says on the error output what could not be measured, and fails the run.
inline void failed(const std::string& what)
{
    std::fprintf(stderr, "benchmark: %s\n", what.c_str());
    allMeasured() = false;
}

// A figure with its target, `decimals` after the point; `note`, when
// given, follows in parentheses.
inline void figure(const std::string& name, double value, const char* op, double target, int decimals = 3,
                   const std::string& note = {})
{
    std::printf("BENCH %s %.*f %s %g%s%s%s\n", name.c_str(), decimals, value, op, target, note.empty() ? "" : " (",
                note.c_str(), note.empty() ? "" : ")");
    std::fflush(stdout);
    if (!std::isfinite(value))
        failed(name + " could not be measured");
}

inline void info(const std::string& name, double value, int decimals = 3)
{
    std::printf("BENCH %s %.*f info\n", name.c_str(), decimals, value);
    std::fflush(stdout);
    if (!std::isfinite(value))
        failed(name + " could not be measured");
}

// The program's exit code: 0 when every figure was measured.
inline int exitCode()
{
    return allMeasured() ? 0 : 1;
}

// One memcpy of `bytes` from and to memory that is not in the cache (as a
// picture just received is not), in seconds of this thread's CPU: what a
// figure measured as a ratio divides by, in the same run. NAN for no bytes.
inline double memcpySeconds(size_t bytes)
{
    if (bytes == 0)
        return NAN;
    // More than the processor's caches hold, so that every copy reads and
    // writes memory.
    const size_t buffers = std::max<size_t>(8, (size_t(128) << 20) / bytes + 1);
    std::vector<std::vector<unsigned char>> pictures(buffers, std::vector<unsigned char>(bytes, 1));
    const auto thread = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    };
    const size_t rounds = 2 * buffers;
    const double t0 = thread();
    for (size_t i = 0; i < rounds; ++i)
        std::memcpy(pictures[(i + 1) % buffers].data(), pictures[i % buffers].data(), bytes);
    return (thread() - t0) / double(rounds);
}

} // namespace bench
