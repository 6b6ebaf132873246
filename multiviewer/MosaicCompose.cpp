// Drawing of one mosaic picture: the tiles' pictures scaled into their
// cells, then over them "NO SIGNAL", the clocks and the name bands.
#include "MosaicOutput.h"

#include "Patterns.h"
#include "VideoScaler.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cmath>

namespace mosaic {

int gapFor(int height)
{
    // Whole-number division: 1080 lines give 3 pixels and 2160 give 7. At 900 it starts from 3, so
    // the gap never shrinks as the height grows.
    return height > 899 ? height / 300 : 2;
}

QRectF cellRect(int col, int row, const std::vector<double>& colFr, const std::vector<double>& rowFr, int w, int h)
{
    // A tile past the end of the grid gets an empty cell, which the layout and the overlays then
    // skip.
    if (col < 0 || row < 0 || col >= int(colFr.size()) || row >= int(rowFr.size()))
        return {};
    const int g = gapFor(h);
    // The gaps come off before the fractions apply, so cells and gaps fill the width exactly when
    // the fractions add up to 1. For 1920 × 1080 and four columns of 0.25, 1911 pixels are shared:
    // column 1 starts at 477.75 + 3 = 480.75.
    const double spaceW = w - (int(colFr.size()) - 1) * g;
    const double spaceH = h - (int(rowFr.size()) - 1) * g;
    double before = 0;
    for (int j = 0; j < col; ++j)
        before += colFr[size_t(j)];
    const double x = before * spaceW + col * g;
    before = 0;
    for (int r = 0; r < row; ++r)
        before += rowFr[size_t(r)];
    const double y = before * spaceH + row * g;
    return QRectF(x, y, colFr[size_t(col)] * spaceW, rowFr[size_t(row)] * spaceH);
}

QRectF fitRect(const QRectF& cell, const QSizeF& size)
{
    // An empty size would divide by zero below.
    if (size.isEmpty())
        return {};
    // The smaller ratio lets the whole picture fit: 1920 × 1080 in a 400 × 300 cell becomes 400 ×
    // 225, with 37.5 pixels free above and below.
    const double s = std::min(cell.height() / size.height(), cell.width() / size.width());
    const QSizeF fitted = size * s;
    return QRectF(cell.center().x() - fitted.width() / 2, cell.center().y() - fitted.height() / 2, fitted.width(),
                  fitted.height());
}

double labelUnit(double labelSize, double cellHeight)
{
    return labelSize * std::max(1.0, cellHeight / 300.0);
}

double bandHeight(bool showLabels, double labelSize, double cellHeight)
{
    // drawOverlays paints its band with the same factor 1.8; the two must change together, or
    // clocks and "NO SIGNAL" no longer clear the band.
    return showLabels ? 1.8 * labelUnit(labelSize, cellHeight) : 0.0;
}

QRectF clockRect(const QRectF& cell, int pos, double scale, double band)
{
    const double W = cell.width(), H = cell.height();
    // The outer limit wins over the 96-pixel minimum, so a cell narrower than 100 gets a smaller
    // clock. A 480 × 270 cell at scale 0.35 gives 1.2 × min(264.6, 168) = 201.6.
    const double cw = std::min(0.96 * W, std::max(96.0, 1.2 * std::min(2.8 * H * scale, W * scale)));
    const double ch = 0.32 * cw;
    const double upper = cell.top() + band + 10;
    const double lower = cell.bottom() - ch - 10;
    // Position 2 and values outside the list share the centre.
    switch (pos) {
    case 0:
        return QRectF(cell.left() + 10, upper, cw, ch);
    case 1:
        return QRectF(cell.right() - cw - 10, upper, cw, ch);
    case 3:
        return QRectF(cell.left() + 10, lower, cw, ch);
    case 4:
        return QRectF(cell.right() - cw - 10, lower, cw, ch);
    default:
        return QRectF(cell.center().x() - cw / 2, cell.center().y() - ch / 2, cw, ch);
    }
}

NoSignalText noSignalText(const QRectF& cell, bool clock, int clockPos, double band)
{
    const double H = cell.height();
    if (!clock)
        return {cell, int(0.07 * H)};
    // Away from the clock: near the bottom, or under the name band when the
    // clock is at the bottom.
    const double y = clockPos == 3 || clockPos == 4 ? cell.top() + band + 0.03 * H : cell.top() + 0.89 * H;
    // The lower box ends at 0.97 of the cell's height. The pixel size is cut to a whole number and
    // can reach 0 in a tiny cell; drawOverlays raises it to 1.
    return {QRectF(cell.left(), y, cell.width(), 0.08 * H), int(0.045 * H)};
}

QImage& OverlayLayer::begin(QSize size)
{
    if (m_image.size() != size) {
        // Zeroed by the system as its pages are first touched: a layer on
        // which a few name bands are painted costs their pages only.
        const qsizetype bytesPerLine = qsizetype(std::max(0, size.width())) * 4;
        void* bits = std::calloc(size_t(std::max<qsizetype>(1, bytesPerLine * size.height())), 1);
        m_image = bits ? QImage(static_cast<uchar*>(bits), size.width(), size.height(), bytesPerLine,
                                QImage::Format_ARGB32_Premultiplied, std::free, bits)
                       : QImage();
    } else {
        for (const QRect& r : m_painted)
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::fill_n(reinterpret_cast<QRgb*>(m_image.scanLine(y)) + r.left(), r.width(), QRgb(0));
    }
    m_painted = QRegion();
    return m_image;
}

void OverlayLayer::painted(const QRectF& area)
{
    // Whole pairs of pixels, and a pixel more all round for the
    // antialiased edges.
    QRect r = area.toAlignedRect().adjusted(-1, -1, 1, 1) & m_image.rect();
    if (r.isEmpty())
        return;
    r.setLeft(r.left() & ~1);
    r.setRight(std::min(m_image.width() - 1, r.right() | 1));
    m_painted += r;
}

void OverlayLayer::layOver(UyvyPicture& canvas) const
{
    for (const QRect& r : m_painted)
        mosaic::layOver(canvas, m_image, r);
}

} // namespace mosaic

