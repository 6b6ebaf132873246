// Output formats that the generators and the mosaic can send. Both keep an
// index into each table; only indices inside the tables are valid.
#pragma once

#include <QStringList>

#include <array>

namespace formats {

struct Resolution
{
    int width;
    int height;
};

struct Rate
{
    int numerator;
    int denominator;
};

inline constexpr std::array<Resolution, 4> kResolutions{{
    {1280, 720},
    {1920, 1080},
    {2560, 1440},
    {3840, 2160},
}};

inline constexpr std::array<Rate, 6> kRates{{
    {25, 1},
    {30000, 1001},
    {30, 1},
    {50, 1},
    {60000, 1001},
    {60, 1},
}};

inline constexpr int kDefaultResolution = 1;
inline constexpr int kDefaultRate = 2;

constexpr bool validResolution(int index) { return index >= 0 && index < int(kResolutions.size()); }
constexpr bool validRate(int index) { return index >= 0 && index < int(kRates.size()); }

// "25", "29.97": the rate as the program writes it before " i/s".
QString rateText(int numerator, int denominator);

QStringList resolutionNames();
QStringList rateNames();

} // namespace formats
