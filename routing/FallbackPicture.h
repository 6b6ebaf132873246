#pragma once

#include <QImage>
#include <QString>

namespace routing {

constexpr int kFallbackWidth = 1920;
constexpr int kFallbackHeight = 1080;

// The picture a router output sends while its input is lost: plain black,
// or SMPTE colour bars with `slate` in a dark box in the middle. 1920 × 1080
// RGB32 (B, G, R, 0xFF in memory), so it can be sent as BGRX as it is.
QImage fallbackPicture(bool bars, const QString& slate);

} // namespace routing
