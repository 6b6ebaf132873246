/*
 * Builds the display texts of the format tables, one name per row in table order, so a position in
 * a list is also the index into its table.
 */
#include "Formats.h"

namespace formats {

QString rateText(int numerator, int denominator)
{
    // 60000 over 1001 gives "59.94".
    if (denominator == 1)
        return QString::number(numerator);
    // QString::number is locale-independent: always a full stop.
    return QString::number(double(numerator) / double(denominator), 'f', 2);
}

QStringList resolutionNames()
{
    QStringList names;
    for (const Resolution& r : kResolutions)
        names << QStringLiteral("%1×%2").arg(r.width).arg(r.height);
    return names;
}

QStringList rateNames()
{
    QStringList names;
    for (const Rate& r : kRates)
        names << QStringLiteral("%1 i/s").arg(rateText(r.numerator, r.denominator));
    return names;
}

} // namespace formats
