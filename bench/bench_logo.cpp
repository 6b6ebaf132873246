// The logo background flood fill on a 4000 × 4000 picture, as a ratio to one
// memcpy of the same picture measured in the same run.
#include "BenchReport.h"
#include "Logos.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    constexpr int kSize = 4000;

    QImage logo(kSize, kSize, QImage::Format_ARGB32);
    logo.fill(QColor(240, 240, 240));
    {
        QPainter p(&logo);
        p.setPen(QPen(QColor(30, 60, 120), 80));
        p.setBrush(Qt::white);
        p.drawEllipse(QRect(600, 600, 2800, 2800)); // an enclosed white disc stays
        p.drawRect(QRect(1500, 100, 1000, 3800));
    }

    const size_t bytes = logo.sizeInBytes();
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    double copyMs = 1e9;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        std::memcpy(i % 2 ? a.data() : b.data(), i % 2 ? b.data() : a.data(), bytes);
        copyMs = std::min(copyMs, t.nsecsElapsed() / 1e6);
    }
    double fillMs = 1e9;
    for (int i = 0; i < 3; ++i) {
        QImage work = logo.copy();
        QElapsedTimer t;
        t.start();
        logos::clearBorderBackground(work);
        fillMs = std::min(fillMs, t.nsecsElapsed() / 1e6);
    }
    bench::figure("logo.flood_fill_4000.vs_memcpy", fillMs / copyMs, "<=", 20, 2);
    bench::info("logo.flood_fill_4000.ms", fillMs, 1);
    return bench::exitCode();
}