namespace {

// Black in pixels x0..x1-1 of a row. In UYVY a pair with a pixel in the
// run turns black whole: its other pixel is black too, or one that a
// picture draws afterwards, blending its chroma with the black's.
void fillBlack(const mosaic::CanvasView& canvas, int y, int x0, int x1)
{
    if (x1 <= x0)
        return;
    quint32* row = canvas.row(y);
    if (canvas.format == mosaic::CanvasView::Format::Uyvy)
        std::fill(row + x0 / 2, row + (x1 + 1) / 2, mosaic::kUyvyBlack);
    else
        std::fill(row + x0, row + x1, qRgb(0, 0, 0));
}

// Black in every pixel of the view's rows outside `covered` (sorted by
// their left edges).
void fillOutside(const mosaic::CanvasView& canvas, const std::vector<QRect>& covered)
{
    for (int y = canvas.top; y < canvas.bottom; ++y) {
        int x = 0;
        for (const QRect& r : covered) {
            if (y < r.top() || y > r.bottom())
                continue;
            fillBlack(canvas, y, x, r.left());
            x = std::max(x, r.right() + 1);
        }
        fillBlack(canvas, y, x, canvas.width);
    }
}

// Black in the pixels of the view's rows that `rect` touches.
void fillRect(const mosaic::CanvasView& canvas, const QRectF& rect)
{
    const QRect r = rect.toAlignedRect() & canvas.rect();
    for (int y = std::max(r.top(), canvas.top); y <= std::min(r.bottom(), canvas.bottom - 1); ++y)
        fillBlack(canvas, y, r.left(), r.right() + 1);
}

} // namespace

void MosaicOutput::compose(mosaic::UyvyPicture& canvas, const Snapshot& snapshot, const QDateTime& now)
{
    const Layout layout = layOut(snapshot, canvas.width(), canvas.height());
    drawPictures(mosaic::CanvasView(canvas), snapshot, layout);
    mosaic::OverlayLayer layer;
    drawOverlays(canvas, layer, snapshot, layout, now);
}

