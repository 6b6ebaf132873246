#include "MireRenderer.h"

#include "Formats.h"
#include "Patterns.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

const QString kTimecodeChars = QStringLiteral("0123456789:");

int charIndex(QChar c)
{
    return c == QLatin1Char(':') ? 10 : c.digitValue();
}

// Qt's raster engine hands a blend of 96 spans or more to its thread pool (an
// antialiased rectangle makes up to three spans a row). For the few small
// rectangles of a frame, waking those threads costs more than the blend:
// they are filled here in bands small enough to stay on this thread.
// Bands split at whole rows, so every pixel keeps its coverage.
void fillOnThisThread(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    constexpr int kRows = 24;
    for (double top = rect.top(); top < rect.bottom();) {
        const double bottom = std::min(rect.bottom(), std::floor(top) + kRows);
        painter.fillRect(QRectF(rect.left(), top, rect.width(), bottom - top), colour);
        top = bottom;
    }
}

// The smallest rectangle holding every pixel of a premultiplied image that is
// not fully transparent: a blend of the rest changes nothing.
QRect inkRect(const QImage& image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

MireRenderer::MireRenderer(int width, int height, int numerator, int denominator, const QString& name,
                           const QImage& leftLogo, const QImage& rightLogo)
    : m_width(std::max(1, width)),
      m_height(std::max(1, height)),
      m_fps(framesPerSecond(numerator, denominator)),
      m_captionSize(std::max(1, m_height / 20)),
      m_name(name),
      m_format(formatLine(m_width, m_height, numerator, denominator)),
      m_leftLogo(leftLogo),
      m_rightLogo(rightLogo),
      m_frame(m_width, m_height, QImage::Format_RGB32)
{
    m_dirty.reserve(4);

    const int size = int(1.6 * m_captionSize);
    m_timecodeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_timecodeFont.setPixelSize(size);
    m_timecodeFont.setWeight(QFont::Bold);
    const QFontMetricsF metrics(m_timecodeFont);
    m_advance = metrics.horizontalAdvance(QLatin1Char('0'));
    m_fixedPitch = m_advance > 0;
    for (const QChar c : kTimecodeChars)
        m_fixedPitch = m_fixedPitch && metrics.horizontalAdvance(c) == m_advance;
    m_textWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00:00"));
    m_ascent = metrics.ascent();
    m_descent = metrics.descent();
}

int MireRenderer::framesPerSecond(int numerator, int denominator)
{
    if (numerator <= 0 || denominator <= 0)
        return 1;
    return std::max(1, int(std::lround(double(numerator) / double(denominator))));
}

QString MireRenderer::timecode(quint64 n, int fps)
{
    const quint64 f = quint64(std::max(1, fps));
    const quint64 secs = n / f;
    return QString::asprintf("%02d:%02d:%02d:%02d", int(secs / 3600 % 24), int(secs / 60 % 60), int(secs % 60),
                             int(n % f));
}

QString MireRenderer::formatLine(int width, int height, int numerator, int denominator)
{
    return QStringLiteral("%1×%2 · %3 i/s").arg(width).arg(height).arg(formats::rateText(numerator, denominator));
}

QString MireRenderer::captionName(const QFont& painterFont) const
{
    // The caption's font, as drawLabel sets it.
    QFont font = painterFont;
    font.setPixelSize(m_captionSize);
    font.setWeight(QFont::Bold);
    return QFontMetrics(font).elidedText(patterns::oneLine(m_name), Qt::ElideRight, nameWidth(m_width, m_captionSize));
}

void MireRenderer::buildBackground(int kind)
{
    if (m_background.isNull())
        m_background = QImage(m_width, m_height, QImage::Format_RGB32);
    m_background.fill(Qt::black);
    QPainter p(&m_background);
    if (patterns::validKind(kind))
        patterns::drawBackground(p, m_width, m_height, patterns::Kind(kind));

    // What stays the same for the whole run goes into the background: the
    // captions do not overlap anything drawn per frame but the timecode
    // box, and black over black gives the same in either order.
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (kind != int(patterns::Kind::RadioClock)) {
        patterns::drawLabel(p, captionName(p.font()), namePoint(m_width, m_height), m_captionSize, false);
        patterns::drawLabel(p, m_format, formatPoint(m_width, m_height), int(0.7 * m_captionSize), false);
    }
    const double logoHeight = 0.12 * m_height;
    const double margin = 0.02 * m_height;
    const auto drawLogo = [&](const QImage& logo, bool left) {
        if (logo.isNull())
            return;
        const double w = logo.width() * logoHeight / logo.height();
        const QRectF target(left ? margin : m_width - w - margin, margin, w, logoHeight);
        // Logos come large (a 1254 px square for a 130 px corner): an area
        // reduction first keeps them clean where a bilinear draw would alias.
        const QSize size = target.size().toSize().expandedTo(QSize(1, 1));
        p.drawImage(target, size.width() < logo.width() ? logo.scaled(size, Qt::IgnoreAspectRatio,
                                                                     Qt::SmoothTransformation)
                                                        : logo);
    };
    drawLogo(m_leftLogo, true);
    drawLogo(m_rightLogo, false);
}

void MireRenderer::restore(const QRect& rect)
{
    const QRect r = rect & m_frame.rect();
    if (r.isEmpty())
        return;
    const qsizetype stride = m_frame.bytesPerLine();
    const size_t bytes = size_t(r.width()) * 4;
    const uchar* src = m_background.constBits() + r.y() * stride + qsizetype(r.x()) * 4;
    uchar* dst = m_frame.bits() + r.y() * stride + qsizetype(r.x()) * 4;
    for (int y = 0; y < r.height(); ++y, src += stride, dst += stride)
        std::memcpy(dst, src, bytes);
}

const QImage& MireRenderer::render(quint64 n, int kind, const QDateTime& now)
{
    if (kind != m_kind) {
        buildBackground(kind);
        m_kind = kind;
        m_frameValid = false;
    }

    if (kind == int(patterns::Kind::RadioClock)) {
        // The face changes once a second: between changes the last frame is
        // sent again as it is.
        const QTime t = now.time();
        const qint64 shown = now.date().toJulianDay() * 86400 + t.hour() * 3600 + t.minute() * 60 + t.second();
        if (!m_frameValid || shown != m_clockSecond) {
            std::memcpy(m_frame.bits(), m_background.constBits(), size_t(m_frame.sizeInBytes()));
            QPainter p(&m_frame);
            p.setRenderHint(QPainter::Antialiasing);
            patterns::drawClock(p, clockRect(m_width, m_height), now);
            m_clockSecond = shown;
            m_frameValid = true;
            m_dirty.clear();
        }
        return m_frame;
    }

    if (!m_frameValid) {
        std::memcpy(m_frame.bits(), m_background.constBits(), size_t(m_frame.sizeInBytes()));
        m_frameValid = true;
    } else {
        for (const QRect& r : m_dirty)
            restore(r);
    }
    m_dirty.clear();

    const double w = m_width, h = m_height;
    const quint64 k = n % quint64(m_fps);
    QPainter p(&m_frame);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF bar(double(k) / m_fps * (w - w / 60), 0.87 * h, w / 60, 0.05 * h);
    fillOnThisThread(p, bar, Qt::white);
    m_dirty.push_back(bar.toAlignedRect().adjusted(-1, -1, 1, 1));

    if (k == 0) {
        const double side = 0.125 * h;
        const QRectF flash(w - side - 20, h - side - 20, side, side);
        fillOnThisThread(p, flash, Qt::white);
        m_dirty.push_back(flash.toAlignedRect().adjusted(-1, -1, 1, 1));
    }

    m_dirty.push_back(drawTimecode(p, timecode(n, m_fps)));
    return m_frame;
}

QRect MireRenderer::drawTimecode(QPainter& p, const QString& text)
{
    const int size = m_timecodeFont.pixelSize();
    const QPointF point = timecodePoint(m_width, m_height);
    const QRect bounds = QFontMetrics(m_timecodeFont).boundingRect(text);
    const double pad = 0.3 * size;
    const QRectF box(point.x() - bounds.width() / 2.0 - pad, point.y() - pad, bounds.width() + 2 * pad,
                     bounds.height() + 2 * pad);
    QRect dirty = box.toAlignedRect().adjusted(-1, -1, 1, 1);

    if (!m_fixedPitch || text.size() != kSlots) {
        patterns::drawLabel(p, text, point, size, true);
        return dirty.adjusted(-size, -size, size, size);
    }

    fillOnThisThread(p, box, QColor(0, 0, 0, 185));
    // Where drawText puts the line centred in the box. The ink's width moves
    // the box but not the pen (the box is centred too); should the ink's
    // height move the baseline, the glyphs are drawn again.
    const double penX = box.x() + (box.width() - m_textWidth) / 2;
    const double baseline = box.y() + (box.height() - (m_ascent + m_descent)) / 2 + m_ascent;
    if (std::abs(penX - m_penX) > 1e-3 || std::abs(baseline - m_baseline) > 1e-3) {
        m_penX = penX;
        m_baseline = baseline;
        for (auto& slot : m_glyphs)
            slot.fill(Glyph());
    }
    for (int i = 0; i < kSlots; ++i) {
        const int index = charIndex(text.at(i));
        if (index < 0 || index > 10)
            continue;
        const Glyph& g = glyph(i, index);
        if (g.image.isNull())
            continue;
        p.drawImage(g.at, g.image);
        dirty |= QRect(g.at, g.image.size());
    }
    return dirty;
}

const MireRenderer::Glyph& MireRenderer::glyph(int slot, int index)
{
    Glyph& g = m_glyphs[slot][index];
    if (g.drawn)
        return g;
    const int margin = int(std::ceil(0.3 * m_timecodeFont.pixelSize())) + 2;
    const double penX = m_penX + slot * m_advance;
    const QPoint at(int(std::floor(penX)) - margin, int(std::floor(m_baseline - m_ascent)) - margin);
    QImage image(int(std::ceil(m_advance)) + 2 * margin, int(std::ceil(m_ascent + m_descent)) + 2 * margin,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(m_timecodeFont);
        p.setPen(Qt::white);
        p.drawText(QPointF(penX - at.x(), m_baseline - at.y()), kTimecodeChars.at(index));
    }
    const QRect ink = inkRect(image);
    g.image = ink.isEmpty() ? QImage() : image.copy(ink);
    g.at = at + ink.topLeft();
    g.drawn = true;
    return g;
}

MireTone::MireTone(int numerator, int denominator)
    : m_numerator(std::max(1, numerator)), m_perFrame(qint64(kSampleRate) * std::max(1, denominator))
{
}

int MireTone::nextFrameSamples()
{
    // Whole samples with an exact integer remainder: the average never drifts.
    const qint64 total = m_remainder + m_perFrame;
    m_remainder = total % m_numerator;
    return int(total / m_numerator);
}

int MireTone::maxFrameSamples() const
{
    return int((m_perFrame + m_numerator - 1) / m_numerator) + 1;
}

void MireTone::fill(float* planar, int samples, bool beep, bool audible)
{
    float* left = planar;
    float* right = planar + samples;
    if (!audible) {
        std::fill(left, right + samples, 0.0f);
        return;
    }
    constexpr double twoPi = 2 * std::numbers::pi;
    const double step = twoPi * (beep ? 2000.0 : 1000.0) / kSampleRate;
    const double amplitude = beep ? 0.316 : 0.1;
    for (int i = 0; i < samples; ++i) {
        m_phase += step;
        if (m_phase > twoPi)
            m_phase -= twoPi;
        const float v = float(std::sin(m_phase) * amplitude);
        left[i] = v;
        right[i] = v;
    }
}
