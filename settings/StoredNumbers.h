// Numbers read back from the settings store. The store keeps texts, and one
// edited by hand or damaged can say "nan" or "inf": a number that is not
// finite reads as absent, that is as the key's default. Other conversions
// are the store's own (a text that is not a number reads as 0).
#pragma once

#include "SettingsStore.h"

#include <QString>
#include <QVariant>

#include <cmath>

namespace stored {

inline double number(const SettingsStore& settings, const QString& key, double fallback)
{
    const double value = settings.value(key, fallback).toDouble();
    return std::isfinite(value) ? value : fallback;
}

} // namespace stored