MosaicOutput::Layout MosaicOutput::layOut(const Snapshot& snapshot, int w, int h)
{
    using namespace mosaic;
    Layout layout;
    // Zero columns would divide by zero below. The empty layout gives an all-black picture without
    // overlays.
    if (snapshot.cols <= 0)
        return layout;
    const size_t count = snapshot.tiles.size();
    layout.cells.resize(count);
    // Tiles run row by row: with 4 columns, tile 6 lands in column 2 of row 1.
    for (size_t i = 0; i < count; ++i)
        layout.cells[i] = cellRect(int(i) % snapshot.cols, int(i) / snapshot.cols, snapshot.colFr, snapshot.rowFr, w, h);

    // Black everywhere but where an opaque picture will cover every pixel.
    layout.pictured.assign(count, false);
    const QRect canvas(0, 0, w, h);
    for (size_t i = 0; i < count; ++i) {
        const Tile& tile = snapshot.tiles[i];
        const QRectF& cell = layout.cells[i];
        if (cell.isEmpty() || !tile.hasSource || !tile.connected || !tile.frame.isValid())
            continue;
        layout.pictured[i] = true;
        // These pictures may let the background through or fail to draw, so they are still drawn
        // but black is laid under them first.
        if (tile.frame.pixelFormat() == QVideoFrameFormat::Format_BGRA8888
            || tile.frame.pixelFormat() == QVideoFrameFormat::Format_RGBA8888 || !canScale(tile.frame.pixelFormat()))
            continue;
        const QRectF shown = fitRect(cell, tile.frame.size()) & cell;
        // Rounded inwards, so only fully covered pixels escape the black: edges at 10.3 and 50.6
        // give columns 11 to 49.
        const QRect inner(QPoint(int(std::ceil(shown.left())), int(std::ceil(shown.top()))),
                          QPoint(int(std::floor(shown.right())) - 1, int(std::floor(shown.bottom())) - 1));
        if (!inner.isEmpty())
            layout.covered.push_back(inner & canvas);
    }
    // fillOutside walks each row from left to right and relies on this order.
    std::sort(layout.covered.begin(), layout.covered.end(),
              [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    return layout;
}

void MosaicOutput::drawPictures(const mosaic::CanvasView& canvas, const Snapshot& snapshot, const Layout& layout)
{
    using namespace mosaic;
    fillOutside(canvas, layout.covered);
    // Pictures written straight into the canvas; cells never overlap, so
    // drawing every overlay afterwards gives the same picture. A frame that
    // cannot be read leaves its cell black.
    const QRectF rows(0, canvas.top, canvas.width, canvas.bottom - canvas.top);
    for (size_t i = 0; i < layout.cells.size(); ++i) {
        const QRectF& cell = layout.cells[i];
        if (!layout.pictured[i] || !cell.intersects(rows))
            continue;
        const QVideoFrame& frame = snapshot.tiles[i].frame;
        // The black fill skipped the covered pixels, so after a failed draw they would still show
        // what the canvas held before.
        if (!drawVideoFrame(canvas, fitRect(cell, frame.size()), cell, frame))
            fillRect(canvas, cell);
    }
}

void MosaicOutput::drawOverlays(mosaic::UyvyPicture& canvas, mosaic::OverlayLayer& layer, const Snapshot& snapshot,
                                const Layout& layout, const QDateTime& now)
{
    using namespace mosaic;
    QPainter p(&layer.begin(QSize(canvas.width(), canvas.height())));
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QFont base = p.font();
    for (size_t i = 0; i < layout.cells.size(); ++i) {
        const Tile& tile = snapshot.tiles[i];
        const QRectF& cell = layout.cells[i];
        if (cell.isEmpty())
            continue;
        const double H = cell.height(), W = cell.width();
        const double band = bandHeight(snapshot.showLabels, snapshot.labelSize, H);
        // What is painted in the cell, to be laid over the picture.
        const auto painted = [&](const QRectF& area) { layer.painted(area & cell); };
        p.save();
        p.setClipRect(cell, Qt::ReplaceClip);

        if (tile.hasSource && !layout.pictured[i]) {
            const NoSignalText text = noSignalText(cell, tile.showClock, tile.clockPos, band);
            QFont font = base;
            font.setPixelSize(std::max(1, text.pixelSize));
            font.setWeight(QFont::Bold);
            p.setFont(font);
            p.setPen(QColor(255, 60, 60, 210));
            QRectF drawn;
            p.drawText(text.box, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("NO SIGNAL"), &drawn);
            painted(drawn);
        }

        if (tile.showClock) {
            const QRectF clock = clockRect(cell, tile.clockPos, tile.clockScale, band);
            patterns::drawClock(p, clock, now);
            // The date may reach a pixel past the face's box.
            painted(clock.adjusted(-2, -2, 2, 2));
        }

        if (snapshot.showLabels) {
            const double F = labelUnit(snapshot.labelSize, H);
            const QRectF strip(cell.left(), cell.top(), W, 1.8 * F);
            p.fillRect(strip, QColor(0, 0, 0, 140));
            p.setPen(Qt::NoPen);
            p.setBrush(tile.hasSource && tile.connected ? QColor(51, 221, 85) : QColor(255, 69, 69));
            const double dot = 0.55 * F;
            p.drawEllipse(QRectF(cell.left() + 0.5 * F, cell.top() + 0.9 * F - dot / 2, dot, dot));

            QFont font = base;
            // Text taller than its cell would only be clipped: keep huge
            // label sizes from costing the sender thread its frame rate.
            font.setPixelSize(std::clamp(int(F), 1, std::max(1, int(2 * H))));
            font.setWeight(snapshot.labelBold ? QFont::Bold : QFont::Normal);
            p.setFont(font);
            p.setPen(snapshot.labelColor);
            const QString name =
                QFontMetrics(font).elidedText(patterns::oneLine(tile.name), Qt::ElideRight, std::max(0, int(W - 2.5 * F)));
            QRectF drawn;
            p.drawText(QRectF(cell.left() + 1.55 * F, cell.top(), W - 2.05 * F, 1.8 * F),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name, &drawn);
            painted(strip);
            painted(drawn);
        }
        p.restore();
    }
    p.end();
    layer.layOver(canvas);
}
