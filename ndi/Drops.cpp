/*
 * Adds drops up in one process-wide atomic counter per kind, and words the difference between two
 * snapshots of them.
 */
#include "Drops.h"

#include <QStringList>

namespace ndi {

namespace {

std::array<std::atomic<std::uint64_t>, size_t(Drop::Count)> counts{};

} // namespace

void countDrop(Drop kind, std::uint64_t frames)
{
    // Relaxed order is enough: no other data is published through a counter.
    counts[size_t(kind)].fetch_add(frames, std::memory_order_relaxed);
}

DropTotals dropTotals()
{
    DropTotals totals{};
    for (size_t i = 0; i < totals.size(); ++i)
        totals[i] = counts[i].load(std::memory_order_relaxed);
    return totals;
}

QString dropLine(const DropTotals& before, const DropTotals& now)
{
    // Indexed by Drop: the assertion below checks the number of names, not their order.
    static const char* const names[] = {"réception", "affichage", "mises à jour du niveau"};
    static_assert(std::size(names) == size_t(Drop::Count));
    QStringList parts;
    // Totals of 2 then 5 give 3; a kind that did not grow is skipped, so the unsigned subtraction
    // cannot wrap.
    for (size_t i = 0; i < now.size(); ++i)
        if (now[i] > before[i])
            parts << QStringLiteral("%1 %2").arg(QString::fromUtf8(names[i])).arg(now[i] - before[i]);
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("surcharge : images abandonnées pour garder les plus récentes (%1)").arg(parts.join(QStringLiteral(", ")));
}

} // namespace ndi
