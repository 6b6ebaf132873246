// Frames dropped under overload, counted where they are dropped: every
// place where frames pass from one thread to another keeps only the newest
// one, and says here how many older ones it let go of. Safe on any thread.
#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>

namespace ndi {

enum class Drop {
    Reception, // video frames the runtime dropped because a receive thread was late
    Display,   // frames replaced before the window took them
    Updates,   // level updates replaced before the GUI thread ran them
    Count
};

void countDrop(Drop kind, std::uint64_t frames = 1);

using DropTotals = std::array<std::uint64_t, size_t(Drop::Count)>;
// What was dropped since the process started.
DropTotals dropTotals();

// One French line for what was dropped from `before` to `now` ("" when
// nothing was), for the log.
QString dropLine(const DropTotals& before, const DropTotals& now);

} // namespace ndi
