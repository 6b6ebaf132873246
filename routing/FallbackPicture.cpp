/*
 * Builds a still picture afresh at each call and returns it by value. The black fill comes first,
 * so the plain version returns early, and the bars and then the boxed text are painted over it.
 */
#include "FallbackPicture.h"

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

namespace routing {

QImage fallbackPicture(bool bars, const QString& slate)
{
    QImage image(kFallbackWidth, kFallbackHeight, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 0));
    // A null image means the allocation failed; no painter can work on it, so it is returned as it
    // is.
    if (!bars || image.isNull())
        return image;

    static const QColor top[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                  {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    static const QColor middle[7] = {{0, 0, 191},   {20, 20, 20},    {191, 0, 191}, {20, 20, 20},
                                     {0, 191, 191}, {20, 20, 20},    {191, 191, 191}};
    static const QColor bottom[4] = {{0, 33, 76}, {255, 255, 255}, {50, 0, 106}, {20, 20, 20}};

    QPainter painter(&image);
    const double step = kFallbackWidth / 7.0;
    // One pixel wider than the step, so no seam shows between two bars.
    for (int i = 0; i < 7; ++i) {
        // The rows are fixed for 1080 lines: 723.6 is 67 %, 86.4 is 8 %, and they end at 810,
        // where the bottom cells start. They do not follow kFallbackHeight.
        painter.fillRect(QRectF(i * step, 0.0, step + 1.0, 723.6), top[i]);
        painter.fillRect(QRectF(i * step, 723.6, step + 1.0, 86.4), middle[i]);
    }
    for (int j = 0; j < 4; ++j)
        painter.fillRect(QRectF(j * 480.0, 810.0, 481.0, 270.0), bottom[j]);

    QFont font = QGuiApplication::font();
    font.setPixelSize(60);
    font.setWeight(QFont::Bold);
    const QRect bounds = QFontMetrics(font).boundingRect(slate);
    // A margin of 24 pixels at each side and 12 above and below. Nothing limits the text: beyond
    // 1872 pixels the box overruns both edges equally.
    const int width = bounds.width() + 48;
    const int height = bounds.height() + 24;
    const QRect box((kFallbackWidth - width) / 2, (kFallbackHeight - height) / 2, width, height);
    painter.fillRect(box, QColor(0, 0, 0, 185));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, slate);
    return image;
}

} // namespace routing
