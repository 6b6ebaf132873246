// The router's input list and the splitting of full NDI names.
#include "RouterEngine.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

void RouterEngine::setDiscovered(const QStringList& sources)
{
    m_discovered = sources;
    recomputeInputs();
}

void RouterEngine::recomputeInputs()
{
    QStringList suffixes;
    for (int i = 0; i < m_outputCount; ++i)
        suffixes.append(QLatin1Char('(') + m_allOutputs.at(i)->name() + QLatin1Char(')'));

    // The router's own outputs come back from the network under any machine
    // name; they are not inputs, unless an output routes one of them.
    QStringList list;
    list.reserve(m_discovered.size() + m_outputCount);
    for (const QString& name : std::as_const(m_discovered)) {
        const bool own = std::any_of(suffixes.cbegin(), suffixes.cend(),
                                     [&](const QString& s) { return name.endsWith(s); });
        if (!own)
            list.append(name);
    }
    // A routed input that left the network stays listed while it is routed.
    for (int i = 0; i < m_outputCount; ++i) {
        const QString& source = m_allOutputs.at(i)->source();
        if (!source.isEmpty() && !list.contains(source))
            list.append(source);
    }

    // Qt's C locale compares code points and ignores the numeric mode, so a
    // system without a locale still gets Cam 2 before Cam 10.
    const QLocale system;
    QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(list.begin(), list.end(),
              [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });

    if (list == m_inputs)
        return;
    m_inputs = list;
    emit inputsChanged();
}

namespace {

// The first "(" of a name that ends with ")", or -1.
qsizetype openingParen(const QString& full)
{
    const qsizetype i = full.indexOf(QLatin1Char('('));
    return i >= 0 && full.endsWith(QLatin1Char(')')) ? i : -1;
}

} // namespace

QString RouterEngine::sourcePart(const QString& full)
{
    const qsizetype i = openingParen(full);
    return i < 0 ? full : full.mid(i + 1, full.size() - i - 2);
}

QString RouterEngine::machinePart(const QString& full)
{
    const qsizetype i = openingParen(full);
    return i < 0 ? QString() : full.left(i).trimmed();
}
