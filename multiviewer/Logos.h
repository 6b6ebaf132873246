#pragma once

#include <QImage>

namespace logos {

// Makes the light background of a logo transparent: a flood fill from the
// borders through pixels that are transparent or whose darkest channel is
// at least 200; reached pixels fade out as they get lighter, enclosed white
// stays. `image` must be ARGB32 (not premultiplied). Linear in the pixels.
void clearBorderBackground(QImage& image);

// The logo on a light rounded plate with a margin of an eighth of its height.
QImage onPlate(const QImage& logo);

// False for a JPEG file that ends before its picture does (no end marker
// after the start of its first scan): Qt decodes such a file with a warning
// and fills the missing part with grey. Any other file: true.
bool jpegIsWhole(const QString& path);

} // namespace logos
